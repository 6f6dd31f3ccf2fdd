// The scan of the TRUE/FALSE replacement: the next quote or keyword start at a
// token start. The plain path takes every byte through the class table; the
// x86 path (SSE2) and the NEON path test 16 bytes at a time, each against the
// byte before it.
#include "encodings/kernels/sql_booleans.h"

#if defined(ZQT_X86)
#include <emmintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace sql_text {

using instruction_sets::Isa;

namespace {

inline bool IsEvent(const uint8_t* p, size_t i) {
  const uint8_t c = kSQLByteClasses[p[i]];
  if (c == kSQLDoubleQuote || c == kSQLSingleQuote) return true;
  return c == kSQLKeywordStart && (i == 0 || kSQLByteClasses[p[i - 1]] == kSQLDelimiter);
}

size_t FindPlain(strings::ByteSpan sql, size_t from) {
  for (size_t i = from; i < sql.size(); ++i) {
    if (IsEvent(sql.data(), i)) return i;
  }
  return sql.size();
}

#if defined(ZQT_X86)
// 16 bytes a step, the last fewer than 16 by the plain loop.
size_t FindWide16(strings::ByteSpan sql, size_t from) {
  size_t i = from;
  const uint8_t* p = sql.data();
  const size_t n = sql.size();
  // Position 0 has no byte before it.
  if (i == 0 && n > 0) {
    if (IsEvent(p, 0)) return 0;
    i = 1;
  }
  const __m128i below21 = _mm_set1_epi8(0x21);  // signed: also every byte of 0x80 and above
  const __m128i parenMask = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i paren = _mm_set1_epi8('(');  // '(' and ')' differ in the lowest bit
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i semicolon = _mm_set1_epi8(';');
  const __m128i lowerCase = _mm_set1_epi8(0x20);
  const __m128i t = _mm_set1_epi8('t');
  const __m128i f = _mm_set1_epi8('f');
  const __m128i quotation = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    const __m128i delimiterBefore = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(before, below21), _mm_cmpeq_epi8(_mm_and_si128(before, parenMask), paren)),
        _mm_or_si128(_mm_cmpeq_epi8(before, comma), _mm_cmpeq_epi8(before, semicolon)));
    const __m128i folded = _mm_or_si128(v, lowerCase);
    const __m128i keywordStart = _mm_or_si128(_mm_cmpeq_epi8(folded, t), _mm_cmpeq_epi8(folded, f));
    const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(v, quotation), _mm_cmpeq_epi8(v, apostrophe));
    const int mask = _mm_movemask_epi8(_mm_or_si128(quote, _mm_and_si128(keywordStart, delimiterBefore)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  return FindPlain(sql, i);
}
#endif

#if defined(ZQT_NEON)
// FindWide16 in NEON: the same tests, 16 bytes a step, the last fewer than
// 16 by the plain loop.
size_t FindNEON(strings::ByteSpan sql, size_t from) {
  size_t i = from;
  const uint8_t* p = sql.data();
  const size_t n = sql.size();
  // Position 0 has no byte before it.
  if (i == 0 && n > 0) {
    if (IsEvent(p, 0)) return 0;
    i = 1;
  }
  for (; i + 16 <= n; i += 16) {
    const uint8x16_t v = vld1q_u8(p + i);
    const uint8x16_t before = vld1q_u8(p + i - 1);
    // Signed, below 0x21 takes in every byte of 0x80 and above too; '(' and
    // ')' differ in the lowest bit.
    const uint8x16_t delimiterBefore =
        vorrq_u8(vorrq_u8(vcltq_s8(vreinterpretq_s8_u8(before), vdupq_n_s8(0x21)),
                          vceqq_u8(vandq_u8(before, vdupq_n_u8(0xFE)), vdupq_n_u8('('))),
                 vorrq_u8(vceqq_u8(before, vdupq_n_u8(',')), vceqq_u8(before, vdupq_n_u8(';'))));
    const uint8x16_t folded = vorrq_u8(v, vdupq_n_u8(0x20));
    const uint8x16_t keywordStart = vorrq_u8(vceqq_u8(folded, vdupq_n_u8('t')), vceqq_u8(folded, vdupq_n_u8('f')));
    const uint8x16_t quote = vorrq_u8(vceqq_u8(v, vdupq_n_u8('"')), vceqq_u8(v, vdupq_n_u8('\'')));
    const uint8x16_t event = vorrq_u8(quote, vandq_u8(keywordStart, delimiterBefore));
    // Four bits a lane, by a narrowing shift: the first event is the lowest
    // set bit / 4.
    const uint64_t nibbles = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(event), 4)), 0);
    if (nibbles != 0) return i + static_cast<size_t>(__builtin_ctzll(nibbles)) / 4;
  }
  return FindPlain(sql, i);
}
#endif

}  // namespace

SQLEventScan SQLEventScanOf([[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return FindWide16;
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return FindNEON;
#endif
  return FindPlain;
}

size_t FindSQLEvent(strings::ByteSpan sql, size_t from, Isa isa) { return SQLEventScanOf(isa)(sql, from); }

}  // namespace sql_text
