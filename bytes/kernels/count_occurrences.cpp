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

// The filters may spend this many bytes of checks per byte of text they
// have passed, plus a fixed allowance, before the count goes on by Two-Way.
constexpr uint64_t kCheckedBytesPerByte = 4;
constexpr uint64_t kCheckedBytesAllowance = 4096;

// The bits of a 32-bit mask from bit `k` on (none for k of 32 or more).
inline uint32_t BitsFrom(size_t k) { return k >= 32 ? 0 : ~uint32_t{0} << k; }

// The state of a filtered count: the occurrences so far, the first start
// position not yet decided, and the bytes that the checks have compared.
struct FilteredScan {
  size_t count = 0;
  size_t next = 0;
  uint64_t checked = 0;
};

// Non-overlapping occurrences of f[0, n) in s[0, len) from start positions
// below 16 by the filter, one position at a time.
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

// ---- SSE2: 16 bytes or start positions a step --------------------------------------

constexpr size_t kVector16 = 16;

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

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

// The start positions from base to base + 15 whose first, second and last
// byte match, as the bits of a mask (reads s[base, base + n + 15)).
inline uint32_t Candidates16(const uint8_t* s, size_t base, size_t n, __m128i first, __m128i second, __m128i last) {
  const __m128i firstMatches = _mm_cmpeq_epi8(Load16(s + base), first);
  const __m128i secondMatches = _mm_cmpeq_epi8(Load16(s + base + 1), second);
  const __m128i lastMatches = _mm_cmpeq_epi8(Load16(s + base + n - 1), last);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(firstMatches, secondMatches), lastMatches)));
}

// The first 16 bytes of a sequence (zeros behind a shorter one), and the
// mask of the bit of each of them.
struct Needle16 {
  __m128i bytes;
  uint32_t used;
};

inline Needle16 MakeNeedle16(const uint8_t* f, size_t n) {
  uint8_t padded[kVector16] = {};
  std::memcpy(padded, f, n < kVector16 ? n : kVector16);
  return {Load16(padded), n >= kVector16 ? 0xFFFFu : (1u << n) - 1};
}

// Whether f[0, n) starts at s[q] (q + n <= len): its first 16 bytes by one
// comparison where the text has 16 bytes from q on, the rest by memcmp.
inline bool MatchesAt16(const uint8_t* s, size_t len, size_t q, const uint8_t* f, size_t n, const Needle16& needle) {
  if (q + kVector16 > len) return std::memcmp(s + q, f, n) == 0;
  const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(s + q), needle.bytes)));
  return (~equal & needle.used) == 0 && (n <= kVector16 || std::memcmp(s + q + kVector16, f + kVector16, n - kVector16) == 0);
}

// Decides the start positions base + i for the set bits i of `candidates`
// (their first, second and last bytes match), in order: each one that the
// rest of f[0, n) matches too is counted, the candidates it overlaps go, and
// scan.next (set to the end of the step by the caller) moves behind it.
inline void TakeCandidates16(uint32_t candidates, size_t base, const uint8_t* s, size_t len, const uint8_t* f,
                             size_t n, const Needle16& needle, FilteredScan& scan) {
  while (candidates != 0) {
    const size_t offset = static_cast<size_t>(__builtin_ctz(candidates));
    // Nothing is left to check for n of 2 or 3.
    if (n <= 3 || MatchesAt16(s, len, base + offset, f, n, needle)) {
      ++scan.count;
      if (base + offset + n > scan.next) scan.next = base + offset + n;
      candidates &= BitsFrom(offset + n);
    } else {
      scan.checked += n;
      candidates &= candidates - 1;
    }
  }
}

