// Counting occurrences of a byte or a byte sequence; see count_occurrences.h.
// The Two-Way search (Crochemore and Perrin, "Two-way string-matching", 1991)
// takes constant space and linear time; the table of shifts by the text byte
// under the sequence's last byte lets it skip ahead on ordinary text. After a
// match the search starts afresh behind it, which keeps the count
// non-overlapping and the time linear. The wide paths load only bytes of the
// text: their last step overlaps the one before it, and ignores the start
// positions that step has seen.
#include "bytes/kernels/count_occurrences.h"

#include <cstring>

#if defined(ZQT_X86)
#include <immintrin.h>
#endif

namespace bytes {
namespace {

// The position before the first byte: the maximal-suffix scans start there,
// and index arithmetic wraps through it on purpose (x[kBefore + k] is x[k - 1]).
constexpr size_t kBefore = SIZE_MAX;

constexpr uint64_t kLowBits = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kSevenBits = 0x7F7F7F7F7F7F7F7Fu;
// A byte lane that gains one per word overflows after 255 words.
constexpr size_t kMostWordsPerLane = 255;

uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The sum of the eight byte lanes of `lanes`.
uint64_t SumOfLanes(uint64_t lanes) {
  const uint64_t pairs = (lanes & 0x00FF00FF00FF00FFu) + ((lanes >> 8) & 0x00FF00FF00FF00FFu);
  return (pairs * 0x0001000100010001u) >> 48;
}

// The plain byte count: eight bytes a word, the last few one by one.
size_t CountByteScalar(const uint8_t* s, size_t len, uint8_t byte) {
  const uint64_t pattern = kLowBits * byte;
  size_t count = 0;
  size_t i = 0;
  while (len - i >= 8) {
    size_t words = (len - i) / 8;
    if (words > kMostWordsPerLane) words = kMostWordsPerLane;
    uint64_t lanes = 0;
    for (size_t w = 0; w < words; ++w, i += 8) {
      const uint64_t diff = LoadWord(s + i) ^ pattern;
      // The high bit of each byte lane of `nonzero` is set exactly when that
      // byte of `diff` is not zero; no carry crosses a lane.
      const uint64_t nonzero = ((diff & kSevenBits) + kSevenBits) | diff;
      lanes += (~nonzero & kHighBits) >> 7;
    }
    count += static_cast<size_t>(SumOfLanes(lanes));
  }
  for (; i < len; ++i) count += s[i] == byte;
  return count;
}

// ---- Two-Way ------------------------------------------------------------------------

// The maximal suffix of x[0, n) under the byte order, or under its reverse:
// the position before the suffix (kBefore when it is all of x) and the
// period of the suffix.
struct MaximalSuffix {
  size_t before;
  size_t period;
};

MaximalSuffix FindMaximalSuffix(const uint8_t* x, size_t n, bool reversedOrder) {
  size_t before = kBefore;
  size_t j = 0;
  size_t k = 1;
  size_t period = 1;
  while (j + k < n) {
    const uint8_t a = x[j + k];
    const uint8_t b = x[before + k];
    if (reversedOrder ? b < a : a < b) {
      // The suffix so far is smaller: the period is everything since `before`.
      j += k;
      k = 1;
      period = j - before;
    } else if (a == b) {
      // Through a repetition of the current period.
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      // A larger suffix starts here.
      before = j++;
      k = period = 1;
    }
  }
  return {before, period};
}

// The critical factorization x = x[0, split) x[split, n) and the period of
// the right part, from the later of the two maximal suffixes.
struct Factorization {
  size_t split;
  size_t period;
};

Factorization Factorize(const uint8_t* x, size_t n) {
  const MaximalSuffix forward = FindMaximalSuffix(x, n, /*reversedOrder=*/false);
  const MaximalSuffix reverse = FindMaximalSuffix(x, n, /*reversedOrder=*/true);
  if (reverse.before + 1 < forward.before + 1) return {forward.before + 1, forward.period};
  return {reverse.before + 1, reverse.period};
}

// Non-overlapping occurrences of f[0, n) in s[0, len), n from 2 to len.
size_t CountTwoWay(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const Factorization factors = Factorize(f, n);
  const size_t split = factors.split;
  size_t shift[256];
  for (size_t& entry : shift) entry = n;
  for (size_t i = 0; i < n; ++i) shift[f[i]] = n - i - 1;

  size_t count = 0;
  size_t j = 0;
  if (std::memcmp(f, f + factors.period, split) == 0) {
    // The whole sequence has the period: after a mismatch left of the split
    // the search moves on by the period and remembers that the first
    // n - period bytes are known to match.
    const size_t period = factors.period;
    size_t memory = 0;
    while (j + n <= len) {
      size_t skip = shift[s[j + n - 1]];
      if (skip > 0) {
        // A byte out of place in the last period: no match can start before it.
        if (memory && skip < period) skip = n - period;
        memory = 0;
        j += skip;
        continue;
      }
      // The last byte matches, by the shift table.
      size_t i = split > memory ? split : memory;
      while (i < n - 1 && f[i] == s[i + j]) ++i;
      if (n - 1 <= i) {
        i = split - 1;
        while (memory < i + 1 && f[i] == s[i + j]) --i;
        if (i + 1 < memory + 1) {
          ++count;
          j += n;
          memory = 0;
        } else {
          j += period;
          memory = n - period;
        }
      } else {
        j += i - split + 1;
        memory = 0;
      }
    }
  } else {
    // The two parts differ: every mismatch allows the largest shift.
    const size_t period = (split > n - split ? split : n - split) + 1;
    while (j + n <= len) {
      const size_t skip = shift[s[j + n - 1]];
      if (skip > 0) {
        j += skip;
        continue;
      }
      size_t i = split;
      while (i < n - 1 && f[i] == s[i + j]) ++i;
      if (n - 1 <= i) {
        i = split - 1;
        while (i != kBefore && f[i] == s[i + j]) --i;
        if (i == kBefore) {
          ++count;
          j += n;
        } else {
          j += period;
        }
      } else {
        j += i - split + 1;
      }
    }
  }
  return count;
}

#if defined(ZQT_X86)

// ---- The filtered search, shared by the wide paths ------------------------------------
//
// A start position is a candidate when the sequence's first and last byte
// (for sequences of 2 and 3 bytes its second byte too, so that every
// candidate is an occurrence) are there; the vectors compare them for 32 or
// 64 positions a step, and a step with candidates takes them in order. A
// candidate is checked by reading the sequence's first and last w bytes there
// (w of 4, 8 or 16, the two reads overlapping for sequences shorter than 2w),
// and memcmp for the middle of sequences longer than 32 bytes.

// The filters may spend this many bytes of checks per byte of text they
// have passed, plus a fixed allowance, before the count goes on by Two-Way.
constexpr uint64_t kCheckedBytesPerByte = 4;
constexpr uint64_t kCheckedBytesAllowance = 4096;
constexpr size_t kVector16 = 16;
constexpr size_t kVector32 = 32;

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline uint32_t Load4(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bits of a mask from bit `k` on (none for k of 64 or more).
inline uint64_t BitsFrom(size_t k) { return k >= 64 ? 0 : ~uint64_t{0} << k; }

// How a candidate is checked against the whole sequence f[0, n): its first
// and last `width` bytes (none for n of 2 or 3, where the filter has seen
// every byte).
struct SequenceCheck {
  const uint8_t* f;
  size_t n;
  size_t width;
  uint64_t head, tail;
  __m128i head16, tail16;
};

inline SequenceCheck MakeCheck(const uint8_t* f, size_t n) {
  SequenceCheck c{f, n, 0, 0, 0, _mm_setzero_si128(), _mm_setzero_si128()};
  if (n <= 3) return c;
  c.width = n < 8 ? 4 : n <= 16 ? 8 : kVector16;
  if (c.width == 4) {
    c.head = Load4(f);
    c.tail = Load4(f + n - 4);
  } else if (c.width == 8) {
    c.head = LoadWord(f);
    c.tail = LoadWord(f + n - 8);
  } else {
    c.head16 = Load16(f);
    c.tail16 = Load16(f + n - kVector16);
  }
  return c;
}

// Whether the sequence starts at `at` (which has n bytes), given that its
// filtered bytes do.
inline bool Matches(const SequenceCheck& c, const uint8_t* at) {
  switch (c.width) {
    case 0: return true;
    case 4: return Load4(at) == c.head && Load4(at + c.n - 4) == c.tail;
    case 8: return LoadWord(at) == c.head && LoadWord(at + c.n - 8) == c.tail;
    default: {
      const __m128i equal = _mm_and_si128(_mm_cmpeq_epi8(Load16(at), c.head16),
                                          _mm_cmpeq_epi8(Load16(at + c.n - kVector16), c.tail16));
      return _mm_movemask_epi8(equal) == 0xFFFF &&
             (c.n <= 2 * kVector16 || std::memcmp(at + kVector16, c.f + kVector16, c.n - 2 * kVector16) == 0);
    }
  }
}

// The state of a filtered count: the occurrences so far, the first start
// position not yet decided, and the bytes that the checks have compared.
struct FilteredScan {
  size_t count = 0;
  size_t next = 0;
  uint64_t checked = 0;
};

// Decides the start positions base + i for the set bits i of `candidates`,
// in order: each one that the sequence matches is counted, the candidates it
// overlaps go, and scan.next (set to the end of the step by the caller)
// moves behind it.
inline void TakeCandidates(uint64_t candidates, size_t base, const uint8_t* s, const SequenceCheck& check,
                           FilteredScan& scan) {
  while (candidates != 0) {
    const size_t offset = static_cast<size_t>(__builtin_ctzll(candidates));
    if (Matches(check, s + base + offset)) {
      ++scan.count;
      if (base + offset + check.n > scan.next) scan.next = base + offset + check.n;
      candidates &= BitsFrom(offset + check.n);
    } else {
      scan.checked += check.n;
      candidates &= candidates - 1;
    }
  }
}

// Whether the checks have cost so much that the count goes on by Two-Way.
inline bool TooManyChecks(const FilteredScan& scan) {
  return scan.checked > kCheckedBytesPerByte * scan.next + kCheckedBytesAllowance;
}

// Non-overlapping occurrences of f[0, n) in s[0, len), one start position
// at a time, for texts shorter than a step.
size_t CountShort(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  size_t count = 0;
  size_t p = 0;
  while (p + n <= len) {
    if (s[p] == f[0] && s[p + n - 1] == f[n - 1] && std::memcmp(s + p, f, n) == 0) {
      ++count;
      p += n;
    } else {
      ++p;
    }
  }
  return count;
}

// ---- SSE2: 16 bytes a vector ----------------------------------------------------------

size_t CountByteSse2(const uint8_t* s, size_t len, uint8_t byte) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  const __m128i zero = _mm_setzero_si128();
  size_t count = 0;
  size_t i = 0;
  // Each group adds at most 255 to a byte lane of each of four sums.
  while (len - i >= 4 * kVector16) {
    size_t rounds = (len - i) / (4 * kVector16);
    if (rounds > kMostWordsPerLane) rounds = kMostWordsPerLane;
    __m128i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
    for (size_t r = 0; r < rounds; ++r, i += 4 * kVector16) {
      // A matching lane compares as all ones, that is -1.
      sum0 = _mm_sub_epi8(sum0, _mm_cmpeq_epi8(Load16(s + i), wanted));
      sum1 = _mm_sub_epi8(sum1, _mm_cmpeq_epi8(Load16(s + i + kVector16), wanted));
      sum2 = _mm_sub_epi8(sum2, _mm_cmpeq_epi8(Load16(s + i + 2 * kVector16), wanted));
      sum3 = _mm_sub_epi8(sum3, _mm_cmpeq_epi8(Load16(s + i + 3 * kVector16), wanted));
    }
    // Sums of absolute differences against zero add the lanes into two 16-bit
    // totals per vector; added in 64-bit lanes they stay far below overflow.
    const __m128i totals = _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(sum0, zero), _mm_sad_epu8(sum1, zero)),
                                         _mm_add_epi64(_mm_sad_epu8(sum2, zero), _mm_sad_epu8(sum3, zero)));
    count += static_cast<uint32_t>(_mm_cvtsi128_si32(totals)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(totals, 8)));
  }
  return count + CountByteScalar(s + i, len - i, byte);
}

