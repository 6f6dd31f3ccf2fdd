// Well-formed UTF-16 to UTF-8: one unit (or pair) at a time, the reference
// and the tail of the others; with SSSE3 and with AVX2 code, eight units a
// step: ASCII by one pack, Latin text (units below U+0800) by a shuffle of
// 16-bit lanes while it lasts, the rest through 32-bit lanes and a shuffle
// chosen by the units' lengths; with AVX-512, 32 units a step: ASCII by one
// narrowing, units below U+0800 as 16-bit lanes of their bytes and the rest
// as 32-bit lanes, each compressed by one byte compression (VBMI2) that
// drops the bytes a unit does not take; with NEON the same steps as SSSE3. A
// wide path that meets a surrogate converts the units of that step one at a
// time, pairs included, and stops where the plain loop stops.
#include "runtime/utf16_to_utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace runtime::conversions {
namespace {

inline uint32_t UnitAt(const uint16_t* units, size_t i) {
  uint16_t unit;
  std::memcpy(&unit, units + i, sizeof unit);
  return unit;
}

// Converts from `at` on while units start before `limit`: a pair that starts
// before it is taken whole. Stops at a lone surrogate (read < limit then).
inline Converted ScalarSteps(const uint16_t* units, size_t count, size_t limit, uint8_t* out, Converted at) {
  size_t read = at.read;
  size_t written = at.written;
  while (read < limit) {
    const uint32_t u = UnitAt(units, read);
    if (u - 0xD800 < 0x800) {
      if (u >= 0xDC00 || read + 1 >= count) break;
      const uint32_t low = UnitAt(units, read + 1);
      if (low - 0xDC00 >= 0x400) break;
      const uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      out[written] = static_cast<uint8_t>(0xF0 | c >> 18);
      out[written + 1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      out[written + 2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[written + 3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      read += 2;
      written += 4;
      continue;
    }
    // All three bytes are stored, without a branch on the length, and the
    // next character overwrites those beyond it: the room holds three.
    const bool two = u >= 0x80, three = u >= 0x800;
    out[written] = static_cast<uint8_t>(three ? 0xE0 | (u >> 12) : two ? 0xC0 | (u >> 6) : u);
    out[written + 1] = static_cast<uint8_t>(0x80 | ((three ? u >> 6 : u) & 0x3F));
    out[written + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    written += 1 + two + three;
    ++read;
  }
  return {read, written};
}

#if defined(ZQT_X86) || defined(ZQT_NEON)

// Four units, each as the 32-bit word of its UTF-8 bytes (lowest byte
// first), are packed by one byte shuffle chosen by their lengths. The index
// holds bit k when unit k takes two bytes or more, bit 4 + k when it takes
// three; `length` is the bytes the shuffle keeps, 0x80 marks unused lanes.
struct Packing {
  alignas(16) std::array<uint8_t, 16> shuffle;
  uint8_t length;
};

constexpr std::array<Packing, 256> MakePackings() {
  std::array<Packing, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    Packing& p = table[index];
    for (auto& lane : p.shuffle) lane = 0x80;
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const unsigned bytes = 1 + ((index >> k) & 1) + ((index >> (4 + k)) & 1);
      for (unsigned b = 0; b < bytes; ++b) p.shuffle[n++] = static_cast<uint8_t>(4 * k + b);
    }
    p.length = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr std::array<Packing, 256> kPackings = MakePackings();
static_assert(kPackings[0x00].length == 4 && kPackings[0xFF].length == 12);
static_assert(kPackings[0x01].length == 5 && kPackings[0x01].shuffle[2] == 4);
static_assert(kPackings[0x11].length == 6 && kPackings[0x11].shuffle[2] == 2 && kPackings[0x11].shuffle[3] == 4);

// Eight units below 0x800, each as a 16-bit lane of its UTF-8 bytes (the
// first byte low), are packed by one byte shuffle chosen by which take two
// bytes (bit k for unit k); `length` is the bytes it keeps.
constexpr std::array<Packing, 256> MakeTwoBytePackings() {
  std::array<Packing, 256> table{};
  for (unsigned index = 0; index < 256; ++index) {
    Packing& p = table[index];
    for (auto& lane : p.shuffle) lane = 0x80;
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) {
      p.shuffle[n++] = static_cast<uint8_t>(2 * k);
      if ((index >> k) & 1) p.shuffle[n++] = static_cast<uint8_t>(2 * k + 1);
    }
    p.length = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr std::array<Packing, 256> kTwoBytePackings = MakeTwoBytePackings();
static_assert(kTwoBytePackings[0x00].length == 8 && kTwoBytePackings[0xFF].length == 16);
static_assert(kTwoBytePackings[0x02].shuffle[1] == 2 && kTwoBytePackings[0x02].shuffle[2] == 3);

#endif  // ZQT_X86 || ZQT_NEON

#if defined(ZQT_X86)

template <typename T, size_t N>
constexpr std::array<T, N> Splat(T value) {
  std::array<T, N> a{};
  for (T& x : a) x = value;
  return a;
}

struct Constants {
  alignas(16) std::array<uint16_t, 8> asciiMask = Splat<uint16_t, 8>(0xFF80);
  alignas(16) std::array<uint16_t, 8> surrogateBase = Splat<uint16_t, 8>(0xD800);
  alignas(16) std::array<uint16_t, 8> surrogateMask = Splat<uint16_t, 8>(0xF800);
  alignas(16) std::array<uint16_t, 8> surrogateSpan = Splat<uint16_t, 8>(0x07FF);
  alignas(16) std::array<uint16_t, 8> below80x16 = Splat<uint16_t, 8>(0x7F);
  alignas(16) std::array<uint16_t, 8> low6x16 = Splat<uint16_t, 8>(0x3F);
  alignas(16) std::array<uint16_t, 8> lead2x16 = Splat<uint16_t, 8>(0x80C0);  // C0 | hi low, 80 | lo high
  alignas(32) std::array<uint32_t, 8> below80 = Splat<uint32_t, 8>(0x7F);
  alignas(32) std::array<uint32_t, 8> below800 = Splat<uint32_t, 8>(0x7FF);
  alignas(32) std::array<uint32_t, 8> byte1 = Splat<uint32_t, 8>(0x3F00);
  alignas(32) std::array<uint32_t, 8> byte2 = Splat<uint32_t, 8>(0x3F0000);
  alignas(32) std::array<uint32_t, 8> lead2 = Splat<uint32_t, 8>(0x80C0);    // C0 | hi, then 80 | lo
  alignas(32) std::array<uint32_t, 8> lead3 = Splat<uint32_t, 8>(0x8080E0);  // E0 | hi, 80 | mid, 80 | lo
};
constexpr Constants kConstants{};

// The constants, read from memory as operands of the instructions that use
// them: the compiler cannot see their values through this reference, so it
// does not build each one again in a register from an immediate.
inline const Constants& Unfolded() {
  const Constants* k = &kConstants;
  asm("" : "+r"(k));
  return *k;
}

// The constants as operands; the 32-bit ones also as their first four lanes,
// for the 16-byte path.
inline __m128i Load(const std::array<uint16_t, 8>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}
ZQT_TARGET_AVX2 inline __m256i Load(const std::array<uint32_t, 8>& a) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(a.data()));
}
inline __m128i Low(const std::array<uint32_t, 8>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// The wide paths below step while at least sixteen units remain: the
// stores of a step reach at most 28 bytes past `written`, which is at most
// 3 x read, inside the room of 3 x count bytes.

// Eight units below 0x800 packed into `out`; the bytes written.
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline size_t PackEightBelow800(__m128i a, uint8_t* out, const Constants& k) {
  const __m128i two = _mm_cmpgt_epi16(a, Load(k.below80x16));
  const __m128i word2 = _mm_or_si128(_mm_or_si128(Load(k.lead2x16), _mm_srli_epi16(a, 6)),
                                     _mm_slli_epi16(_mm_and_si128(a, Load(k.low6x16)), 8));
  const __m128i words = _mm_or_si128(_mm_and_si128(two, word2), _mm_andnot_si128(two, a));
  const Packing& p = kTwoBytePackings[static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, two))) & 0xFF];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(words, _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle.data()))));
  return p.length;
}

