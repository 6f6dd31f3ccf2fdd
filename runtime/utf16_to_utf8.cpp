// UTF-16 to UTF-8 outside the surrogates: one unit at a time (the reference
// and the fallback), and with AVX2, chosen at run time, eight units a step.
#include "runtime/utf16_to_utf8.h"

#include <array>
#include <cstring>

#include "platform/instruction_sets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZQT_UTF8_X86 1
#endif

namespace runtime::conversions {

BmpRun WriteBmpAsUtf8Scalar(const uint16_t* units, size_t count, uint8_t* out) {
  size_t read = 0;
  size_t written = 0;
  for (; read < count; ++read) {
    uint16_t unit;
    std::memcpy(&unit, units + read, sizeof unit);
    const uint32_t u = unit;
    if (u - 0xD800 < 0x800) break;
    // All three bytes are stored, without a branch on the length, and the
    // next character overwrites those beyond it: the room holds three.
    const bool two = u >= 0x80, three = u >= 0x800;
    out[written] = static_cast<uint8_t>(three ? 0xE0 | (u >> 12) : two ? 0xC0 | (u >> 6) : u);
    out[written + 1] = static_cast<uint8_t>(0x80 | ((three ? u >> 6 : u) & 0x3F));
    out[written + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    written += 1 + two + three;
  }
  return {read, written};
}

#if defined(ZQT_UTF8_X86)
namespace {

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
static_assert(kPackings[0x11].length == 6 && kPackings[0x11].shuffle[2] == 2 &&
              kPackings[0x11].shuffle[3] == 4);

template <typename T, size_t N>
constexpr std::array<T, N> Splat(T value) {
  std::array<T, N> a{};
  for (T& x : a) x = value;
  return a;
}

struct Constants {
  alignas(16) std::array<uint16_t, 8> asciiMask = Splat<uint16_t, 8>(0xFF80);
  alignas(16) std::array<uint16_t, 8> surrogateBase = Splat<uint16_t, 8>(0xD800);
  alignas(16) std::array<uint16_t, 8> surrogateSpan = Splat<uint16_t, 8>(0x07FF);
  alignas(32) std::array<uint32_t, 8> below80 = Splat<uint32_t, 8>(0x7F);
  alignas(32) std::array<uint32_t, 8> below800 = Splat<uint32_t, 8>(0x7FF);
  alignas(32) std::array<uint32_t, 8> byte1 = Splat<uint32_t, 8>(0x3F00);
  alignas(32) std::array<uint32_t, 8> byte2 = Splat<uint32_t, 8>(0x3F0000);
  alignas(32) std::array<uint32_t, 8> lead2 = Splat<uint32_t, 8>(0x80C0);    // C0 | hi, then 80 | lo
  alignas(32) std::array<uint32_t, 8> lead3 = Splat<uint32_t, 8>(0x8080E0);  // E0 | hi, 80 | mid, 80 | lo
};
constexpr Constants kConstants{};

__attribute__((target("avx2"))) inline __m128i Load(const std::array<uint16_t, 8>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}
__attribute__((target("avx2"))) inline __m256i Load(const std::array<uint32_t, 8>& a) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(a.data()));
}

// Eight units a step while at least sixteen remain: the two 16-byte stores
// of a step reach at most 28 bytes past `written`, which is at most 3 x read,
// inside the room of 3 x count bytes. Eight ASCII units go as one 8-byte
// store.
__attribute__((target("avx2"))) BmpRun WriteBmpAvx2(const uint16_t* units, size_t count, uint8_t* out) {
  size_t read = 0;
  size_t written = 0;
  // The constants are read from memory inside the loop, as operands of the
  // instructions that use them, rather than made again in registers.
  const Constants& k = kConstants;
  while (read + 16 <= count) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + read));
    if (_mm_testz_si128(a, Load(k.asciiMask))) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + written), _mm_packus_epi16(a, a));
      read += 8;
      written += 8;
      continue;
    }
    // A surrogate among the eight ends the run; the scalar path stops at it.
    const __m128i offset = _mm_sub_epi16(a, Load(k.surrogateBase));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_min_epu16(offset, Load(k.surrogateSpan)), offset)) != 0) break;
    const __m256i u = _mm256_cvtepu16_epi32(a);
    const __m256i two = _mm256_cmpgt_epi32(u, Load(k.below80));
    const __m256i three = _mm256_cmpgt_epi32(u, Load(k.below800));
    // Two bytes: C0 | u >> 6 (u >> 6 is at most 0x1F there), 80 | u & 3F.
    const __m256i word2 = _mm256_or_si256(_mm256_or_si256(Load(k.lead2), _mm256_srli_epi32(u, 6)),
                                          _mm256_and_si256(_mm256_slli_epi32(u, 8), Load(k.byte1)));
    // Three: E0 | u >> 12, 80 | (u >> 6) & 3F, 80 | u & 3F.
    const __m256i word3 = _mm256_or_si256(
        _mm256_or_si256(Load(k.lead3), _mm256_srli_epi32(u, 12)),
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
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm256_castsi256_si128(packed));
    written += first.length;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written), _mm256_extracti128_si256(packed, 1));
    written += second.length;
    read += 8;
  }
  const BmpRun rest = WriteBmpAsUtf8Scalar(units + read, count - read, out + written);
  return {read + rest.read, written + rest.written};
}

}  // namespace
#endif

BmpRun WriteBmpAsUtf8(const uint16_t* units, size_t count, uint8_t* out) {
#if defined(ZQT_UTF8_X86)
  if (instruction_sets::Supports(instruction_sets::Isa::kAVX2)) return WriteBmpAvx2(units, count, out);
#endif
  return WriteBmpAsUtf8Scalar(units, count, out);
}

}  // namespace runtime::conversions
