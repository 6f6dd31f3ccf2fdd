// Bit masks of a short text's units without a table: the positions of the
// text that hold a unit, found by comparing the unit with every unit of the
// text at once in vector registers (AVX2). Nothing is built but the
// registers, and a lookup has no branch, so the similarity kernels
// (osa_distance.h, jaro_winkler.h) take these for a text that they match
// through one word of positions, instead of a keyed table (unit_index.h's
// KeyedMasks, the plain form, with the same Of()). x86 only (ZQT_X86).
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/kernels/unit_index.h"
#include "platform/instruction_sets.h"

#if defined(ZQT_X86)
#include <immintrin.h>
#endif

namespace similarity {

#if defined(ZQT_X86)

// The masks of a text of up to kUnits units (8, 16, 32 or 64). Every member
// is compiled for AVX2: a caller inlines them into a function compiled for
// it (ZQT_TARGET_AVX2, with gnu::flatten so that the template code between
// the two is inlined as well).
template <size_t kUnits>
class ComparedMasks {
 public:
  static_assert(kUnits == 8 || kUnits == 16 || kUnits == 32 || kUnits == 64, "8, 16, 32 or 64 units");
  static constexpr size_t kMostUnits = kUnits;

  // `text` holds 1 to kMostUnits units.
  ZQT_TARGET_AVX2 explicit ComparedMasks(UnitSpan text) {
    if constexpr (kUnits == 8) {
      units_[0] = Eight(text, 0);
    } else if constexpr (kUnits == 16) {
      units_[0] = Eight(text, 0);
      units_[1] = Eight(text, 8);
    } else {
      // The packs of Of() work within each 16-byte half of a register: of
      // the 32 bytes that they leave, the first 16 come from the low halves
      // of the four comparisons, the rest from the high halves. So register
      // k of a group of 32 units holds units 4k to 4k + 3 in its low half
      // and 16 + 4k to 16 + 4k + 3 in its high half, and byte i is unit i.
#pragma GCC unroll 2
      for (size_t h = 0; h < kUnits / 32; ++h) {
#pragma GCC unroll 4
        for (size_t k = 0; k < 4; ++k) {
          units_[4 * h + k] = _mm256_set_m128i(Four(text, 32 * h + 16 + 4 * k), Four(text, 32 * h + 4 * k));
        }
      }
    }
  }

  // The positions of the text that hold `unit`, bit i for unit i. Bits past
  // the text's length stand for units 0 (the registers' padding); callers
  // that look at positions of the text only never see them.
  ZQT_TARGET_AVX2 uint64_t Of(uint32_t unit) const {
    const __m256i u = _mm256_set1_epi32(static_cast<int>(unit));
    if constexpr (kUnits == 8) {
      return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(units_[0], u))));
    } else if constexpr (kUnits == 16) {
      const uint32_t low =
          static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(units_[0], u))));
      const uint32_t high =
          static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(units_[1], u))));
      return low | high << 8;
    } else {
      uint64_t mask = 0;
      for (size_t h = 0; h < kUnits / 32; ++h) {
        // All-ones or zero per unit, which the saturating packs keep down to
        // one byte per unit.
        const __m256i* group = units_ + 4 * h;
        const __m256i low = _mm256_packs_epi32(_mm256_cmpeq_epi32(group[0], u), _mm256_cmpeq_epi32(group[1], u));
        const __m256i high = _mm256_packs_epi32(_mm256_cmpeq_epi32(group[2], u), _mm256_cmpeq_epi32(group[3], u));
        mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(low, high)))} << (32 * h);
      }
      return mask;
    }
  }

 private:
  // Units `from` to `from` + 3 (Four) or + 7 (Eight) of `text`, zero past
  // its end. A masked load reads none of the units that it leaves out, so
  // nothing past the text is touched (and nothing is stored first, which a
  // load could not take its units from without waiting).
  ZQT_TARGET_AVX2 static __m128i Four(UnitSpan text, size_t from) {
    alignas(16) static constexpr int32_t kLanes[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
    const size_t start = from < text.size() ? from : text.size();
    const size_t left = text.size() - start < 4 ? text.size() - start : 4;
    const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 4 - left));
    return _mm_maskload_epi32(reinterpret_cast<const int*>(text.data() + start), lanes);
  }
  ZQT_TARGET_AVX2 static __m256i Eight(UnitSpan text, size_t from) {
    alignas(32) static constexpr int32_t kLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    const size_t start = from < text.size() ? from : text.size();
    const size_t left = text.size() - start < 8 ? text.size() - start : 8;
    const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLanes + 8 - left));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(text.data() + start), lanes);
  }

  __m256i units_[kUnits / 8];
};

#endif  // ZQT_X86

}  // namespace similarity
