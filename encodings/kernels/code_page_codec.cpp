// The code-page transforms. The wide paths (SSE2) take 8 units or 16 bytes at
// a time: units that stand for the byte of their own value are packed, bytes
// are widened, and only the units and bytes that a table remaps are looked up
// one by one. Without SSE2 (a 32-bit build for an older processor) everything
// goes through the scalar path.
#include "encodings/kernels/code_page_codec.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZQT_CODE_PAGE_SSSE3 1
#endif

namespace code_pages {
namespace {

inline uint16_t LoadUnit(const uint8_t* units, size_t i) {
  uint16_t u;
  std::memcpy(&u, units + 2 * i, sizeof u);
  return u;
}

inline void StoreUnit(uint8_t* out, size_t i, uint16_t u) { std::memcpy(out + 2 * i, &u, sizeof u); }

// Writes every unit's byte at out[n] and advances n only when there is one:
// no branch on the data. out[n] is in bounds since n never passes the unit's
// own index.
inline size_t EncodeRun(const uint8_t* units, size_t count, const CodePage& page, uint8_t* out) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t entry = page.bytes.Entry(LoadUnit(units, i));
    out[n] = static_cast<uint8_t>(entry);
    n += entry >> 8;
  }
  return n;
}

inline void DecodeRun(const uint8_t* bytes, size_t count, const CodePage& page, uint8_t* out) {
  const CodePageTable& table = *page.units;
  for (size_t i = 0; i < count; ++i) StoreUnit(out, i, table[bytes[i]]);
}

#if defined(ZQT_CODE_PAGE_SSSE3)
// Sixteen bytes a step with no branch on the data: every byte is widened,
// and those inside the remapped window (at most 32 bytes from remappedFirst,
// checked in the tables) take the low and high byte of their unit from four
// 16-entry byte shuffles indexed by their offset in the window.
__attribute__((target("ssse3"))) size_t DecodeRemappedSSSE3(const uint8_t* in, size_t count,
                                                            const CodePage& page, uint8_t* o) {
  alignas(16) uint8_t low[2][16];
  alignas(16) uint8_t high[2][16];
  for (size_t k = 0; k < 32; ++k) {
    const size_t b = page.remappedFirst + k;
    const uint16_t unit = b < page.remappedEnd ? (*page.units)[b] : static_cast<uint16_t>(b);
    low[k / 16][k % 16] = static_cast<uint8_t>(unit);
    high[k / 16][k % 16] = static_cast<uint8_t>(unit >> 8);
  }
  const __m128i low0 = _mm_load_si128(reinterpret_cast<const __m128i*>(low[0]));
  const __m128i low1 = _mm_load_si128(reinterpret_cast<const __m128i*>(low[1]));
  const __m128i high0 = _mm_load_si128(reinterpret_cast<const __m128i*>(high[0]));
  const __m128i high1 = _mm_load_si128(reinterpret_cast<const __m128i*>(high[1]));
  const __m128i first = _mm_set1_epi8(static_cast<char>(page.remappedFirst));
  const __m128i span = _mm_set1_epi8(static_cast<char>(page.remappedEnd - page.remappedFirst - 1));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i upperHalf = _mm_set1_epi8(0x10);
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i offset = _mm_sub_epi8(v, first);
    const __m128i inWindow = _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
    const __m128i index = _mm_and_si128(offset, nibble);
    const __m128i second = _mm_cmpeq_epi8(_mm_and_si128(offset, upperHalf), upperHalf);
    const __m128i l = _mm_or_si128(_mm_andnot_si128(second, _mm_shuffle_epi8(low0, index)),
                                   _mm_and_si128(second, _mm_shuffle_epi8(low1, index)));
    const __m128i h = _mm_or_si128(_mm_andnot_si128(second, _mm_shuffle_epi8(high0, index)),
                                   _mm_and_si128(second, _mm_shuffle_epi8(high1, index)));
    const __m128i lows = _mm_or_si128(_mm_andnot_si128(inWindow, v), _mm_and_si128(inWindow, l));
    const __m128i highs = _mm_and_si128(inWindow, h);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(lows, highs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(lows, highs));
  }
  return i;
}

bool HasSSSE3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

}  // namespace

size_t EncodeCodePageUnitsScalar(Span<const uint16_t> units, const CodePage& page, uint8_t* out) {
  return EncodeRun(reinterpret_cast<const uint8_t*>(units.data()), units.size(), page, out);
}

void DecodeCodePageBytesScalar(ByteSpan bytes, const CodePage& page, void* out) {
  DecodeRun(bytes.data(), bytes.size(), page, static_cast<uint8_t*>(out));
}

size_t EncodeCodePageUnits(Span<const uint16_t> units, const CodePage& page, uint8_t* out) {
  const auto* in = reinterpret_cast<const uint8_t*>(units.data());
  const size_t count = units.size();
  size_t i = 0;
  size_t n = 0;
#if defined(__SSE2__)
  // A unit is direct when it is below 0x100 and outside the remapped bytes,
  // which are either none or the 32 from 0x80 (checked in the tables): then
  // its byte is its own value.
  const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i remappedMask = _mm_set1_epi16(static_cast<short>(0xFFE0));
  // With nothing remapped, a value that `v & 0xFFE0` never has.
  const __m128i remapped = _mm_set1_epi16(static_cast<short>(page.remappedEnd > page.remappedFirst ? page.remappedFirst : 0x1F));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i below256 = _mm_cmpeq_epi16(_mm_and_si128(v, highByte), zero);
    const __m128i isRemapped = _mm_cmpeq_epi16(_mm_and_si128(v, remappedMask), remapped);
    if (_mm_movemask_epi8(_mm_andnot_si128(isRemapped, below256)) == 0xFFFF) {
      // n + 8 <= i + 8 <= count: the eight bytes are inside `out`.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(v, v));
      n += 8;
    } else {
      n += EncodeRun(in + 2 * i, 8, page, out + n);
    }
  }
#endif
  return n + EncodeRun(in + 2 * i, count - i, page, out + n);
}

void DecodeCodePageBytes(ByteSpan bytes, const CodePage& page, void* out) {
  const uint8_t* in = bytes.data();
  auto* o = static_cast<uint8_t*>(out);
  const size_t count = bytes.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const CodePageTable& table = *page.units;
  const bool remaps = page.remappedEnd > page.remappedFirst;
  // A byte b is remapped when (b - first) mod 256 <= span, unsigned.
  const __m128i first = _mm_set1_epi8(static_cast<char>(page.remappedFirst));
  const __m128i span = _mm_set1_epi8(static_cast<char>(remaps ? page.remappedEnd - page.remappedFirst - 1 : 0));
#if defined(ZQT_CODE_PAGE_SSSE3)
  if (remaps && count >= 64 && HasSSSE3()) i = DecodeRemappedSSSE3(in, count, page, o);
#endif
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
    if (remaps) {
      // The remapped bytes among the sixteen (in random bytes about two)
      // overwrite their widened value with the table's.
      const __m128i offset = _mm_sub_epi8(v, first);
      auto remapped = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset)));
      for (; remapped != 0; remapped &= remapped - 1) {
        const size_t k = i + static_cast<size_t>(__builtin_ctz(remapped));
        StoreUnit(o, k, table[in[k]]);
      }
    }
  }
#endif
  DecodeRun(in + i, count - i, page, o + 2 * i);
}

}  // namespace code_pages
