// The scans behind the quoted-printable transforms: the run of bytes the
// encoder writes as themselves, and the decoder, one pass with at most one
// byte of look-ahead. Where SSE2 is part of the build (every x86-64 target),
// both look at 16 bytes a step for the next byte that needs a decision;
// elsewhere they go byte by byte.
#include "encodings/kernels/quoted_printable_codec.h"

#if defined(__SSE2__) && defined(__GNUC__)
#define ZQT_QP_SSE2 1
#include <emmintrin.h>
#endif

namespace quoted_printable {
namespace {

inline bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }
inline bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t CountWrittenAsIs(ByteSpan in, size_t from, size_t to) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  size_t j = from;
#if defined(ZQT_QP_SSE2)
  // Each step also reads the 16 bytes one further on: the byte after a blank.
  while (j + 16 <= to && j + 17 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 1));
    const __m128i tab = _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'));
    // Signed, below SPACE takes in the controls and every byte from 0x80.
    const __m128i low = _mm_cmplt_epi8(x, _mm_set1_epi8(' '));
    const __m128i escaped = _mm_or_si128(_mm_andnot_si128(tab, low),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('=')),
                                                      _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
    const __m128i blank = _mm_or_si128(tab, _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
    const __m128i breakFollows =
        _mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(kCR)), _mm_cmpeq_epi8(next, _mm_set1_epi8(kLF)));
    const __m128i stop = _mm_or_si128(escaped, _mm_and_si128(blank, breakFollows));
    const unsigned mask = unsigned(_mm_movemask_epi8(stop));
    if (mask != 0) return j + unsigned(__builtin_ctz(mask)) - from;
    j += 16;
  }
#endif
  for (; j < to; ++j) {
    const uint8_t c = kCharacterClass[p[j]];
    if (c == kPrintable || c == kMarked) continue;
    if (c == kBlank && !(j + 1 < n && IsLineEnd(p[j + 1]))) continue;
    break;
  }
  return j - from;
}

size_t DecodeQuotedPrintable(ByteSpan in, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  const auto& value = hex_digits::kValueOrNone;
  constexpr uint8_t kNone = hex_digits::kNotADigit;
  uint8_t* o = out;
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    if (c == '=') {
      // The common escape first: two digits.
      if (i + 2 < n && value[p[i + 1]] != kNone && value[p[i + 2]] != kNone) {
        *o++ = uint8_t(value[p[i + 1]] << 4 | value[p[i + 2]]);
        i += 3;
        continue;
      }
      ++i;
      if (i == n) break;  // the input is over
      uint8_t c2 = p[i++];
      if (IsBlank(c2)) {
        // Blanks after a '=' and whatever follows them on the line are dropped.
        while (i < n && !IsLineEnd(p[i])) ++i;
        if (i == n) break;
        c2 = p[i++];
      }
      if (IsLineEnd(c2)) {
        // A soft line break: exactly one line break is consumed.
        if (i < n && IsLineEnd(p[i]) && p[i] != c2) ++i;
        continue;
      }
      // Not two digits: the second byte goes too, whatever it is.
      if (i < n) ++i;
      continue;
    }
    if (IsLineEnd(c)) {
      ++i;
      if (i < n && IsLineEnd(p[i]) && p[i] != c) ++i;
      *o++ = kLF;
      continue;
    }
    // A plain byte; a run of them is copied 16 at a time.
    *o++ = c;
    ++i;
    if (i == n || p[i] == '=' || IsLineEnd(p[i])) continue;
#if defined(ZQT_QP_SSE2)
    // Copies up to the next '=', CR or LF. The output lags the input, so a
    // 16-byte store at o stays within the n bytes of `out` while 16 input
    // bytes remain.
    const __m128i equals = _mm_set1_epi8('='), cr = _mm_set1_epi8(kCR), lf = _mm_set1_epi8(kLF);
    while (i + 16 <= n) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i special =
          _mm_or_si128(_mm_cmpeq_epi8(x, equals), _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf)));
      const unsigned mask = unsigned(_mm_movemask_epi8(special));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
      const unsigned plain = mask ? unsigned(__builtin_ctz(mask)) : 16;
      i += plain;
      o += plain;
      if (mask) break;
    }
    if (i + 16 <= n) continue;
#endif
    // Byte by byte near the end (or without SSE2).
    while (i < n && p[i] != '=' && !IsLineEnd(p[i])) *o++ = p[i++];
  }
  return size_t(o - out);
}

}  // namespace quoted_printable
