// Counting occurrences of a byte or a byte sequence; see count_occurrences.h.
// The Two-Way search (Crochemore and Perrin, "Two-way string-matching", 1991)
// takes constant space and linear time; the table of shifts by the text byte
// under the sequence's last byte lets it skip ahead on ordinary text. After a
// match the search starts afresh behind it, which keeps the count
// non-overlapping and the time linear. The wide paths load only bytes of the
// text: their last step overlaps the one before it, and ignores the start
// positions that step has seen.
#include "bytes/kernels/count_occurrences.h"

#include <array>
#include <cstring>

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace bytes {

using instruction_sets::Isa;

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
size_t CountBytePlain(const uint8_t* s, size_t len, uint8_t byte) {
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

#if defined(ZQT_X86) || defined(ZQT_NEON)

// ---- The filtered search, shared by the wide paths ------------------------------------
//
// Sequences of 2 and 3 bytes: a start position where the first, second and
// last byte are is an occurrence; vectors find them 32 or 64 positions a
// step (64 with NEON), and a step whose occurrences lie n or more apart is counted at once,
// without a branch on the text. Longer sequences: the start positions where
// two rare bytes of the sequence (by a table of how common bytes are in
// text) are in their places are candidates, found 64 or 128 positions a
// step, so that a step without any costs one well-predicted branch. Each
// candidate is checked by reading the sequence's first and last w bytes
// there (w of 4, 8 or 16, the two reads overlapping for sequences shorter
// than 2w), and memcmp for the middle of sequences longer than 32 bytes. The
// start positions below `blocked` lie inside the last occurrence counted.

// The filters may spend this many bytes of checks per byte of text they
// have passed, plus a fixed allowance, before the count goes on by Two-Way.
constexpr uint64_t kCheckedBytesPerByte = 4;
constexpr uint64_t kCheckedBytesAllowance = 4096;
constexpr size_t kVector16 = 16;

// A 16-byte vector, its load, and whether both pairs of vectors are equal.
#if defined(ZQT_X86)
constexpr size_t kVector32 = 32;

using Vector16 = __m128i;

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i Zero16() { return _mm_setzero_si128(); }

inline bool BothEqual16(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(c, d))) == 0xFFFF;
}
#endif
#if defined(ZQT_NEON)
using Vector16 = uint8x16_t;

inline uint8x16_t Load16(const uint8_t* p) { return vld1q_u8(p); }

inline uint8x16_t Zero16() { return vdupq_n_u8(0); }

inline bool BothEqual16(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  return vminvq_u8(vandq_u8(vceqq_u8(a, b), vceqq_u8(c, d))) == 0xFF;
}
#endif