// Units 0-3 of `h` (as 32-bit lanes) packed into `out`; the bytes written.
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline size_t PackFourSsse3(__m128i h, uint8_t* out, const Constants& k) {
  const __m128i two = _mm_cmpgt_epi32(h, Low(k.below80));
  const __m128i three = _mm_cmpgt_epi32(h, Low(k.below800));
  const __m128i word2 =
      _mm_or_si128(_mm_or_si128(Low(k.lead2), _mm_srli_epi32(h, 6)), _mm_and_si128(_mm_slli_epi32(h, 8), Low(k.byte1)));
  const __m128i word3 = _mm_or_si128(_mm_or_si128(Low(k.lead3), _mm_srli_epi32(h, 12)),
                                     _mm_or_si128(_mm_and_si128(_mm_slli_epi32(h, 2), Low(k.byte1)),
                                                  _mm_and_si128(_mm_slli_epi32(h, 16), Low(k.byte2))));
  // Without SSE4.1's blend: three implies two.
  const __m128i words =
      _mm_or_si128(_mm_andnot_si128(two, h),
                   _mm_or_si128(_mm_and_si128(three, word3), _mm_andnot_si128(three, _mm_and_si128(two, word2))));
  const unsigned index =
      static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(two)) | (_mm_movemask_ps(_mm_castsi128_ps(three)) << 4));
  const Packing& p = kPackings[index];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(words, _mm_load_si128(reinterpret_cast<const __m128i*>(p.shuffle.data()))));
  return p.length;
}

