// Number texts: fixed notation with 99 fraction digits, trimmed and cut;
// exponent notation cut at 498 characters. Finite values are written by
// std::to_chars, which gives the C formatter's correctly rounded digits
// byte for byte, several times faster and whatever the process's LC_NUMERIC;
// infinities and NaN by the C formatter itself. The plain snprintf forms are
// the reference in the testing library.
#include "numeric/kernels/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace number_text {
namespace {

// StrZQT: fraction digits written, digits kept, and the length below which
// trimming stops ("0.0" keeps its zero).
constexpr int kFixedDigits = 99;
constexpr int kCountedDigits = 15;
constexpr size_t kShortestTrimmed = 3;
// ScientificStrZQT hands the formatter 499 bytes, so at most 498 characters.
constexpr size_t kScientificBytes = 499;
constexpr size_t kScientificChars = kScientificBytes - 1;

// A finite double is M * 2^E with M < 2^53 and E >= -1074. For E < 0 its
// exact decimal expansion has the significant digits of M * 5^-E, and
// 2^53 * 5^1074 < 10^767; for E >= 0 it is an integer below 10^309. So from
// 766 digits after the point on, exponent notation writes every digit exactly
// and pads with zeros; a larger precision only adds zeros, beyond the 498
// characters that are kept. The formatter is never asked for more: a
// precision near 2^31 makes it fail or write blanks.
constexpr int kMaxSignificantDigits = 767;
constexpr int32_t kExactPrecision = kMaxSignificantDigits;
// With this precision the mantissa alone fills the 498 kept characters, so
// no exponent is shown, as with any larger precision.
static_assert(kExactPrecision + 2 > static_cast<int32_t>(kScientificChars),
              "the clamped precision reaches past the kept characters");

// The precision the C formatter takes when none is given, as for a negative one.
constexpr int kDefaultPrecision = 6;
// Room for the longest exponent rendering written in full: a sign, a digit,
// the point, kExactPrecision digits and an exponent of at most five characters.
constexpr size_t kLongestScientific = 1 + 1 + 1 + kExactPrecision + 5;

// While the text is longer than 3 characters and ends in "00", drops the last
// character: one zero stays behind the last other digit ("1.50", "2.0").
size_t TrimZeros(char* text, size_t length) {
  while (length > kShortestTrimmed && text[length - 1] == '0' && text[length - 2] == '0') {
    text[--length] = '\0';
  }
  return length;
}

}  // namespace

size_t FixedText(double d, char (&text)[kTextBytes]) {
  size_t length;
  if (std::isfinite(d)) {
    // The longest such text (the largest doubles) has about 410 characters.
    const auto written = std::to_chars(text, text + sizeof text - 1, d, std::chars_format::fixed, kFixedDigits);
    *written.ptr = '\0';
    length = static_cast<size_t>(written.ptr - text);
  } else {
    length = static_cast<size_t>(std::snprintf(text, sizeof text, "%.*f", kFixedDigits, d));
  }
  length = TrimZeros(text, length);

  // Characters before the point that are not '0': a minus sign counts, zeros
  // inside the integer part do not (100.5 counts 1, -3.3 counts 2).
  size_t point = 0;
  int counted = 0;
  while (point < length && text[point] != '.') {
    if (text[point] != '0') ++counted;
    ++point;
  }
  if (point < length) {
    if (counted >= kCountedDigits) {
      // The point and the whole fraction go; integer zeros stay untrimmed.
      text[point] = '\0';
      length = point;
    } else {
      // Keep 15 - counted digits from the first non-zero fraction digit on.
      size_t first = point + 1;
      while (first < length && text[first] == '0') ++first;
      const size_t end = first + static_cast<size_t>(kCountedDigits - counted);
      if (end < length) {
        text[end] = '\0';
        length = end;
      }
      length = TrimZeros(text, length);
    }
  }
  // Infinities and NaN have no point and come out as written.
  return length;
}


size_t ScientificText(double d, int32_t digits, char (&text)[kTextBytes]) {
  // A negative precision given as an argument counts as none: six digits.
  const int precision = digits < 0 ? kDefaultPrecision : digits > kExactPrecision ? kExactPrecision : digits;
  if (!std::isfinite(d)) {
    std::snprintf(text, kScientificBytes, "%.*e", precision, d);
    return std::strlen(text);
  }
  // Renderings that fit the kept characters are written in place; longer
  // ones in full elsewhere, then cut.
  if (static_cast<size_t>(precision) + kLongestScientific - kExactPrecision <= kScientificChars) {
    const auto written = std::to_chars(text, text + kScientificChars, d, std::chars_format::scientific, precision);
    *written.ptr = '\0';
    return static_cast<size_t>(written.ptr - text);
  }
  char full[kLongestScientific];
  const auto written = std::to_chars(full, full + sizeof full, d, std::chars_format::scientific, precision);
  const size_t length = std::min<size_t>(static_cast<size_t>(written.ptr - full), kScientificChars);
  std::memcpy(text, full, length);
  text[length] = '\0';
  return length;
}

}  // namespace number_text
