// See hex.h.
#include "tests/support/reference/hex.h"

namespace reference {
namespace {

// Turns bytes into hex digits and back, and lays the digits out as a dump. Hexstring encodes its
// input first, pads the digits with filler, then cuts the padded text into L lines of linelen
// groups, each group hexlen digits wide.
const char* const khex = "0123456789ABCDEF";

int Value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::string EncodeHex(std::string_view in) {
  std::string out;
  for (unsigned char b : in) {
    out += khex[b / 16];
    out += khex[b % 16];
  }
  return out;
}

std::string DecodeHex(std::string_view digits) {
  std::string out;
  // Stopping at i + 1 < size keeps the second digit of each pair in range.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out += char(Value(digits[i]) * 16 + Value(digits[i + 1]));
  return out;
}

std::string Hexstring(std::string_view input, int32_t hexlen, int32_t linelen, std::string_view linestart,
                      std::string_view lineend, std::string_view spacer, std::string_view filler) {
  if (linelen <= 0 || hexlen <= 0) return "";
  const std::string H = EncodeHex(input);
  const std::string F = filler.empty() ? std::string("0") : std::string(filler);
  const int64_t g = int64_t(hexlen) * linelen;
  // Bounded first, so that the sizes below cannot overflow 64 bits.
  if (g > INT32_MAX) return "";
  // Rounds up to whole lines: 6 digits with g = 4 give (6 + 3) / 4 = 2 lines, and empty input
  // gives none.
  const int64_t L = (int64_t(H.size()) + g - 1) / g;
  const int64_t paddedSize = int64_t(H.size()) + int64_t(F.size()) * g;
  const int64_t outputSize =
      L * (int64_t(linestart.size()) + g + (linelen - 1) * int64_t(spacer.size()) + int64_t(lineend.size())) + 1;
  if (paddedSize > INT32_MAX || outputSize > INT32_MAX) return "";

  std::string P = H;
  // F has at least one character, so g copies always fill the last line, and substr never starts
  // past the end of P.
  for (int64_t i = 0; i < g; ++i) P += F;
  std::string text;
  for (int64_t j = 0; j < L; ++j) {
    text += linestart;
    for (int64_t k = 0; k < linelen; ++k) {
      text += P.substr(size_t(j * g + k * hexlen), size_t(hexlen));
      if (k < linelen - 1) text += spacer;
    }
    text += lineend;
  }
  // Without a zero byte find returns npos, and substr keeps the whole text.
  return text.substr(0, text.find('\0'));
}

}  // namespace reference