ZQT_TARGET_SSSE3 Converted WriteSsse3(const uint16_t* units, size_t count, uint8_t* out) {
  const Constants& k = Unfolded();
  Converted at{0, 0};
  bool latin = true;
  while (at.read + 16 <= count) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at.read));
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, Load(k.asciiMask)), zero)) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at.written), _mm_packus_epi16(a, a));
      at.read += 8;
      at.written += 8;
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, Load(k.surrogateMask)), Load(k.surrogateBase))) != 0) {
      const size_t limit = at.read + 8;
      at = ScalarSteps(units, count, limit, out, at);
      if (at.read < limit) return at;
      continue;
    }
    // As in the AVX2 path: Latin text by packs of 16-bit lanes until eight
    // units that are not below U+0800.
    if (latin) {
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, Load(k.surrogateMask)), zero)) == 0xFFFF) {
        at.written += PackEightBelow800(a, out + at.written, k);
        at.read += 8;
        continue;
      }
      latin = false;
    }
    at.written += PackFourSsse3(_mm_unpacklo_epi16(a, zero), out + at.written, k);
    at.written += PackFourSsse3(_mm_unpackhi_epi16(a, zero), out + at.written, k);
    at.read += 8;
  }
  return ScalarSteps(units, count, count, out, at);
}