inline uint32_t Load4(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bits of a mask from bit `k` on (none for k of 64 or more).
inline uint64_t BitsFrom(size_t k) { return k >= 64 ? 0 : ~uint64_t{0} << k; }

// How common each byte is in text, 0 (rare) to 255: the space, then the
// lower-case letters by their frequency in English prose, line ends and
// common punctuation, digits, upper-case letters, the zero byte of binary
// data, and the rest.
constexpr std::array<uint8_t, 256> kByteCommonness = [] {
  std::array<uint8_t, 256> rank{};
  for (int b = 0; b < 256; ++b) rank[b] = b < 0x80 ? 30 : 20;
  const char* lower = "etaoinshrdlcumwfgypbvkjxqz";
  for (int i = 0; lower[i] != '\0'; ++i) {
    rank[static_cast<uint8_t>(lower[i])] = static_cast<uint8_t>(240 - 7 * i);
    rank[static_cast<uint8_t>(lower[i] - 'a' + 'A')] = static_cast<uint8_t>(110 - 3 * i);
  }
  for (char c : {'\n', ',', '.'}) rank[static_cast<uint8_t>(c)] = 160;
  for (char c = '0'; c <= '9'; ++c) rank[static_cast<uint8_t>(c)] = 100;
  rank[' '] = 255;
  rank[0] = 120;
  return rank;
}();
static_assert(kByteCommonness[' '] > kByteCommonness['e'] && kByteCommonness['e'] > kByteCommonness['g'] &&
                  kByteCommonness['g'] > kByteCommonness['v'] && kByteCommonness['v'] > kByteCommonness['Q'],
              "the space, then letters by their frequency");

// Two positions in f[0, n) (n of 4 or more) whose bytes are rare, by the
// table above: for n of 8 or more, the least common of the first four bytes
// and the least common of the last four, far apart so that they rarely come
// together where the sequence is not; for shorter sequences, the two least
// common of all. The first of equals wins. Without a branch on the bytes:
// each byte gives a key, its commonness above its place, and the smallest
// keys are found by a tournament.
struct RareOffsets {
  size_t first, second;
};

// The two smallest of a set of keys, in order.
struct TwoSmallest {
  uint32_t least, next;
};

inline TwoSmallest Pair(uint32_t a, uint32_t b) { return a < b ? TwoSmallest{a, b} : TwoSmallest{b, a}; }

inline TwoSmallest Merge(TwoSmallest x, TwoSmallest y) {
  const uint32_t least = x.least < y.least ? x.least : y.least;
  const uint32_t loser = x.least < y.least ? y.least : x.least;
  const uint32_t seconds = x.next < y.next ? x.next : y.next;
  return {least, loser < seconds ? loser : seconds};
}

inline RareOffsets FindRareOffsets(const uint8_t* f, size_t n) {
  constexpr uint32_t kEnds = 4;
  const uint8_t* tail = f + n - kEnds;
  auto key = [](uint8_t byte, uint32_t place) { return uint32_t{kByteCommonness[byte]} << 8 | place; };
  const TwoSmallest head = Merge(Pair(key(f[0], 0), key(f[1], 1)), Pair(key(f[2], 2), key(f[3], 3)));
  const TwoSmallest end = Merge(Pair(key(tail[0], 4), key(tail[1], 5)), Pair(key(tail[2], 6), key(tail[3], 7)));
  auto offset = [&](uint32_t k) {
    const size_t place = k & 0xFF;
    return place < kEnds ? place : n - 2 * kEnds + place;
  };
  if (n >= 2 * kEnds) return {offset(head.least), offset(end.least)};
  const TwoSmallest both = Merge(head, end);
  return {offset(both.least), offset(both.next)};
}

// The width of the reads that check a candidate of an n-byte sequence: 0
// for n of 2 and 3, which the filter decides alone.
constexpr size_t CheckWidth(size_t n) { return n <= 3 ? 0 : n < 8 ? 4 : n <= 16 ? 8 : 16; }

// The sequence f[0, n) and its first and last `width` bytes.
struct SequenceCheck {
  const uint8_t* f;
  size_t n;
  uint64_t head, tail;
  Vector16 head16, tail16;
};

inline SequenceCheck MakeCheck(const uint8_t* f, size_t n) {
  SequenceCheck c{f, n, 0, 0, Zero16(), Zero16()};
  switch (CheckWidth(n)) {
    case 4: c.head = Load4(f), c.tail = Load4(f + n - 4); break;
    case 8: c.head = LoadWord(f), c.tail = LoadWord(f + n - 8); break;
    case 16: c.head16 = Load16(f), c.tail16 = Load16(f + n - kVector16); break;
  }
  return c;
}

// Whether the sequence starts at `at` (which has n bytes).
template <size_t kWidth>
inline bool Matches(const SequenceCheck& c, const uint8_t* at) {
  // Both halves compared without a branch between them.
  if (kWidth == 4) return int{Load4(at) == c.head} & int{Load4(at + c.n - 4) == c.tail};
  if (kWidth == 8) return int{LoadWord(at) == c.head} & int{LoadWord(at + c.n - 8) == c.tail};
  return BothEqual16(Load16(at), c.head16, Load16(at + c.n - kVector16), c.tail16) &&
         (c.n <= 2 * kVector16 || std::memcmp(at + kVector16, c.f + kVector16, c.n - 2 * kVector16) == 0);
}

// The state of a filtered count: the occurrences so far, the first start
// position outside them, and the bytes that failed checks compared.
struct FilteredScan {
  size_t count = 0;
  size_t blocked = 0;
  uint64_t checked = 0;
};

// Decides the start positions base + i for the set bits i of `candidates`,
// in order: each one outside the last occurrence that the sequence matches
// is counted.
template <size_t kWidth>
inline void TakeCandidates(uint64_t candidates, size_t base, const uint8_t* s, const SequenceCheck& check,
                           FilteredScan& scan) {
  while (candidates != 0) {
    const size_t at = base + static_cast<unsigned>(__builtin_ctzll(candidates));
    if (at < scan.blocked) {
      // Every candidate that the last occurrence covers goes at once.
      candidates &= BitsFrom(scan.blocked - base);
      continue;
    }
    if (Matches<kWidth>(check, s + at)) {
      ++scan.count;
      scan.blocked = at + check.n;
    } else {
      scan.checked += check.n;
    }
    candidates &= candidates - 1;
  }
}

// Whether the failed checks have cost so much, by start position `next`,
// that the count goes on by Two-Way.
inline bool TooManyChecks(const FilteredScan& scan, size_t next) {
  return scan.checked > kCheckedBytesPerByte * next + kCheckedBytesAllowance;
}

// The number of set bits of `bits`: one instruction where POPCNT is there
// (the AVX2 functions), and without it this sum of bit fields rather than a
// call into the compiler's library.
template <bool kPopcnt>
inline size_t CountBits(uint64_t bits) {
  if constexpr (kPopcnt) {
    return static_cast<size_t>(__builtin_popcountll(bits));
  } else {
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
  }
}

// The occurrences of a 2- or 3-byte sequence at the set bits of
// `occurrences` (start positions from `base` on), none of them below
// scan.blocked: counted at once when they lie n or more apart, one by one
// otherwise.
template <bool kPopcnt>
inline void TakeOccurrences(uint64_t occurrences, size_t base, size_t n, FilteredScan& scan) {
  occurrences &= BitsFrom(scan.blocked > base ? scan.blocked - base : 0);
  if ((occurrences & ((occurrences >> 1) | (n == 3 ? occurrences >> 2 : 0))) == 0) {
    scan.count += CountBits<kPopcnt>(occurrences);
    const size_t last = base + 63 - static_cast<size_t>(__builtin_clzll(occurrences | 1));
    scan.blocked = occurrences != 0 ? last + n : scan.blocked;
    return;
  }
  for (; occurrences != 0; occurrences &= occurrences - 1) {
    const size_t at = base + static_cast<unsigned>(__builtin_ctzll(occurrences));
    if (at < scan.blocked) continue;
    ++scan.count;
    scan.blocked = at + n;
  }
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

#endif  // ZQT_X86 || ZQT_NEON

#if defined(ZQT_X86)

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
  return count + CountBytePlain(s + i, len - i, byte);
}

// The start positions from `at` on (16 of them) where the bytes `wanted`
// are, at the offsets `offsets` from each, as the bits of a mask.
template <size_t kBytes>
inline uint64_t Where16(const uint8_t* at, const __m128i (&wanted)[kBytes], const size_t (&offsets)[kBytes]) {
  __m128i passing = _mm_cmpeq_epi8(Load16(at + offsets[0]), wanted[0]);
  for (size_t i = 1; i < kBytes; ++i)
    passing = _mm_and_si128(passing, _mm_cmpeq_epi8(Load16(at + offsets[i]), wanted[i]));
  return static_cast<uint32_t>(_mm_movemask_epi8(passing));
}

// Non-overlapping occurrences of a 2- or 3-byte f[0, n) in s[0, len), at
// least 16 start positions: 32 a step, then 16 twice at most, the second
// step overlapping the first.
size_t CountShortSequenceSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  const __m128i wanted[3] = {_mm_set1_epi8(static_cast<char>(f[0])), _mm_set1_epi8(static_cast<char>(f[1])),
                             _mm_set1_epi8(static_cast<char>(f[n - 1]))};
  const size_t offsets[3] = {0, 1, n - 1};
  FilteredScan scan;
  size_t base = 0;
  for (; base + 2 * kVector16 <= positions; base += 2 * kVector16) {
    TakeOccurrences<false>(Where16(s + base, wanted, offsets) | Where16(s + base + kVector16, wanted, offsets) << 16,
                           base, n, scan);
  }
  while (base < positions) {
    const size_t step = base + kVector16 <= positions ? base : positions - kVector16;
    TakeOccurrences<false>(Where16(s + step, wanted, offsets) & BitsFrom(base - step), step, n, scan);
    base = step + kVector16;
  }
  return scan.count;
}

