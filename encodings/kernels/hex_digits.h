// Hexadecimal digits as the encoders write them and the decoders read them:
// the upper-case digit for each nibble and both digits of each byte, and the
// value of each byte as a digit.
// Shared by the URL, quoted-printable and hex kernels.
#pragma once

#include <array>
#include <cstdint>

namespace hex {

// Every digit written is upper case, the high nibble of a byte first.
inline constexpr char kUpper[] = "0123456789ABCDEF";

// The two digits of each byte, in writing order.
inline constexpr std::array<std::array<uint8_t, 2>, 256> kPairs = [] {
  std::array<std::array<uint8_t, 2>, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = {uint8_t(kUpper[b >> 4]), uint8_t(kUpper[b & 15])};
  return t;
}();
static_assert(kPairs[0x00][0] == '0' && kPairs[0x00][1] == '0' && kPairs[0x4A][0] == '4' && kPairs[0x4A][1] == 'A' &&
              kPairs[0xFF][0] == 'F' && kPairs[0xFF][1] == 'F');

// The value of a byte read as a digit: '0'-'9' 0 to 9, 'A'-'F' and 'a'-'f'
// 10 to 15, kNotADigit for every other byte.
inline constexpr uint8_t kNotADigit = 0xFF;
// Sixteen values a line, one line for each high digit.
// clang-format off
inline constexpr std::array<uint8_t, 256> kValueOrNone = [] {
  constexpr uint8_t X = kNotADigit;
  return std::array<uint8_t, 256>{
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x00 controls
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x10 controls
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x20 SPACE to '/'
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, X, X, X, X, X, X,  // 0x30 '0' to '9', ':' to '?'
      X, 10, 11, 12, 13, 14, 15, X, X, X, X, X, X, X, X, X,  // 0x40 '@', 'A' to 'F', 'G' to 'O'
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x50 'P' to '_'
      X, 10, 11, 12, 13, 14, 15, X, X, X, X, X, X, X, X, X,  // 0x60 '`', 'a' to 'f', 'g' to 'o'
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x70 'p' to DEL
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x80 to 0xFF: never digits
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0x90
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xA0
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xB0
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xC0
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xD0
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xE0
      X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X,  // 0xF0
  };
}();
// clang-format on

constexpr bool IsDigit(uint8_t b) { return kValueOrNone[b] != kNotADigit; }

// The same values with every non-digit read as 0, as the URL and hex decoders
// read them.
inline constexpr std::array<uint8_t, 256> kValueOrZero = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = IsDigit(uint8_t(b)) ? kValueOrNone[b] : 0;
  return t;
}();

static_assert(kValueOrNone['0'] == 0 && kValueOrNone['9'] == 9 && kValueOrNone['A'] == 10 && kValueOrNone['F'] == 15 &&
              kValueOrNone['a'] == 10 && kValueOrNone['f'] == 15);
static_assert(!IsDigit('/') && !IsDigit(':') && !IsDigit('@') && !IsDigit('G') && !IsDigit('`') && !IsDigit('g') &&
              !IsDigit(0xC1) && !IsDigit(0xE1));
static_assert([] {
  int digits = 0;
  for (int b = 0; b < 256; ++b) {
    if (IsDigit(uint8_t(b))) {
      ++digits;
      // Every digit reads back as the nibble it writes.
      if (kUpper[kValueOrNone[b]] != (b >= 'a' ? b - 'a' + 'A' : b)) return false;
    }
  }
  return digits == 22;
}());

}  // namespace hex