// Eight units outside the surrogates through 32-bit lanes and a shuffle
// chosen by their lengths, written at `out`; the bytes written. The stores
// reach 28 bytes past `out`, or (kTight) only the 24 that eight units can
// take at most.
template <bool kTight>
[[gnu::always_inline]] ZQT_TARGET_AVX2 inline size_t GeneralEightAvx2(__m128i a, uint8_t* out, const Constants& k) {
  const __m256i u = _mm256_cvtepu16_epi32(a);
  const __m256i two = _mm256_cmpgt_epi32(u, Load(k.below80));
  const __m256i three = _mm256_cmpgt_epi32(u, Load(k.below800));
  // Two bytes: C0 | u >> 6 (u >> 6 is at most 0x1F there), 80 | u & 3F.
  const __m256i word2 = _mm256_or_si256(_mm256_or_si256(Load(k.lead2), _mm256_srli_epi32(u, 6)),
                                        _mm256_and_si256(_mm256_slli_epi32(u, 8), Load(k.byte1)));
  // Three: E0 | u >> 12, 80 | (u >> 6) & 3F, 80 | u & 3F.
  const __m256i word3 = _mm256_or_si256(_mm256_or_si256(Load(k.lead3), _mm256_srli_epi32(u, 12)),
                                        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(u, 2), Load(k.byte1)),
                                                        _mm256_and_si256(_mm256_slli_epi32(u, 16), Load(k.byte2))));
  const __m256i words = _mm256_blendv_epi8(_mm256_blendv_epi8(u, word2, two), word3, three);
  const unsigned twos = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(two)));
  const unsigned threes = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(three)));
  const Packing& first = kPackings[(twos & 0xF) | ((threes & 0xF) << 4)];
  const Packing& second = kPackings[(twos >> 4) | (threes & 0xF0)];
  const __m256i shuffles = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(first.shuffle.data()))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(second.shuffle.data())), 1);
  const __m256i packed = _mm256_shuffle_epi8(words, shuffles);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
  const __m128i rest = _mm256_extracti128_si256(packed, 1);
  if constexpr (kTight) {
    // The second four take at most 12 bytes: 8 and then 4.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + first.length), rest);
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(rest, 8)));
    std::memcpy(out + first.length + 8, &last, sizeof last);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + first.length), rest);
  }
  return size_t{first.length} + second.length;
}

// From `at` on while sixteen units remain, up to a step of eight that holds
// a surrogate (which the caller takes one at a time) or the end; then, when
// eight to fifteen are left, one more step of eight with stores that stay
// within their room.
ZQT_TARGET_AVX2 Converted WideAvx2(const uint16_t* units, size_t count, uint8_t* out, Converted at) {
  // The general path's constants as the compiler places them (held in
  // registers or made again), which measured faster here than reading them
  // from memory; the Latin packs read theirs.
  const Constants& k = kConstants;
  const Constants& packing = Unfolded();
  size_t read = at.read;
  size_t written = at.written;
  // Latin text (sixteen units below U+0800, ASCII among them) goes as two
  // packs of 16-bit lanes, until sixteen units that are not: from then on
  // every step is the general one without asking, since in text where such
  // runs come and go at random the question would be guessed wrong half the
  // time.
  while (read + 16 <= count) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + read));
    if (!_mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800)))) break;
    written += PackEightBelow800(_mm256_castsi256_si128(v), out + written, packing);
    written += PackEightBelow800(_mm256_extracti128_si256(v, 1), out + written, packing);
    read += 16;
  }
  auto surrogateAmong = [&k](__m128i a) ZQT_TARGET_AVX2 {
    const __m128i offset = _mm_sub_epi16(a, Load(k.surrogateBase));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_min_epu16(offset, Load(k.surrogateSpan)), offset)) != 0;
  };
  while (read + 16 <= count) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + read));
    if (_mm_testz_si128(a, Load(k.asciiMask))) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(a, a));
      read += 8;
      written += 8;
      continue;
    }
    if (surrogateAmong(a)) return {read, written};
    written += GeneralEightAvx2</*kTight=*/false>(a, out + written, k);
    read += 8;
  }
  if (read + 8 <= count) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + read));
    if (surrogateAmong(a)) return {read, written};
    written += GeneralEightAvx2</*kTight=*/true>(a, out + written, k);
    read += 8;
  }
  return {read, written};
}

// The wide steps, and the eight units of a step that holds a surrogate one
// at a time, pairs included; from `at` on.
inline Converted WriteAvx2(const uint16_t* units, size_t count, uint8_t* out, Converted at = {0, 0}) {
  for (;;) {
    at = WideAvx2(units, count, out, at);
    if (at.read + 8 > count) return ScalarSteps(units, count, count, out, at);
    const size_t limit = at.read + 8;
    at = ScalarSteps(units, count, limit, out, at);
    if (at.read < limit) return at;
  }
}

// GCC 12 takes the "undefined" vectors inside its own AVX-512 intrinsics
// for values that may be read before they are set; they never are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Steps of 32 units while 40 remain. A step's stores reach at most 112
// bytes past `written` (a general step's second half stores 64 bytes from
// at most 48 past it), which is at most 3 x read: inside the room of 3 x
// count bytes while 40 units remain (3 x 40 >= 112).

