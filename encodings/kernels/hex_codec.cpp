// The hex transforms: the plain path over 256-entry tables, and, on x86,
// SSSE3 (16 bytes a step) and AVX2 (32 bytes a step) paths compiled for
// their instruction set alone; on aarch64, a NEON path (16 bytes a step). A
// wide path ends with one step that overlaps the one before it, and takes an
// input shorter than one step in narrower steps, so every path gives the
// plain path's bytes for every length. The AVX2 functions take an input
// shorter than one of their steps in 16-byte steps of their own, which are
// compiled as AVX2 code: a legacy SSE instruction after dirty upper halves
// costs a state transition on some processors.
#include "encodings/kernels/hex_codec.h"

#include <array>
#include <cstring>

#include "encodings/kernels/hex_digits.h"
#include "encodings/kernels/hex_digits_wide.h"

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace hex {

using instruction_sets::Isa;

namespace {

void EncodePlain(const uint8_t* p, size_t n, uint8_t* o) {
  for (size_t i = 0; i < n; ++i) std::memcpy(o + 2 * i, hex::kPairs[p[i]].data(), 2);
}

// `m` bytes from 2m digits.
void DecodePlain(const uint8_t* d, size_t m, uint8_t* o) {
  const auto& value = hex::kValueOrZero;
  for (size_t i = 0; i < m; ++i) o[i] = uint8_t(value[d[2 * i]] << 4 | value[d[2 * i + 1]]);
}

#if defined(ZQT_X86)

// ---- SSSE3: 16 bytes to 32 digits, 32 digits to 16 bytes a step -------------------

// One step of 16 bytes: the digits of p[0..15] to o[0..31]. Always inlined,
// so that inside the AVX2 functions it is encoded as AVX2 code too.
ZQT_TARGET_SSSE3 inline __attribute__((always_inline)) void EncodeStep16(const uint8_t* p, uint8_t* o) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex::kUpper));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(x, nibble));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi8(high, low));
}

ZQT_TARGET_SSSE3 void EncodeSSSE3(const uint8_t* p, size_t n, uint8_t* o) {
  if (n < 16) return EncodePlain(p, n, o);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) EncodeStep16(p + i, o + 2 * i);
  // The last step overlaps the one before and writes the same digits again.
  if (i < n) EncodeStep16(p + n - 16, o + 2 * (n - 16));
}

// One step of 16 bytes from the 32 digits at d, inlined as EncodeStep16 is.
ZQT_TARGET_SSSE3 inline __attribute__((always_inline)) void DecodeStep16(const uint8_t* d, uint8_t* o) {
  // Each pair of values as high × 16 + low in 16 bits (bytes 16, 1).
  const __m128i weights = _mm_set1_epi16(0x0110);
  const __m128i a = hex::ReadDigits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d))).value;
  const __m128i b = hex::ReadDigits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16))).value;
  const __m128i bytes = _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
}

ZQT_TARGET_SSSE3 void DecodeSSSE3(const uint8_t* d, size_t m, uint8_t* o) {
  if (m < 16) return DecodePlain(d, m, o);
  size_t i = 0;
  for (; i + 16 <= m; i += 16) DecodeStep16(d + 2 * i, o + i);
  if (i < m) DecodeStep16(d + 2 * (m - 16), o + m - 16);  // overlapping, as in EncodeSSSE3
}

// ---- AVX2: 32 bytes to 64 digits, 64 digits to 32 bytes a step ----------------------

ZQT_TARGET_AVX2 void EncodeAVX2(const uint8_t* p, size_t n, uint8_t* o) {
  if (n < 32) {
    // One or two 16-byte steps, as AVX2 code.
    if (n < 16) return EncodePlain(p, n, o);
    EncodeStep16(p, o);
    if (n > 16) EncodeStep16(p + n - 16, o + 2 * (n - 16));
    return;
  }
  const __m256i digits = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hex::kUpper)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  auto step = [&](size_t i) ZQT_TARGET_AVX2 {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i high = _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(x, nibble));
    // Interleaving works within 128-bit lanes: bytes 0-7 and 16-23, then
    // 8-15 and 24-31; the lanes are put back in order on the way out.
    const __m256i first = _mm256_unpacklo_epi8(high, low);
    const __m256i second = _mm256_unpackhi_epi8(high, low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 2 * i + 32), _mm256_permute2x128_si256(first, second, 0x31));
  };
  size_t i = 0;
  for (; i + 32 <= n; i += 32) step(i);
  if (i < n) step(n - 32);  // overlapping, as in EncodeSSSE3
}