// The filter's bytes, each in every lane.
struct Filter16 {
  __m128i first, second, last;
};

// The lanes of the 16 start positions from `at` on that pass the filter
// (reads at[0, n + 15)).
template <bool kSecond>
inline __m128i Passing16(const uint8_t* at, size_t n, const Filter16& filter) {
  __m128i passing = _mm_and_si128(_mm_cmpeq_epi8(Load16(at), filter.first),
                                  _mm_cmpeq_epi8(Load16(at + n - 1), filter.last));
  if (kSecond) passing = _mm_and_si128(passing, _mm_cmpeq_epi8(Load16(at + 1), filter.second));
  return passing;
}

inline uint64_t Mask16(__m128i lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }

// Non-overlapping occurrences of f[0, n) in s[0, len), at least 16 start
// positions: 32 a step, then the last 16 twice at most, the second step
// overlapping the first.
template <bool kSecond>
size_t CountFilteredSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  const Filter16 filter = {_mm_set1_epi8(static_cast<char>(f[0])), _mm_set1_epi8(static_cast<char>(f[1])),
                           _mm_set1_epi8(static_cast<char>(f[n - 1]))};
  const SequenceCheck check = MakeCheck(f, n);
  FilteredScan scan;
  while (scan.next + 2 * kVector16 <= positions) {
    const size_t base = scan.next;
    scan.next += 2 * kVector16;
    const __m128i low = Passing16<kSecond>(s + base, n, filter);
    const __m128i high = Passing16<kSecond>(s + base + kVector16, n, filter);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) {
      TakeCandidates(Mask16(low) | Mask16(high) << kVector16, base, s, check, scan);
      // Too many near misses ('aaa...aba...a' in 'aaaa...'): linear time from here.
      if (TooManyChecks(scan)) return scan.count + CountTwoWay(s + scan.next, len - scan.next, f, n);
    }
  }
  while (scan.next < positions) {
    const size_t base = scan.next + kVector16 <= positions ? scan.next : positions - kVector16;
    const uint64_t candidates = Mask16(Passing16<kSecond>(s + base, n, filter)) & BitsFrom(scan.next - base);
    scan.next = base + kVector16;
    TakeCandidates(candidates, base, s, check, scan);
  }
  return scan.count;
}