// Sixteen units outside the surrogates, as 32-bit lanes of their UTF-8
// bytes (E0 | u >> 12, 80 | (u >> 6) & 3F, 80 | u & 3F for three; C0 | u >>
// 6, 80 | u & 3F for two), compressed into `out`: a lane keeps its first
// byte and every other byte that is not 0, which are exactly the bytes of
// its character. The bytes written.
[[gnu::always_inline]] ZQT_TARGET_AVX512 inline size_t SixteenAvx512(__m256i a, uint8_t* out) {
  const __m512i u = _mm512_cvtepu16_epi32(a);
  const __mmask16 two = _mm512_cmpgt_epu32_mask(u, _mm512_set1_epi32(0x7F));
  const __mmask16 three = _mm512_cmpgt_epu32_mask(u, _mm512_set1_epi32(0x7FF));
  const __m512i word2 = _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0x80C0), _mm512_srli_epi32(u, 6)),
                                        _mm512_and_si512(_mm512_slli_epi32(u, 8), _mm512_set1_epi32(0x3F00)));
  const __m512i word3 =
      _mm512_or_si512(_mm512_or_si512(_mm512_set1_epi32(0x8080E0), _mm512_srli_epi32(u, 12)),
                      _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi32(u, 2), _mm512_set1_epi32(0x3F00)),
                                      _mm512_and_si512(_mm512_slli_epi32(u, 16), _mm512_set1_epi32(0x3F0000))));
  const __m512i words = _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(two, u, word2), word3);
  const __mmask64 keep = _mm512_test_epi8_mask(words, words) | __mmask64{0x1111111111111111};
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, words));
  // (The masks counted as 32-bit values made by KMOVW: GCC 12 may spill a
  // 16-bit mask with a 16-bit store and count it from a 32-bit load.)
  return 16 + static_cast<size_t>(__builtin_popcount(_cvtmask16_u32(two)) + __builtin_popcount(_cvtmask16_u32(three)));
}

// From `at` on while 40 units remain, up to a step that holds a surrogate
// (which the caller takes one at a time) or the end.
ZQT_TARGET_AVX512 Converted WideAvx512(const uint16_t* units, size_t count, uint8_t* out, Converted at) {
  size_t read = at.read;
  size_t written = at.written;
  // The two-byte step's constants, made once and hidden from the compiler,
  // which would otherwise make each again inside the loop.
  __m512i below80 = _mm512_set1_epi16(0x7F);
  __m512i lead2 = _mm512_set1_epi16(static_cast<short>(0x80C0));
  __m512i low6 = _mm512_set1_epi16(0x3F00);
  asm("" : "+v"(below80), "+v"(lead2), "+v"(low6));
  while (read + 40 <= count) {
    const __m512i v = _mm512_loadu_si512(units + read);
    if (_mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xFF80))) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), _mm512_cvtepi16_epi8(v));
      read += 32;
      written += 32;
      continue;
    }
    if (_mm512_test_epi16_mask(v, _mm512_set1_epi16(static_cast<short>(0xF800))) == 0) {
      // Each unit as a 16-bit lane of its bytes: itself below 0x80, else
      // C0 | u >> 6 and 80 | u & 3F; a lane keeps its first byte, and its
      // second when it takes two.
      const __mmask32 two = _mm512_cmpgt_epu16_mask(v, below80);
      const __m512i word2 = _mm512_or_si512(_mm512_or_si512(lead2, _mm512_srli_epi16(v, 6)),
                                            _mm512_and_si512(_mm512_slli_epi16(v, 8), low6));
      const __m512i words = _mm512_mask_blend_epi16(two, v, word2);
      const __mmask64 keep = _mm512_test_epi8_mask(words, words) | __mmask64{0x5555555555555555};
      _mm512_storeu_si512(out + written, _mm512_maskz_compress_epi8(keep, words));
      read += 32;
      written += 32 + static_cast<size_t>(__builtin_popcount(_cvtmask32_u32(two)));
      continue;
    }
    const __m512i offset = _mm512_sub_epi16(v, _mm512_set1_epi16(static_cast<short>(0xD800)));
    if (_mm512_cmplt_epu16_mask(offset, _mm512_set1_epi16(0x800)) != 0) return {read, written};
    // Each half by itself: in text with a few characters beyond ASCII here
    // and there, one of them is often all ASCII.
    for (const __m256i half : {_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1)}) {
      if (_mm256_testz_si256(half, _mm256_set1_epi16(static_cast<short>(0xFF80)))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm256_cvtepi16_epi8(half));
        written += 16;
      } else {
        written += SixteenAvx512(half, out + written);
      }
    }
    read += 32;
  }
  return {read, written};
}