// Non-overlapping occurrences of f[0, n) in s[0, len), n from 2 to len.
size_t CountFilteredSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  if (positions < kVector16) return CountShort(s, len, f, n);
  const __m128i first = _mm_set1_epi8(static_cast<char>(f[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(f[1]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(f[n - 1]));
  const Needle16 needle = MakeNeedle16(f, n);
  FilteredScan scan;
  while (scan.next + kVector16 <= positions) {
    const size_t base = scan.next;
    scan.next += kVector16;
    if (const uint32_t candidates = Candidates16(s, base, n, first, second, last)) {
      TakeCandidates16(candidates, base, s, len, f, n, needle, scan);
      if (scan.checked > kCheckedBytesPerByte * scan.next + kCheckedBytesAllowance) {
        // Too many near misses ('aaa...aba...a' in 'aaaa...'): linear time from here.
        return scan.count + (scan.next + n <= len ? CountTwoWay(s + scan.next, len - scan.next, f, n) : 0);
      }
    }
  }
  if (scan.next < positions) {
    // The last 16 positions, less those already decided.
    const size_t base = positions - kVector16;
    TakeCandidates16(Candidates16(s, base, n, first, second, last) & BitsFrom(scan.next - base), base, s, len, f, n,
                     needle, scan);
  }
  return scan.count;
}

// ---- AVX2: 32 bytes or start positions a step ---------------------------------------

constexpr size_t kVector32 = 32;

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

// Candidates16 for 32 positions.
ZQT_TARGET_AVX2 inline uint32_t Candidates32(const uint8_t* s, size_t base, size_t n, __m256i first, __m256i second,
                                             __m256i last) {
  const __m256i firstMatches = _mm256_cmpeq_epi8(Load32(s + base), first);
  const __m256i secondMatches = _mm256_cmpeq_epi8(Load32(s + base + 1), second);
  const __m256i lastMatches = _mm256_cmpeq_epi8(Load32(s + base + n - 1), last);
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(firstMatches, secondMatches), lastMatches)));
}

// Needle16 with 32 bytes.
struct Needle32 {
  __m256i bytes;
  uint32_t used;
};

ZQT_TARGET_AVX2 inline Needle32 MakeNeedle32(const uint8_t* f, size_t n) {
  uint8_t padded[kVector32] = {};
  std::memcpy(padded, f, n < kVector32 ? n : kVector32);
  return {Load32(padded), n >= kVector32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1};
}

// MatchesAt16 with 32 bytes.
ZQT_TARGET_AVX2 inline bool MatchesAt32(const uint8_t* s, size_t len, size_t q, const uint8_t* f, size_t n,
                                        const Needle32& needle) {
  if (q + kVector32 > len) return std::memcmp(s + q, f, n) == 0;
  const uint32_t equal = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(s + q), needle.bytes)));
  return (~equal & needle.used) == 0 && (n <= kVector32 || std::memcmp(s + q + kVector32, f + kVector32, n - kVector32) == 0);
}

// TakeCandidates16 with 32 positions.
ZQT_TARGET_AVX2 inline void TakeCandidates32(uint32_t candidates, size_t base, const uint8_t* s, size_t len,
                                             const uint8_t* f, size_t n, const Needle32& needle, FilteredScan& scan) {
  while (candidates != 0) {
    const size_t offset = static_cast<size_t>(__builtin_ctz(candidates));
    if (n <= 3 || MatchesAt32(s, len, base + offset, f, n, needle)) {
      ++scan.count;
      if (base + offset + n > scan.next) scan.next = base + offset + n;
      candidates &= BitsFrom(offset + n);
    } else {
      scan.checked += n;
      candidates &= candidates - 1;
    }
  }
}

// CountFilteredSse2 with 32 positions a step.
ZQT_TARGET_AVX2 size_t CountFilteredAvx2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  if (positions < kVector32) return CountFilteredSse2(s, len, f, n);
  const __m256i first = _mm256_set1_epi8(static_cast<char>(f[0]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(f[1]));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(f[n - 1]));
  const Needle32 needle = MakeNeedle32(f, n);
  FilteredScan scan;
  while (scan.next + kVector32 <= positions) {
    const size_t base = scan.next;
    scan.next += kVector32;
    if (const uint32_t candidates = Candidates32(s, base, n, first, second, last)) {
      TakeCandidates32(candidates, base, s, len, f, n, needle, scan);
      if (scan.checked > kCheckedBytesPerByte * scan.next + kCheckedBytesAllowance) {
        return scan.count + (scan.next + n <= len ? CountTwoWay(s + scan.next, len - scan.next, f, n) : 0);
      }
    }
  }
  if (scan.next < positions) {
    const size_t base = positions - kVector32;
    TakeCandidates32(Candidates32(s, base, n, first, second, last) & BitsFrom(scan.next - base), base, s, len, f, n,
                     needle, scan);
  }
  return scan.count;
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