// The lanes of 64 start positions where the two rare bytes are in their
// places, as four vectors (their bytes at first[0, 64) and second[0, 64)).
struct Passing64 {
  __m128i a, b, c, d;
};

inline __m128i BothAt(const uint8_t* first, const uint8_t* second, const __m128i (&wanted)[2]) {
  return _mm_and_si128(_mm_cmpeq_epi8(Load16(first), wanted[0]), _mm_cmpeq_epi8(Load16(second), wanted[1]));
}

inline Passing64 Filter64(const uint8_t* first, const uint8_t* second, const __m128i (&wanted)[2]) {
  return {BothAt(first, second, wanted), BothAt(first + kVector16, second + kVector16, wanted),
          BothAt(first + 2 * kVector16, second + 2 * kVector16, wanted),
          BothAt(first + 3 * kVector16, second + 3 * kVector16, wanted)};
}

inline bool AnyPassing(const Passing64& p) {
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(p.a, p.b), _mm_or_si128(p.c, p.d))) != 0;
}

// The start positions of four vectors of lanes as the bits of a mask.
inline uint64_t Mask64(const Passing64& p) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(p.a))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(p.b))) << 16 |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(p.c))) << 32 |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(p.d))) << 48;
}

// Non-overlapping occurrences of f[0, n), n of 4 or more, in s[0, len), at
// least 16 start positions: 64 a step, looked at together and taken one by
// one when one of them is a candidate, the last step overlapping the one
// before (or 16 a step for fewer than 64). One function for each width of
// check, not inlined into one another, so that each keeps its loop's values
// in registers.
template <size_t kWidth>
__attribute__((noinline)) size_t CountFilteredSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  constexpr size_t kStep = 4 * kVector16;
  const size_t positions = len - n + 1;
  const RareOffsets rare = FindRareOffsets(f, n);
  const __m128i wanted[2] = {_mm_set1_epi8(static_cast<char>(f[rare.first])),
                             _mm_set1_epi8(static_cast<char>(f[rare.second]))};
  const SequenceCheck check = MakeCheck(f, n);
  FilteredScan scan;
  size_t base = 0;
  for (; base + kStep <= positions; base += kStep) {
    const Passing64 passing = Filter64(s + base + rare.first, s + base + rare.second, wanted);
    if (!AnyPassing(passing)) continue;
    TakeCandidates<kWidth>(Mask64(passing), base, s, check, scan);
    // Too many near misses ('aaa...aba...a' in 'aaaa...'): linear time from here.
    if (TooManyChecks(scan, base)) {
      const size_t next = scan.blocked > base + kStep ? scan.blocked : base + kStep;
      return scan.count + (next + n <= len ? CountTwoWay(s + next, len - next, f, n) : 0);
    }
  }
  if (base < positions && positions >= kStep) {
    // The last 64 positions, less those already decided.
    const size_t step = positions - kStep;
    const Passing64 passing = Filter64(s + step + rare.first, s + step + rare.second, wanted);
    TakeCandidates<kWidth>(Mask64(passing) & BitsFrom(base - step), step, s, check, scan);
    return scan.count;
  }
  const size_t offsets[2] = {rare.first, rare.second};
  while (base < positions) {
    const size_t step = base + kVector16 <= positions ? base : positions - kVector16;
    TakeCandidates<kWidth>(Where16(s + step, wanted, offsets) & BitsFrom(base - step), step, s, check, scan);
    base = step + kVector16;
  }
  return scan.count;
}