// A step of 32 units that holds a surrogate, from `at` (40 units or more
// remain): eight at a time, by the AVX2 path's general step where the eight
// hold none (ASCII packed), else one at a time, pairs included, up to a lone
// surrogate.
// Ends at or past limit (a pair may cross it), or before it at a lone
// surrogate.
ZQT_TARGET_AVX512 Converted StepWithSurrogates(const uint16_t* units, size_t count, uint8_t* out, Converted at,
                                               size_t limit) {
  const Constants& k = kConstants;
  while (at.read < limit) {
    const size_t end = std::min(at.read + 8, limit);
    if (end == at.read + 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at.read));
      if (_mm_testz_si128(a, Load(k.asciiMask))) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at.written), _mm_packus_epi16(a, a));
        at.read += 8;
        at.written += 8;
        continue;
      }
      const __m128i offset = _mm_sub_epi16(a, Load(k.surrogateBase));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_min_epu16(offset, Load(k.surrogateSpan)), offset)) == 0) {
        at.written += GeneralEightAvx2</*kTight=*/false>(a, out + at.written, k);
        at.read += 8;
        continue;
      }
    }
    at = ScalarSteps(units, count, end, out, at);
    if (at.read < end) return at;
  }
  return at;
}

// The 32-unit steps, a step that holds a surrogate eight units at a time,
// and the last 39 or fewer by the AVX2 path.
inline Converted WriteAvx512(const uint16_t* units, size_t count, uint8_t* out) {
  Converted at{0, 0};
  for (;;) {
    at = WideAvx512(units, count, out, at);
    if (at.read + 40 > count) return WriteAvx2(units, count, out, at);
    const size_t limit = at.read + 32;
    at = StepWithSurrogates(units, count, out, at, limit);
    if (at.read < limit) return at;
  }
}
#pragma GCC diagnostic pop

#endif  // ZQT_X86

#if defined(ZQT_NEON)

// The SSSE3 path's steps in NEON: eight units a step while sixteen remain,
// whose stores reach at most 28 bytes past `written` as there. The units
// are loaded as bytes, so that any address serves; the comparisons are
// unsigned (x86's are signed, but meet no unit at 0x8000 or above where
// they decide).

// Eight units below 0x800 packed into `out`; the bytes written.
inline size_t PackEightBelow800NEON(uint16x8_t a, uint8_t* out) {
  static constexpr uint16_t kUnitBits[8] = {1, 2, 4, 8, 16, 32, 64, 128};
  const uint16x8_t two = vcgtq_u16(a, vdupq_n_u16(0x7F));
  // Two bytes: C0 | a >> 6 (at most 0x1F there), then 80 | a & 3F.
  const uint16x8_t word2 =
      vorrq_u16(vorrq_u16(vdupq_n_u16(0x80C0), vshrq_n_u16(a, 6)), vshlq_n_u16(vandq_u16(a, vdupq_n_u16(0x3F)), 8));
  const uint16x8_t words = vbslq_u16(two, word2, a);
  const Packing& p = kTwoBytePackings[vaddvq_u16(vandq_u16(two, vld1q_u16(kUnitBits)))];
  // A shuffle lane of 0x80 reads beyond the vector, which gives 0.
  vst1q_u8(out, vqtbl1q_u8(vreinterpretq_u8_u16(words), vld1q_u8(p.shuffle.data())));
  return p.length;
}