size_t CountFilteredSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  if (len - n + 1 < kVector16) return CountShort(s, len, f, n);
  return n <= 3 ? CountFilteredSse2<true>(s, len, f, n) : CountFilteredSse2<false>(s, len, f, n);
}

// ---- AVX2: 32 bytes a vector ----------------------------------------------------------

ZQT_TARGET_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZQT_TARGET_AVX2 size_t CountByteAvx2(const uint8_t* s, size_t len, uint8_t byte) {
  if (len < kVector32) return CountByteSse2(s, len, byte);
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(byte));
  const __m256i zero = _mm256_setzero_si256();
  size_t count = 0;
  size_t i = 0;
  // As in CountByteSse2, four sums of at most 255 rounds each.
  while (len - i >= 4 * kVector32) {
    size_t rounds = (len - i) / (4 * kVector32);
    if (rounds > kMostWordsPerLane) rounds = kMostWordsPerLane;
    __m256i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
    for (size_t r = 0; r < rounds; ++r, i += 4 * kVector32) {
      sum0 = _mm256_sub_epi8(sum0, _mm256_cmpeq_epi8(Load32(s + i), wanted));
      sum1 = _mm256_sub_epi8(sum1, _mm256_cmpeq_epi8(Load32(s + i + kVector32), wanted));
      sum2 = _mm256_sub_epi8(sum2, _mm256_cmpeq_epi8(Load32(s + i + 2 * kVector32), wanted));
      sum3 = _mm256_sub_epi8(sum3, _mm256_cmpeq_epi8(Load32(s + i + 3 * kVector32), wanted));
    }
    const __m256i totals =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_sad_epu8(sum0, zero), _mm256_sad_epu8(sum1, zero)),
                         _mm256_add_epi64(_mm256_sad_epu8(sum2, zero), _mm256_sad_epu8(sum3, zero)));
    const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
    count += static_cast<uint32_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
  for (; len - i >= kVector32; i += kVector32) {
    count += static_cast<size_t>(
        __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(s + i), wanted)))));
  }
  if (i < len) {
    // The last 32 bytes, of which the top len - i bits are new.
    const uint32_t matches =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(s + len - kVector32), wanted)));
    count += static_cast<size_t>(__builtin_popcount(matches >> (kVector32 - (len - i))));
  }
  return count;
}