size_t CountFilteredSse2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  if (len - n + 1 < kVector16) return CountShort(s, len, f, n);
  switch (CheckWidth(n)) {
    case 0: return CountShortSequenceSse2(s, len, f, n);
    case 4: return CountFilteredSse2<4>(s, len, f, n);
    case 8: return CountFilteredSse2<8>(s, len, f, n);
    default: return CountFilteredSse2<16>(s, len, f, n);
  }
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
    const __m256i totals = _mm256_add_epi64(_mm256_add_epi64(_mm256_sad_epu8(sum0, zero), _mm256_sad_epu8(sum1, zero)),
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

// Where16 for 32 start positions.
template <size_t kBytes>
ZQT_TARGET_AVX2 inline uint64_t Where32(const uint8_t* at, const __m256i (&wanted)[kBytes],
                                        const size_t (&offsets)[kBytes]) {
  __m256i passing = _mm256_cmpeq_epi8(Load32(at + offsets[0]), wanted[0]);
  for (size_t i = 1; i < kBytes; ++i) {
    passing = _mm256_and_si256(passing, _mm256_cmpeq_epi8(Load32(at + offsets[i]), wanted[i]));
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(passing));
}

// CountShortSequenceSse2 with vectors of 32: 64 start positions a step.
ZQT_TARGET_AVX2 size_t CountShortSequenceAvx2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  const __m256i wanted[3] = {_mm256_set1_epi8(static_cast<char>(f[0])), _mm256_set1_epi8(static_cast<char>(f[1])),
                             _mm256_set1_epi8(static_cast<char>(f[n - 1]))};
  const size_t offsets[3] = {0, 1, n - 1};
  FilteredScan scan;
  size_t base = 0;
  for (; base + 2 * kVector32 <= positions; base += 2 * kVector32) {
    TakeOccurrences<true>(Where32(s + base, wanted, offsets) | Where32(s + base + kVector32, wanted, offsets) << 32,
                          base, n, scan);
  }
  while (base < positions) {
    const size_t step = base + kVector32 <= positions ? base : positions - kVector32;
    TakeOccurrences<true>(Where32(s + step, wanted, offsets) & BitsFrom(base - step), step, n, scan);
    base = step + kVector32;
  }
  return scan.count;
}

