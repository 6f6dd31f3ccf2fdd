// See url.h.
#include "tests/support/reference/url.h"

namespace reference {
namespace {

// Encoding looks up each byte below 128 in a table built per call and writes higher bytes as a
// percent sign and two uppercase hex digits. Decoding turns each percent sign and the two
// positions after it into one byte, without rejecting malformed escapes. The low bits of options
// decide how space and plus are treated.
const char* const khex = "0123456789ABCDEF";

bool WrittenAsItself(int b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '!' || b == '*' ||
         b == '-' || b == '.' || b == '_' || b == '@';
}

// A missing or non-hex digit counts as 0, so "%4" at the end decodes to 0x40 and "%G1" to 0x01.
int DigitValue(int position, std::string_view in) {
  if (position >= int(in.size())) return 0;
  const char c = in[position];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

std::string EncodeURL(std::string_view in, int32_t options) {
  std::string escapechars[128];
  for (int b = 0; b < 128; ++b) {
    if (WrittenAsItself(b)) {
      escapechars[b] = std::string(1, char(b));
    } else {
      escapechars[b] = std::string("%") + khex[b / 16] + khex[b % 16];
    }
  }
  // Modes 0 and 3 encode alike, but DecodeURL tests only bit 0, so it reads a plus as a space
  // under 3 and keeps it under 0.
  switch (options & 3) {
    case 0:
      escapechars[' '] = "%20";
      escapechars['+'] = "+";
      break;
    case 1:
      escapechars[' '] = "+";
      escapechars['+'] = "%2B";
      break;
    case 2:
      escapechars[' '] = "%20";
      escapechars['+'] = "%2B";
      break;
    case 3:
      escapechars[' '] = "%20";
      escapechars['+'] = "+";
      break;
  }
  std::string out;
  for (unsigned char b : in) {
    if (b >= 128) {
      out += '%';
      out += khex[b / 16];
      out += khex[b % 16];
    } else {
      out += escapechars[b];
    }
  }
  return out;
}

std::string DecodeURL(std::string_view in, int32_t options) {
  std::string out;
  int position = 0;
  while (position < int(in.size())) {
    const char c = in[position];
    if (c == '%') {
      out += char(DigitValue(position + 1, in) * 16 + DigitValue(position + 2, in));
      // This may step past the end after a cut-off escape; the loop condition then stops the walk.
      position += 3;
    } else if (c == '+' && (options & 1)) {
      out += ' ';
      position += 1;
    } else {
      out += c;
      position += 1;
    }
  }
  return out;
}

}  // namespace reference
