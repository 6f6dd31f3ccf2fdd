// Hexadecimal digits read 16 or 32 bytes at a time (x86) or 16 (NEON):
// each byte's value as a digit and whether it is one, by the rule of
// hex::kValueOrNone. Shared by the hex and quoted-printable kernels,
// each inlined into the instruction set of the function that calls it.
#pragma once

#include "encodings/kernels/hex_digits.h"
#include "platform/instruction_sets.h"

#if defined(ZQT_X86)
#include <immintrin.h>

namespace hex {

// The value of each byte read as a digit (0 where it is none), and a mask of
// the bytes that are digits: c - '0' where that is at most 9, and
// (c | 0x20) - 'a' + 10 where that difference is at most 5 (only 'A'-'F' and
// 'a'-'f' fold onto 'a'-'f').
struct Digits16 {
  __m128i value;
  __m128i isDigit;
};
struct Digits32 {
  __m256i value;
  __m256i isDigit;
};

ZQT_TARGET_SSSE3 inline __attribute__((always_inline)) Digits16 ReadDigits(__m128i c) {
  const __m128i decimal = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i zero = _mm_setzero_si128();
  const __m128i isDecimal = _mm_cmpeq_epi8(_mm_subs_epu8(decimal, _mm_set1_epi8(9)), zero);
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_subs_epu8(letter, _mm_set1_epi8(5)), zero);
  return {
      _mm_or_si128(_mm_and_si128(decimal, isDecimal), _mm_and_si128(_mm_add_epi8(letter, _mm_set1_epi8(10)), isLetter)),
      _mm_or_si128(isDecimal, isLetter)};
}

ZQT_TARGET_AVX2 inline __attribute__((always_inline)) Digits32 ReadDigits32(__m256i c) {
  const __m256i decimal = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i isDecimal = _mm256_cmpeq_epi8(_mm256_subs_epu8(decimal, _mm256_set1_epi8(9)), zero);
  const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_subs_epu8(letter, _mm256_set1_epi8(5)), zero);
  return {_mm256_or_si256(_mm256_and_si256(decimal, isDecimal),
                          _mm256_and_si256(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), isLetter)),
          _mm256_or_si256(isDecimal, isLetter)};
}

}  // namespace hex

#endif

#if defined(ZQT_NEON)
#include <arm_neon.h>

namespace hex {

// Every digit lies in the 64 bytes from '0' (0x30 to 0x6F): a table of the
// values of those 64 bytes, looked up by c - '0', serves for all 256, since
// a byte below '0' wraps to an index of 0xD0 or more and one from 0x70 on
// gives 0x40 or more, and an index of 64 or more reads no entry.
struct DigitWindow {
  uint8x16x4_t values;
};

// The window of `table` (kValueOrZero or kValueOrNone).
inline DigitWindow LoadDigitWindow(const std::array<uint8_t, 256>& table) {
  const uint8_t* from = &table['0'];
  return {{{vld1q_u8(from), vld1q_u8(from + 16), vld1q_u8(from + 32), vld1q_u8(from + 48)}}};
}

// The value of each byte read as a digit, 0 where it is none, as
// kValueOrZero has them; `window` is kValueOrZero's. One subtraction and one
// lookup: an index beyond the window reads as 0.
inline __attribute__((always_inline)) uint8x16_t ValuesOrZero(uint8x16_t c, const DigitWindow& window) {
  return vqtbl4q_u8(window.values, vsubq_u8(c, vdupq_n_u8('0')));
}

// Digits16 of the x86 readers: each value (0 where none) and a mask of the
// bytes that are digits; `window` is kValueOrNone's, whose kNotADigit (0xFF)
// marks the bytes in the window that are no digits, and the lookup with
// kNotADigit as its default marks those outside it.
struct DigitsNEON {
  uint8x16_t value;
  uint8x16_t isDigit;
};

inline __attribute__((always_inline)) DigitsNEON ReadDigitsNEON(uint8x16_t c, const DigitWindow& window) {
  const uint8x16_t valueOrNone = vqtbx4q_u8(vdupq_n_u8(kNotADigit), window.values, vsubq_u8(c, vdupq_n_u8('0')));
  const uint8x16_t isDigit = vcltq_u8(valueOrNone, vdupq_n_u8(16));
  return {vandq_u8(valueOrNone, isDigit), isDigit};
}

}  // namespace hex

#endif