// Passing64 for 128 start positions.
struct Passing128 {
  __m256i a, b, c, d;
};

ZQT_TARGET_AVX2 inline __m256i BothAt32(const uint8_t* first, const uint8_t* second, const __m256i (&wanted)[2]) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(Load32(first), wanted[0]), _mm256_cmpeq_epi8(Load32(second), wanted[1]));
}

ZQT_TARGET_AVX2 inline Passing128 Filter128(const uint8_t* first, const uint8_t* second, const __m256i (&wanted)[2]) {
  return {BothAt32(first, second, wanted), BothAt32(first + kVector32, second + kVector32, wanted),
          BothAt32(first + 2 * kVector32, second + 2 * kVector32, wanted),
          BothAt32(first + 3 * kVector32, second + 3 * kVector32, wanted)};
}

ZQT_TARGET_AVX2 inline bool AnyPassing32(const Passing128& p) {
  return _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(p.a, p.b), _mm256_or_si256(p.c, p.d))) != 0;
}

// The start positions of two vectors of lanes as the bits of a mask.
ZQT_TARGET_AVX2 inline uint64_t Mask64From32(__m256i low, __m256i high) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
         static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// CountFilteredSse2 with vectors of 32: 128 start positions a step, taken as
// two masks of 64 (or 32 a step for fewer than 128).
template <size_t kWidth>
ZQT_TARGET_AVX2 __attribute__((noinline)) size_t CountFilteredAvx2(const uint8_t* s, size_t len, const uint8_t* f,
                                                                   size_t n) {
  constexpr size_t kStep = 4 * kVector32;
  const size_t positions = len - n + 1;
  const RareOffsets rare = FindRareOffsets(f, n);
  const __m256i wanted[2] = {_mm256_set1_epi8(static_cast<char>(f[rare.first])),
                             _mm256_set1_epi8(static_cast<char>(f[rare.second]))};
  const SequenceCheck check = MakeCheck(f, n);
  FilteredScan scan;
  size_t base = 0;
  for (; base + kStep <= positions; base += kStep) {
    const Passing128 passing = Filter128(s + base + rare.first, s + base + rare.second, wanted);
    if (!AnyPassing32(passing)) continue;
    TakeCandidates<kWidth>(Mask64From32(passing.a, passing.b), base, s, check, scan);
    TakeCandidates<kWidth>(Mask64From32(passing.c, passing.d), base + kStep / 2, s, check, scan);
    if (TooManyChecks(scan, base)) {
      const size_t next = scan.blocked > base + kStep ? scan.blocked : base + kStep;
      return scan.count + (next + n <= len ? CountTwoWay(s + next, len - next, f, n) : 0);
    }
  }
  if (base < positions && positions >= kStep) {
    // The last 128 positions, less the `seen` ones already decided.
    const size_t step = positions - kStep;
    const size_t seen = base - step;
    const Passing128 passing = Filter128(s + step + rare.first, s + step + rare.second, wanted);
    TakeCandidates<kWidth>(Mask64From32(passing.a, passing.b) & BitsFrom(seen), step, s, check, scan);
    TakeCandidates<kWidth>(Mask64From32(passing.c, passing.d) & BitsFrom(seen > kStep / 2 ? seen - kStep / 2 : 0),
                           step + kStep / 2, s, check, scan);
    return scan.count;
  }
  const size_t offsets[2] = {rare.first, rare.second};
  while (base < positions) {
    const size_t step = base + kVector32 <= positions ? base : positions - kVector32;
    TakeCandidates<kWidth>(Where32(s + step, wanted, offsets) & BitsFrom(base - step), step, s, check, scan);
    base = step + kVector32;
  }
  return scan.count;
}

