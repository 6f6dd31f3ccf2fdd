// The quoted-printable decoder: one pass with at most one byte of look-ahead.
// Where SSE2 is part of the build (every x86-64 target), runs of bytes that
// need no decision are copied 16 at a time; elsewhere byte by byte.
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

size_t DecodeQuotedPrintable(ByteSpan in, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  const auto& value = hex_digits::kValueOrNone;
  uint8_t* o = out;
  size_t i = 0;
  while (i < n) {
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
      if (mask == 0) {
        i += 16;
        o += 16;
        continue;
      }
      const unsigned plain = unsigned(__builtin_ctz(mask));
      i += plain;
      o += plain;
      break;
    }
    if (i == n) break;
#endif
    const uint8_t c = p[i++];
    if (c == '=') {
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
      const uint8_t high = value[c2];
      const uint8_t low = i < n ? value[p[i++]] : hex_digits::kNotADigit;
      if (high != hex_digits::kNotADigit && low != hex_digits::kNotADigit) *o++ = uint8_t(high << 4 | low);
    } else if (IsLineEnd(c)) {
      if (i < n && IsLineEnd(p[i]) && p[i] != c) ++i;
      *o++ = kLF;
    } else {
      *o++ = c;
    }
  }
  return size_t(o - out);
}

}  // namespace quoted_printable
