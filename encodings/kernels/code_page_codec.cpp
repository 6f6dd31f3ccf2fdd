// The code-page transforms. The plain path looks every unit and byte up in
// the tables. The x86 paths take 8 units or 16 bytes at a time (SSE2 code):
// units that stand for the byte of their own value are packed, bytes are
// widened, and only the units and bytes that a table remaps are looked up one
// by one; with AVX2 the decoder takes 32 bytes a step and looks the remapped
// ones up by byte shuffles, with AVX-512 32 bytes a step widened at once and
// the remapped ones looked up by one 16-bit permutation of the window. The NEON paths (aarch64) take 8 units or 16
// bytes a step as SSE2 does, and the decoder looks the remapped bytes up as
// AVX2 does, by lookups in the 32-byte window.
#include "encodings/kernels/code_page_codec.h"

#include <cstring>

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace code_pages {

using instruction_sets::Isa;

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

#if defined(ZQT_X86)
// Encodes the whole steps of 8 units: a unit is direct when it is below
// 0x100 and outside the remapped bytes, which are either none or the 32 from
// 0x80 (checked in the tables), and then its byte is its own value; a step
// with any other unit goes unit by unit. Returns the units read; *written
// counts the bytes written.
size_t EncodeSteps8(const uint8_t* in, size_t count, const CodePage& page, uint8_t* out, size_t* written) {
  const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i remappedMask = _mm_set1_epi16(static_cast<short>(0xFFE0));
  // With nothing remapped, a value that `v & 0xFFE0` never has.
  const __m128i remapped =
      _mm_set1_epi16(static_cast<short>(page.remappedEnd > page.remappedFirst ? page.remappedFirst : 0x1F));
  const __m128i zero = _mm_setzero_si128();
  auto direct = [&](size_t at, __m128i& v) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * at));
    const __m128i below256 = _mm_cmpeq_epi16(_mm_and_si128(v, highByte), zero);
    const __m128i isRemapped = _mm_cmpeq_epi16(_mm_and_si128(v, remappedMask), remapped);
    return _mm_movemask_epi8(_mm_andnot_si128(isRemapped, below256)) == 0xFFFF;
  };
  size_t i = 0;
  size_t n = 0;
  __m128i v;
  for (; i + 8 <= count; i += 8) {
    if (direct(i, v)) {
      // n + 8 <= i + 8 <= count: the eight bytes are inside `out`.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packus_epi16(v, v));
      n += 8;
    } else {
      n += EncodeRun(in + 2 * i, 8, page, out + n);
    }
  }
  // The last 1 to 7 units as the 8 that end the input, when every unit so
  // far had its byte (so that byte k sits at k) and these 8 are direct too:
  // the units before them are written again with the same bytes.
  if (i < count && count >= 8 && n == i && direct(count - 8, v)) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count - 8), _mm_packus_epi16(v, v));
    n = i = count;
  }
  *written = n;
  return i;
}

// Decodes the whole steps of 16 bytes from `from` on: every byte is widened,
// and the remapped ones among them (in random bytes about two) overwrite
// their widened value with the table's. Returns the bytes decoded, `from`
// included.
size_t DecodeSteps16(const uint8_t* in, size_t from, size_t count, const CodePage& page, uint8_t* o) {
  const __m128i zero = _mm_setzero_si128();
  const CodePageTable& table = *page.units;
  const bool remaps = page.remappedEnd > page.remappedFirst;
  // A byte b is remapped when (b - first) mod 256 <= span, unsigned.
  const __m128i first = _mm_set1_epi8(static_cast<char>(page.remappedFirst));
  const __m128i span = _mm_set1_epi8(static_cast<char>(remaps ? page.remappedEnd - page.remappedFirst - 1 : 0));
  size_t i = from;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
    if (remaps) {
      const __m128i offset = _mm_sub_epi8(v, first);
      auto remapped = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset)));
      for (; remapped != 0; remapped &= remapped - 1) {
        const size_t k = i + static_cast<size_t>(__builtin_ctz(remapped));
        StoreUnit(o, k, table[in[k]]);
      }
    }
  }
  return i;
}