// Four units as 32-bit lanes packed into `out`; the bytes written.
inline size_t PackFourNEON(uint32x4_t h, uint8_t* out) {
  static constexpr uint32_t kUnitBits[4] = {1, 2, 4, 8};
  static constexpr uint32_t kThreeBits[4] = {16, 32, 64, 128};
  const uint32x4_t two = vcgtq_u32(h, vdupq_n_u32(0x7F));
  const uint32x4_t three = vcgtq_u32(h, vdupq_n_u32(0x7FF));
  // Two bytes: C0 | h >> 6, 80 | h & 3F. Three: E0 | h >> 12, 80 | (h >> 6)
  // & 3F, 80 | h & 3F.
  const uint32x4_t word2 =
      vorrq_u32(vorrq_u32(vdupq_n_u32(0x80C0), vshrq_n_u32(h, 6)), vandq_u32(vshlq_n_u32(h, 8), vdupq_n_u32(0x3F00)));
  const uint32x4_t word3 = vorrq_u32(vorrq_u32(vdupq_n_u32(0x8080E0), vshrq_n_u32(h, 12)),
                                     vorrq_u32(vandq_u32(vshlq_n_u32(h, 2), vdupq_n_u32(0x3F00)),
                                               vandq_u32(vshlq_n_u32(h, 16), vdupq_n_u32(0x3F0000))));
  const uint32x4_t words = vbslq_u32(three, word3, vbslq_u32(two, word2, h));
  const unsigned index =
      vaddvq_u32(vorrq_u32(vandq_u32(two, vld1q_u32(kUnitBits)), vandq_u32(three, vld1q_u32(kThreeBits))));
  const Packing& p = kPackings[index];
  vst1q_u8(out, vqtbl1q_u8(vreinterpretq_u8_u32(words), vld1q_u8(p.shuffle.data())));
  return p.length;
}

Converted WriteNEON(const uint16_t* units, size_t count, uint8_t* out) {
  Converted at{0, 0};
  bool latin = true;
  while (at.read + 16 <= count) {
    const uint16x8_t a = vreinterpretq_u16_u8(vld1q_u8(reinterpret_cast<const uint8_t*>(units + at.read)));
    const uint16_t most = vmaxvq_u16(a);
    if (most < 0x80) {
      vst1_u8(out + at.written, vmovn_u16(a));
      at.read += 8;
      at.written += 8;
      continue;
    }
    if (vmaxvq_u16(vceqq_u16(vandq_u16(a, vdupq_n_u16(0xF800)), vdupq_n_u16(0xD800))) != 0) {
      const size_t limit = at.read + 8;
      at = ScalarSteps(units, count, limit, out, at);
      if (at.read < limit) return at;
      continue;
    }
    // As in the SSSE3 path: Latin text by packs of 16-bit lanes until eight
    // units that are not below U+0800.
    if (latin) {
      if (most < 0x800) {
        at.written += PackEightBelow800NEON(a, out + at.written);
        at.read += 8;
        continue;
      }
      latin = false;
    }
    at.written += PackFourNEON(vmovl_u16(vget_low_u16(a)), out + at.written);
    at.written += PackFourNEON(vmovl_high_u16(a), out + at.written);
    at.read += 8;
  }
  return ScalarSteps(units, count, count, out, at);
}

#endif  // ZQT_NEON

}  // namespace

Converted WriteUtf16AsUtf8(const uint16_t* units, size_t count, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  // A text shorter than an AVX-512 step's 40 units goes the AVX2 way.
  if (instruction_sets::AllowsX86Wide64(isa) && count >= 40) return WriteAvx512(units, count, out);
  if (instruction_sets::AllowsX86Wide32(isa)) return WriteAvx2(units, count, out);
  if (instruction_sets::AllowsX86Wide16(isa)) return WriteSsse3(units, count, out);
#endif
#if defined(ZQT_NEON)
  if (instruction_sets::AllowsNEON(isa)) return WriteNEON(units, count, out);
#endif
  return ScalarSteps(units, count, count, out, {0, 0});
}

}  // namespace runtime::conversions