ZQT_TARGET_AVX2 void DecodeAVX2(const uint8_t* d, size_t m, uint8_t* o) {
  if (m < 32) {
    if (m < 16) return DecodePlain(d, m, o);
    DecodeStep16(d, o);
    if (m > 16) DecodeStep16(d + 2 * (m - 16), o + m - 16);
    return;
  }
  const __m256i weights = _mm256_set1_epi16(0x0110);
  auto step = [&](size_t i) ZQT_TARGET_AVX2 {
    const auto* at = reinterpret_cast<const __m256i*>(d + 2 * i);
    const __m256i a = hex::ReadDigits32(_mm256_loadu_si256(at)).value;
    const __m256i b = hex::ReadDigits32(_mm256_loadu_si256(at + 1)).value;
    // Packing works within lanes and gives 8-byte quarters in the order
    // 0, 2, 1, 3; the permutation puts them back.
    const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_permute4x64_epi64(packed, 0xD8));
  };
  size_t i = 0;
  for (; i + 32 <= m; i += 32) step(i);
  if (i < m) step(m - 32);  // overlapping, as in EncodeSSSE3
}

#endif

#if defined(ZQT_NEON)

// ---- NEON: 16 bytes to 32 digits, 32 digits to 16 bytes a step -------------------
// The interleaving loads and stores (LD2, ST2) pair the two digits of each
// byte, so a step is two lookups and a shift or two either way.

inline void EncodeStepNEON(const uint8_t* p, uint8_t* o, uint8x16_t digits) {
  const uint8x16_t x = vld1q_u8(p);
  uint8x16x2_t pairs;
  pairs.val[0] = vqtbl1q_u8(digits, vshrq_n_u8(x, 4));
  pairs.val[1] = vqtbl1q_u8(digits, vandq_u8(x, vdupq_n_u8(0x0F)));
  vst2q_u8(o, pairs);
}

void EncodeNEON(const uint8_t* p, size_t n, uint8_t* o) {
  if (n < 16) return EncodePlain(p, n, o);
  const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t*>(hex::kUpper));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) EncodeStepNEON(p + i, o + 2 * i, digits);
  if (i < n) EncodeStepNEON(p + n - 16, o + 2 * (n - 16), digits);  // overlapping, as in EncodeSSSE3
}

inline void DecodeStepNEON(const uint8_t* d, uint8_t* o, const hex::DigitWindow& window) {
  const uint8x16x2_t pairs = vld2q_u8(d);  // the high digits, the low digits
  const uint8x16_t high = hex::ValuesOrZero(pairs.val[0], window);
  const uint8x16_t low = hex::ValuesOrZero(pairs.val[1], window);
  vst1q_u8(o, vsliq_n_u8(low, high, 4));  // high × 16 + low
}

void DecodeNEON(const uint8_t* d, size_t m, uint8_t* o) {
  if (m < 16) return DecodePlain(d, m, o);
  const hex::DigitWindow window = hex::LoadDigitWindow(hex::kValueOrZero);
  size_t i = 0;
  for (; i + 16 <= m; i += 16) DecodeStepNEON(d + 2 * i, o + i, window);
  if (i < m) DecodeStepNEON(d + 2 * (m - 16), o + m - 16, window);  // overlapping, as in EncodeSSSE3
}

#endif

}  // namespace

void EncodeHex(strings::ByteSpan in, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide32(isa)) return EncodeAVX2(in.data(), in.size(), out);
  if (AllowsX86Wide16(isa)) return EncodeSSSE3(in.data(), in.size(), out);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return EncodeNEON(in.data(), in.size(), out);
#endif
  EncodePlain(in.data(), in.size(), out);
}

size_t DecodeHex(strings::ByteSpan digits, uint8_t* out, [[maybe_unused]] Isa isa) {
  const size_t m = digits.size() / 2;
#if defined(ZQT_X86)
  if (AllowsX86Wide32(isa)) {
    DecodeAVX2(digits.data(), m, out);
    return m;
  }
  if (AllowsX86Wide16(isa)) {
    DecodeSSSE3(digits.data(), m, out);
    return m;
  }
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) {
    DecodeNEON(digits.data(), m, out);
    return m;
  }
#endif
  DecodePlain(digits.data(), m, out);
  return m;
}

}  // namespace hex