// 32 bytes a step with no branch on the data: every byte is widened, and
// those inside the remapped window (at most 32 bytes from remappedFirst,
// checked in the tables) take the low and the high byte of their unit from
// four 16-entry byte shuffles indexed by their offset in the window.
// Returns the bytes decoded: all whole steps.
ZQT_TARGET_AVX2 size_t DecodeRemappedAVX2(const uint8_t* in, size_t count, const CodePage& page, uint8_t* o) {
  const auto* window = reinterpret_cast<const __m128i*>(page.windowLow.data());
  const auto* windowHigh = reinterpret_cast<const __m128i*>(page.windowHigh.data());
  const __m256i low0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(window));
  const __m256i low1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(window + 1));
  const __m256i high0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(windowHigh));
  const __m256i high1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(windowHigh + 1));
  const __m256i first = _mm256_set1_epi8(static_cast<char>(page.remappedFirst));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(page.remappedEnd - page.remappedFirst - 1));
  const __m256i upperHalf = _mm256_set1_epi8(0x10);
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i offset = _mm256_sub_epi8(v, first);
    const __m256i inWindow = _mm256_cmpeq_epi8(_mm256_min_epu8(offset, span), offset);
    // A shuffle reads the low four bits of its index (bit 7 of a byte
    // outside the window may zero a lane; inWindow drops those anyway).
    const __m256i second = _mm256_cmpeq_epi8(_mm256_and_si256(offset, upperHalf), upperHalf);
    const __m256i l = _mm256_blendv_epi8(_mm256_shuffle_epi8(low0, offset), _mm256_shuffle_epi8(low1, offset), second);
    const __m256i h =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(high0, offset), _mm256_shuffle_epi8(high1, offset), second);
    const __m256i lows = _mm256_blendv_epi8(v, l, inWindow);
    const __m256i highs = _mm256_and_si256(inWindow, h);
    // Interleaving works within 128-bit lanes; the lanes are put back in
    // order on the way out.
    const __m256i a = _mm256_unpacklo_epi8(lows, highs);
    const __m256i b = _mm256_unpackhi_epi8(lows, highs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i + 32), _mm256_permute2x128_si256(a, b, 0x31));
  }
  return i;
}

// GCC 12 takes the "undefined" vectors inside its own AVX-512 intrinsics
// for values that may be read before they are set; they never are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// 32 bytes a step with no branch on the data: the bytes widened at once,
// and those inside the remapped window (at most 32 bytes from
// remappedFirst, checked in the tables; none for a page that remaps none)
// replaced by their unit, found by a permutation of the window's 32 units
// indexed by their offset in it. Returns the bytes decoded: all whole steps.
ZQT_TARGET_AVX512 size_t DecodeAVX512(const uint8_t* in, size_t count, const CodePage& page, uint8_t* o) {
  const __m512i window = _mm512_loadu_si512(page.windowUnits.data());
  const __m512i first = _mm512_set1_epi16(static_cast<short>(page.remappedFirst));
  const __m512i span = _mm512_set1_epi16(static_cast<short>(page.remappedEnd - page.remappedFirst));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    // Below remappedFirst the offset wraps to 0xFF00 or more: outside.
    const __m512i offset = _mm512_sub_epi16(v, first);
    const __mmask32 inWindow = _mm512_cmplt_epu16_mask(offset, span);
    _mm512_storeu_si512(o + 2 * i, _mm512_mask_permutexvar_epi16(v, inWindow, offset, window));
  }
  return i;
}
#pragma GCC diagnostic pop

#endif

#if defined(ZQT_NEON)
// EncodeSteps8 in NEON: whole steps of 8 units, a step whose units are all
// direct (below 0x100 and outside the remapped bytes) narrowed to their low
// bytes, any other step unit by unit. Returns the units read; *written
// counts the bytes written.
size_t EncodeSteps8NEON(const uint8_t* in, size_t count, const CodePage& page, uint8_t* out, size_t* written) {
  const uint16x8_t highByte = vdupq_n_u16(0xFF00);
  const uint16x8_t remappedMask = vdupq_n_u16(0xFFE0);
  // With nothing remapped, a value that `v & 0xFFE0` never has.
  const uint16x8_t remapped = vdupq_n_u16(page.remappedEnd > page.remappedFirst ? page.remappedFirst : 0x1F);
  size_t i = 0;
  size_t n = 0;
  for (; i + 8 <= count; i += 8) {
    // Loaded as bytes, so that any alignment serves.
    const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(in + 2 * i));
    const uint16x8_t indirect = vorrq_u16(vtstq_u16(v, highByte), vceqq_u16(vandq_u16(v, remappedMask), remapped));
    if (vmaxvq_u16(indirect) == 0) {
      // n + 8 <= i + 8 <= count: the eight bytes are inside `out`.
      vst1_u8(out + n, vmovn_u16(v));
      n += 8;
    } else {
      n += EncodeRun(in + 2 * i, 8, page, out + n);
    }
  }
  *written = n;
  return i;
}