ZQT_TARGET_AVX2 size_t CountFilteredAvx2(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  if (len - n + 1 < kVector32) return CountFilteredSse2(s, len, f, n);
  switch (CheckWidth(n)) {
    case 0: return CountShortSequenceAvx2(s, len, f, n);
    case 4: return CountFilteredAvx2<4>(s, len, f, n);
    case 8: return CountFilteredAvx2<8>(s, len, f, n);
    default: return CountFilteredAvx2<16>(s, len, f, n);
  }
}

#endif  // ZQT_X86

#if defined(ZQT_NEON)

// ---- NEON: 16 bytes a vector ----------------------------------------------------------
//
// The SSE2 path's steps, but for sequences of 2 and 3 bytes 64 start
// positions a step. NEON has no byte mask of a vector in one instruction: a
// mask of 64 start positions is made from four vectors of lanes by weighting
// each lane with its bit and adding neighbouring lanes (Mask64NEON), and the
// filter of longer sequences asks for one only when a lane passed.

// The lanes (all ones or all zeros) of four vectors as the bits of a mask:
// a's in bits 0-15, b's in 16-31, c's in 32-47, d's in 48-63. Each pairwise
// addition halves the lanes; the lanes' bits never overlap, so the sums are
// ORs.
inline uint64_t Mask64NEON(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  static constexpr uint8_t kLaneBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kLaneBits);
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, bits), vandq_u8(d, bits));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

// The lanes of one vector as a mask of 16 bits.
inline uint64_t Mask16NEON(uint8x16_t a) { return Mask64NEON(a, a, a, a) & 0xFFFF; }

