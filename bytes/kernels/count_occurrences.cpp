// Counting occurrences of a byte or a byte sequence; see count_occurrences.h.
// The Two-Way search (Crochemore and Perrin, "Two-way string-matching", 1991)
// takes constant space and linear time; the table of shifts by the text byte
// under the sequence's last byte lets it skip ahead on ordinary text. After a
// match the search starts afresh behind it, which keeps the count
// non-overlapping and the time linear.
#include "bytes/kernels/count_occurrences.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

size_t CountByteTail(const uint8_t* s, size_t n, uint8_t byte) {
  size_t count = 0;
  for (size_t i = 0; i < n; ++i) count += s[i] == byte;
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

#if defined(__SSE2__)

// The filter may spend this many bytes of memcmp per byte of text it has
// passed, plus a fixed allowance, before the count goes on by Two-Way.
constexpr uint64_t kCheckedBytesPerByte = 4;
constexpr uint64_t kCheckedBytesAllowance = 4096;
constexpr size_t kVector = 16;

__m128i LoadVector(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

size_t CountByteSse2(const uint8_t* s, size_t len, uint8_t byte) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  const __m128i zero = _mm_setzero_si128();
  size_t count = 0;
  size_t i = 0;
  // Each group adds at most 255 to a byte lane of each of four sums.
  while (len - i >= 4 * kVector) {
    size_t rounds = (len - i) / (4 * kVector);
    if (rounds > kMostWordsPerLane) rounds = kMostWordsPerLane;
    __m128i sum0 = zero, sum1 = zero, sum2 = zero, sum3 = zero;
    for (size_t r = 0; r < rounds; ++r, i += 4 * kVector) {
      // A matching lane compares as all ones, that is -1.
      sum0 = _mm_sub_epi8(sum0, _mm_cmpeq_epi8(LoadVector(s + i), wanted));
      sum1 = _mm_sub_epi8(sum1, _mm_cmpeq_epi8(LoadVector(s + i + kVector), wanted));
      sum2 = _mm_sub_epi8(sum2, _mm_cmpeq_epi8(LoadVector(s + i + 2 * kVector), wanted));
      sum3 = _mm_sub_epi8(sum3, _mm_cmpeq_epi8(LoadVector(s + i + 3 * kVector), wanted));
    }
    // Sums of absolute differences against zero add the lanes into two 16-bit
    // totals per vector; added in 64-bit lanes they stay far below overflow.
    const __m128i totals = _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(sum0, zero), _mm_sad_epu8(sum1, zero)),
                                         _mm_add_epi64(_mm_sad_epu8(sum2, zero), _mm_sad_epu8(sum3, zero)));
    count += static_cast<uint32_t>(_mm_cvtsi128_si32(totals)) +
             static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(totals, 8)));
  }
  return count + CountBytePortable(ByteSpan(s + i, len - i), byte);
}

// Non-overlapping occurrences of f[0, n) in s[0, len), n from 2 to len: start
// positions whose first, second and last byte match, 16 at a time, the rest
// checked by memcmp (nothing is left to check for n of 2 or 3).
size_t CountFiltered(const uint8_t* s, size_t len, const uint8_t* f, size_t n) {
  const __m128i first = _mm_set1_epi8(static_cast<char>(f[0]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(f[1]));
  const __m128i last = _mm_set1_epi8(static_cast<char>(f[n - 1]));
  size_t count = 0;
  size_t p = 0;
  uint64_t checked = 0;
  // Start positions p to p + 15 read up to s[p + 15 + n - 1].
  while (p + n + kVector - 1 <= len) {
    const __m128i firstMatches = _mm_cmpeq_epi8(LoadVector(s + p), first);
    const __m128i secondMatches = _mm_cmpeq_epi8(LoadVector(s + p + 1), second);
    const __m128i lastMatches = _mm_cmpeq_epi8(LoadVector(s + p + n - 1), last);
    unsigned candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(firstMatches, secondMatches), lastMatches)));
    size_t next = p + kVector;
    while (candidates != 0) {
      const size_t q = p + static_cast<size_t>(__builtin_ctz(candidates));
      if (n <= 3 || std::memcmp(s + q + 2, f + 2, n - 3) == 0) {
        ++count;
        next = q + n;
        break;
      }
      checked += n;
      candidates &= candidates - 1;
    }
    p = next;
    if (checked > kCheckedBytesPerByte * p + kCheckedBytesAllowance) {
      // Too many near misses ('aaa...aba...a' in 'aaaa...'): linear time from here.
      return count + (p + n <= len ? CountTwoWay(s + p, len - p, f, n) : 0);
    }
  }
  // Fewer than 16 start positions are left.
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

#endif  // __SSE2__

}  // namespace

size_t CountBytePortable(ByteSpan text, uint8_t byte) {
  const uint8_t* s = text.data();
  const size_t len = text.size();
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
  return count + CountByteTail(s + i, len - i, byte);
}

size_t CountByte(ByteSpan text, uint8_t byte) {
#if defined(__SSE2__)
  return CountByteSse2(text.data(), text.size(), byte);
#else
  return CountBytePortable(text, byte);
#endif
}

size_t CountOccurrencesTwoWay(ByteSpan text, ByteSpan find) {
  if (find.empty() || find.size() > text.size()) return 0;
  if (find.size() == 1) return CountByte(text, find[0]);
  return CountTwoWay(text.data(), text.size(), find.data(), find.size());
}

size_t CountOccurrences(ByteSpan text, ByteSpan find) {
  if (find.empty() || find.size() > text.size()) return 0;
  if (find.size() == 1) return CountByte(text, find[0]);
#if defined(__SSE2__)
  return CountFiltered(text.data(), text.size(), find.data(), find.size());
#else
  return CountTwoWay(text.data(), text.size(), find.data(), find.size());
#endif
}

}  // namespace bytes