struct Filter32 {
  __m256i first, second, last;
};

// Passing16 for 32 start positions.
template <bool kSecond>
ZQT_TARGET_AVX2 inline __m256i Passing32(const uint8_t* at, size_t n, const Filter32& filter) {
  __m256i passing = _mm256_and_si256(_mm256_cmpeq_epi8(Load32(at), filter.first),
                                     _mm256_cmpeq_epi8(Load32(at + n - 1), filter.last));
  if (kSecond) passing = _mm256_and_si256(passing, _mm256_cmpeq_epi8(Load32(at + 1), filter.second));
  return passing;
}

ZQT_TARGET_AVX2 inline uint64_t Mask32(__m256i lanes) { return static_cast<uint32_t>(_mm256_movemask_epi8(lanes)); }

// CountFilteredSse2 with vectors of 32: 64 start positions a step.
template <bool kSecond>
ZQT_TARGET_AVX2 size_t CountFilteredAvx2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  const Filter32 filter = {_mm256_set1_epi8(static_cast<char>(f[0])), _mm256_set1_epi8(static_cast<char>(f[1])),
                           _mm256_set1_epi8(static_cast<char>(f[n - 1]))};
  const SequenceCheck check = MakeCheck(f, n);
  FilteredScan scan;
  while (scan.next + 2 * kVector32 <= positions) {
    const size_t base = scan.next;
    scan.next += 2 * kVector32;
    const __m256i low = Passing32<kSecond>(s + base, n, filter);
    const __m256i high = Passing32<kSecond>(s + base + kVector32, n, filter);
    if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) {
      TakeCandidates(Mask32(low) | Mask32(high) << kVector32, base, s, check, scan);
      if (TooManyChecks(scan)) return scan.count + CountTwoWay(s + scan.next, len - scan.next, f, n);
    }
  }
  while (scan.next < positions) {
    const size_t base = scan.next + kVector32 <= positions ? scan.next : positions - kVector32;
    const uint64_t candidates = Mask32(Passing32<kSecond>(s + base, n, filter)) & BitsFrom(scan.next - base);
    scan.next = base + kVector32;
    TakeCandidates(candidates, base, s, check, scan);
  }
  return scan.count;
}