size_t CountByteNEON(const uint8_t* s, size_t len, uint8_t byte) {
  const uint8x16_t wanted = vdupq_n_u8(byte);
  size_t count = 0;
  size_t i = 0;
  // Each group adds at most 255 to a byte lane of each of four sums.
  while (len - i >= 4 * kVector16) {
    size_t rounds = (len - i) / (4 * kVector16);
    if (rounds > kMostWordsPerLane) rounds = kMostWordsPerLane;
    uint8x16_t sum0 = Zero16(), sum1 = Zero16(), sum2 = Zero16(), sum3 = Zero16();
    for (size_t r = 0; r < rounds; ++r, i += 4 * kVector16) {
      // A matching lane compares as all ones, that is -1.
      sum0 = vsubq_u8(sum0, vceqq_u8(Load16(s + i), wanted));
      sum1 = vsubq_u8(sum1, vceqq_u8(Load16(s + i + kVector16), wanted));
      sum2 = vsubq_u8(sum2, vceqq_u8(Load16(s + i + 2 * kVector16), wanted));
      sum3 = vsubq_u8(sum3, vceqq_u8(Load16(s + i + 3 * kVector16), wanted));
    }
    // The lanes of each sum added in 16 bits: at most 16 × 255.
    count += size_t{vaddlvq_u8(sum0)} + vaddlvq_u8(sum1) + vaddlvq_u8(sum2) + vaddlvq_u8(sum3);
  }
  return count + CountBytePlain(s + i, len - i, byte);
}

// The lanes of the 16 start positions from `at` on where the bytes `wanted`
// are, at the offsets `offsets` from each.
template <size_t kBytes>
inline uint8x16_t Where16NEON(const uint8_t* at, const uint8x16_t (&wanted)[kBytes], const size_t (&offsets)[kBytes]) {
  uint8x16_t passing = vceqq_u8(Load16(at + offsets[0]), wanted[0]);
  for (size_t i = 1; i < kBytes; ++i) passing = vandq_u8(passing, vceqq_u8(Load16(at + offsets[i]), wanted[i]));
  return passing;
}

// CountShortSequenceSse2 in NEON: 64 start positions a step, then 16 a step
// at most four times, the last overlapping the one before.
size_t CountShortSequenceNEON(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const size_t positions = len - n + 1;
  const uint8x16_t wanted[3] = {vdupq_n_u8(f[0]), vdupq_n_u8(f[1]), vdupq_n_u8(f[n - 1])};
  const size_t offsets[3] = {0, 1, n - 1};
  FilteredScan scan;
  size_t base = 0;
  for (; base + 4 * kVector16 <= positions; base += 4 * kVector16) {
    const uint64_t occurrences = Mask64NEON(
        Where16NEON(s + base, wanted, offsets), Where16NEON(s + base + kVector16, wanted, offsets),
        Where16NEON(s + base + 2 * kVector16, wanted, offsets), Where16NEON(s + base + 3 * kVector16, wanted, offsets));
    TakeOccurrences</*kPopcnt=*/true>(occurrences, base, n, scan);
  }
  while (base < positions) {
    const size_t step = base + kVector16 <= positions ? base : positions - kVector16;
    TakeOccurrences</*kPopcnt=*/true>(Mask16NEON(Where16NEON(s + step, wanted, offsets)) & BitsFrom(base - step), step,
                                      n, scan);
    base = step + kVector16;
  }
  return scan.count;
}

// Passing64 of the SSE2 path: the lanes of 64 start positions where the two
// rare bytes are in their places.
struct Passing64NEON {
  uint8x16_t a, b, c, d;
};

inline uint8x16_t BothAtNEON(const uint8_t* first, const uint8_t* second, const uint8x16_t (&wanted)[2]) {
  return vandq_u8(vceqq_u8(Load16(first), wanted[0]), vceqq_u8(Load16(second), wanted[1]));
}

inline Passing64NEON Filter64NEON(const uint8_t* first, const uint8_t* second, const uint8x16_t (&wanted)[2]) {
  return {BothAtNEON(first, second, wanted), BothAtNEON(first + kVector16, second + kVector16, wanted),
          BothAtNEON(first + 2 * kVector16, second + 2 * kVector16, wanted),
          BothAtNEON(first + 3 * kVector16, second + 3 * kVector16, wanted)};
}