// 16 bytes a step with no branch on the data: the interleaving store (ST2)
// writes each byte's unit from its low and its high byte; a byte inside the
// remapped window (at most 32 bytes from remappedFirst, checked in the
// tables) takes both from two 32-entry lookups indexed by its offset in the
// window, any other byte is its own low byte and 0. Returns the bytes
// decoded: all whole steps.
size_t DecodeSteps16NEON(const uint8_t* in, size_t count, const CodePage& page, uint8_t* o) {
  size_t i = 0;
  if (page.remappedEnd == page.remappedFirst) {
    const uint8x16_t zero = vdupq_n_u8(0);
    for (; i + 16 <= count; i += 16) vst2q_u8(o + 2 * i, (uint8x16x2_t{{vld1q_u8(in + i), zero}}));
    return i;
  }
  const uint8x16x2_t low = {{vld1q_u8(page.windowLow.data()), vld1q_u8(page.windowLow.data() + 16)}};
  const uint8x16x2_t high = {{vld1q_u8(page.windowHigh.data()), vld1q_u8(page.windowHigh.data() + 16)}};
  const uint8x16_t first = vdupq_n_u8(static_cast<uint8_t>(page.remappedFirst));
  const uint8x16_t span = vdupq_n_u8(static_cast<uint8_t>(page.remappedEnd - page.remappedFirst - 1));
  for (; i + 16 <= count; i += 16) {
    const uint8x16_t v = vld1q_u8(in + i);
    // A byte b is remapped when (b - first) mod 256 <= span.
    const uint8x16_t offset = vsubq_u8(v, first);
    const uint8x16_t inWindow = vcleq_u8(offset, span);
    // An offset of 32 or more reads 0; inWindow drops those anyway.
    const uint8x16_t lows = vbslq_u8(inWindow, vqtbl2q_u8(low, offset), v);
    const uint8x16_t highs = vandq_u8(inWindow, vqtbl2q_u8(high, offset));
    vst2q_u8(o + 2 * i, (uint8x16x2_t{{lows, highs}}));
  }
  return i;
}
#endif

}  // namespace

size_t EncodeCodePageUnits(strings::Span<const uint16_t> units, const CodePage& page, uint8_t* out,
                           [[maybe_unused]] Isa isa) {
  const auto* in = reinterpret_cast<const uint8_t*>(units.data());
  const size_t count = units.size();
  size_t i = 0;
  size_t n = 0;
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) i = EncodeSteps8(in, count, page, out, &n);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) i = EncodeSteps8NEON(in, count, page, out, &n);
#endif
  return n + EncodeRun(in + 2 * i, count - i, page, out + n);
}

void DecodeCodePageBytes(strings::ByteSpan bytes, const CodePage& page, void* out, [[maybe_unused]] Isa isa) {
  const uint8_t* in = bytes.data();
  auto* o = static_cast<uint8_t*>(out);
  const size_t count = bytes.size();
  size_t i = 0;
#if defined(ZQT_X86)
  const bool remaps = page.remappedEnd > page.remappedFirst;
  if (AllowsX86Wide64(isa)) {
    // Fewer than a step's bytes go the 16-byte way at once.
    if (count >= 32) i = DecodeAVX512(in, count, page, o);
  } else if (AllowsX86Wide32(isa) && remaps && count >= 64) {
    i = DecodeRemappedAVX2(in, count, page, o);
  }
  if (AllowsX86Wide16(isa)) i = DecodeSteps16(in, i, count, page, o);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) i = DecodeSteps16NEON(in, count, page, o);
#endif
  DecodeRun(in + i, count - i, page, o + 2 * i);
}

}  // namespace code_pages