ZQT_TARGET_AVX2 size_t CountFilteredAvx2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  if (len - n + 1 < kVector32) return CountFilteredSse2(s, len, f, n);
  return n <= 3 ? CountFilteredAvx2<true>(s, len, f, n) : CountFilteredAvx2<false>(s, len, f, n);
}

#endif  // ZQT_X86

}  // namespace

size_t CountByte(ByteSpan text, uint8_t byte, Isa isa) {
  switch (isa) {
#if defined(ZQT_X86)
    case Isa::kAVX2: return CountByteAvx2(text.data(), text.size(), byte);
    case Isa::kSSSE3: return CountByteSse2(text.data(), text.size(), byte);
#endif
    default: return CountByteScalar(text.data(), text.size(), byte);
  }
}

size_t CountOccurrences(ByteSpan text, ByteSpan find, Isa isa) {
  if (find.empty() || find.size() > text.size()) return 0;
  if (find.size() == 1) return CountByte(text, find[0], isa);
  switch (isa) {
#if defined(ZQT_X86)
    case Isa::kAVX2: return CountFilteredAvx2(text.data(), text.size(), find.data(), find.size());
    case Isa::kSSSE3: return CountFilteredSse2(text.data(), text.size(), find.data(), find.size());
#endif
    default: return CountTwoWay(text.data(), text.size(), find.data(), find.size());
  }
}

}  // namespace bytes