inline bool AnyPassingNEON(const Passing64NEON& p) {
  return vmaxvq_u8(vorrq_u8(vorrq_u8(p.a, p.b), vorrq_u8(p.c, p.d))) != 0;
}

inline uint64_t Mask64NEON(const Passing64NEON& p) { return Mask64NEON(p.a, p.b, p.c, p.d); }

// CountFilteredSse2 in NEON: 64 start positions a step, the last step
// overlapping the one before (or 16 a step for fewer than 64).
template <size_t kWidth>
__attribute__((noinline)) size_t CountFilteredNEON(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  constexpr size_t kStep = 4 * kVector16;
  const size_t positions = len - n + 1;
  const RareOffsets rare = FindRareOffsets(f, n);
  const uint8x16_t wanted[2] = {vdupq_n_u8(f[rare.first]), vdupq_n_u8(f[rare.second])};
  const SequenceCheck check = MakeCheck(f, n);
  FilteredScan scan;
  size_t base = 0;
  for (; base + kStep <= positions; base += kStep) {
    const Passing64NEON passing = Filter64NEON(s + base + rare.first, s + base + rare.second, wanted);
    if (!AnyPassingNEON(passing)) continue;
    TakeCandidates<kWidth>(Mask64NEON(passing), base, s, check, scan);
    // Too many near misses ('aaa...aba...a' in 'aaaa...'): linear time from here.
    if (TooManyChecks(scan, base)) {
      const size_t next = scan.blocked > base + kStep ? scan.blocked : base + kStep;
      return scan.count + (next + n <= len ? CountTwoWay(s + next, len - next, f, n) : 0);
    }
  }
  if (base < positions && positions >= kStep) {
    // The last 64 positions, less those already decided.
    const size_t step = positions - kStep;
    const Passing64NEON passing = Filter64NEON(s + step + rare.first, s + step + rare.second, wanted);
    TakeCandidates<kWidth>(Mask64NEON(passing) & BitsFrom(base - step), step, s, check, scan);
    return scan.count;
  }
  const size_t offsets[2] = {rare.first, rare.second};
  while (base < positions) {
    const size_t step = base + kVector16 <= positions ? base : positions - kVector16;
    TakeCandidates<kWidth>(Mask16NEON(Where16NEON(s + step, wanted, offsets)) & BitsFrom(base - step), step, s, check,
                           scan);
    base = step + kVector16;
  }
  return scan.count;
}

size_t CountFilteredNEON(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  if (len - n + 1 < kVector16) return CountShort(s, len, f, n);
  switch (CheckWidth(n)) {
    case 0: return CountShortSequenceNEON(s, len, f, n);
    case 4: return CountFilteredNEON<4>(s, len, f, n);
    case 8: return CountFilteredNEON<8>(s, len, f, n);
    default: return CountFilteredNEON<16>(s, len, f, n);
  }
}

#endif  // ZQT_NEON

}  // namespace

size_t CountByte(strings::ByteSpan text, uint8_t byte, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide32(isa)) return CountByteAvx2(text.data(), text.size(), byte);
  if (AllowsX86Wide16(isa)) return CountByteSse2(text.data(), text.size(), byte);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return CountByteNEON(text.data(), text.size(), byte);
#endif
  return CountBytePlain(text.data(), text.size(), byte);
}

size_t CountOccurrences(strings::ByteSpan text, strings::ByteSpan find, [[maybe_unused]] Isa isa) {
  if (find.empty() || find.size() > text.size()) return 0;
  if (find.size() == 1) return CountByte(text, find[0], isa);
#if defined(ZQT_X86)
  if (AllowsX86Wide32(isa)) return CountFilteredAvx2(text.data(), text.size(), find.data(), find.size());
  if (AllowsX86Wide16(isa)) return CountFilteredSse2(text.data(), text.size(), find.data(), find.size());
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return CountFilteredNEON(text.data(), text.size(), find.data(), find.size());
#endif
  return CountTwoWay(text.data(), text.size(), find.data(), find.size());
}

}  // namespace bytes
