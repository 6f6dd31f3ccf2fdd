// The plain runs of the HTML entity encoder: the units it writes as they
// are, copied by the plain loop (the reference) or eight at a time with SSE2
// code (kSSSE3 and kAVX2 alike).
#include "encodings/kernels/html_entity_codec.h"

#if defined(ZQT_X86)
#include <immintrin.h>
#endif

namespace html_entities {

using instruction_sets::Isa;

namespace {

// The SSE2 rule for a unit below 0x80 that is not plain, checked against the
// table for every such unit.
constexpr bool IsMarkup(uint16_t c) { return c == 0x22 || (c | 1) == 0x27 || (c | 2) == 0x3E; }
static_assert([] {
  for (uint16_t c = 0; c < 0x80; ++c) {
    if (IsMarkup(c) == kPlainASCIIUnits[c]) return false;
  }
  return true;
}());

// The plain loop: unit by unit while they are plain.
size_t CopyPlainUnitsOneByOne(const uint16_t* in, size_t count, uint8_t* out) {
  size_t j = 0;
  for (; j < count; ++j) {
    const uint16_t c = LoadUnit(in, j);
    if (c >= 0x80 || !kPlainASCIIUnits[c]) break;
    StoreUnit(out, j, c);
  }
  return j;
}

#if defined(ZQT_X86)
// Eight units a step while eight remain: a step's units are all stored, and
// the run ends at its first unit that is not plain (at or above 0x80, or one
// of the quotation mark, '&', the apostrophe, '<' and '>', found as 0x22,
// 0x26 or 0x27 with the low bit set, and 0x3C or 0x3E with bit 1 set); the
// last 1 to 7 units go one by one.
size_t CopyPlainUnitsSSE2(const uint16_t* in, size_t count, uint8_t* out) {
  if (count < 8) return CopyPlainUnitsOneByOne(in, count, out);
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
  const __m128i quote = _mm_set1_epi16(0x22), ampOrApostrophe = _mm_set1_epi16(0x27), angle = _mm_set1_epi16(0x3E);
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), v);
    const __m128i markup =
        _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(v, one), ampOrApostrophe),
                                                             _mm_cmpeq_epi16(_mm_or_si128(v, two), angle)));
    const __m128i plain = _mm_andnot_si128(markup, _mm_cmpeq_epi16(_mm_and_si128(v, high), zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
    if (mask != 0xFFFF) return j + static_cast<size_t>(__builtin_ctz(~mask)) / 2;
  }
  return j + CopyPlainUnitsOneByOne(in + j, count - j, out + 2 * j);
}
#endif

}  // namespace

size_t CopyPlainUnits(const uint16_t* in, size_t count, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return CopyPlainUnitsSSE2(in, count, out);
#endif
  return CopyPlainUnitsOneByOne(in, count, out);
}

}  // namespace html_entities
