// Number texts: fixed notation with 99 fraction digits, trimmed and cut;
// exponent notation cut at 498 characters. Finite values are written by
// std::to_chars, which gives the C formatter's correctly rounded digits
// byte for byte, several times faster and whatever the process's LC_NUMERIC;
// infinities and NaN by the C formatter itself. The plain snprintf forms are
// the reference in the testing library.
#include "numeric/kernels/number_text.h"

#include <algorithm>
#include <array>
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

// ---- Exponent notation by scaling in doubles --------------------------------------------
//
// For up to 17 significant digits, d times 10^k (k such that the product has
// precision + 1 digits before the point, within the powers of ten that
// doubles hold exactly) is rounded to an integer. A product (k >= 0) is
// taken exactly, as a rounded double and its error; its rounding is then
// exact, and an exact tie is left to std::to_chars. A quotient (k < 0) is one
// rounded division, for up to 15 digits only: below 2^50 its integer part is
// exact and its fraction off by at most half an ulp, so a fraction within a
// whole ulp of one half is left to std::to_chars too.

// 10^0 to 10^(N - 1) as T.
template <typename T, size_t N>
constexpr std::array<T, N> PowersOfTen() {
  std::array<T, N> powers{};
  T power = 1;
  for (T& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}

constexpr int kMostExactPower = 22;
constexpr auto kExactPowers = PowersOfTen<double, kMostExactPower + 1>();
static_assert(kExactPowers[kMostExactPower] == 1e22, "10^22 is the largest power of ten a double holds exactly");

// The most digits after the point written by scaling: a product below 10^17
// (and its error) fits 64 bits; a quotient below 10^15 < 2^50.
constexpr int kMostScaledPrecision = 16;
constexpr int kMostDividedPrecision = 14;
constexpr auto kIntegerPowers = PowersOfTen<uint64_t, kMostScaledPrecision + 2>();

// a * b as high + low exactly (high the rounded product), for a product and
// an error that neither overflow nor underflow.
struct ExactProduct {
  double high;
  double low;
};
ExactProduct Multiply(double a, double b) {
  const double high = a * b;
#ifdef FP_FAST_FMA
  return {high, std::fma(a, b, -high)};
#else
  // Veltkamp's split into halves of 26 bits, and Dekker's product.
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a;
  const double aHigh = ca - (ca - a);
  const double aLow = a - aHigh;
  const double cb = kSplitter * b;
  const double bHigh = cb - (cb - b);
  const double bLow = b - bHigh;
  return {high, ((aHigh * bHigh - high) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
#endif
}

// high + low (|low| at most half an ulp of high, high from 1 to 2^57)
// rounded to the nearest integer, in `rounded`; false for an exact tie.
// Without a branch on the size of high: below 2^52, |low| <= 1/4 and only
// the fraction of high with low can pass one half; from 2^52 on, high is an
// integer and |low| <= 8. The thresholds are differences that doubles hold
// exactly (the fraction is a multiple of 2^-52).
bool RoundExactly(ExactProduct product, uint64_t& rounded) {
  const int64_t whole = static_cast<int64_t>(product.high);
  const double fraction = product.high - static_cast<double>(whole);
  const int64_t steps = static_cast<int64_t>(product.low);
  const double rest = product.low - static_cast<double>(steps);
  const double up = 0.5 - fraction;
  const double down = -0.5 - fraction;
  if (rest == up || rest == down) return false;
  rounded = static_cast<uint64_t>(whole + steps + (rest > up) - (rest < down));
  return true;
}

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The decimal digits of `value` (below 10^count), exactly `count` of them
// with leading zeros, written backwards from `end`, two by two.
inline void WritePairs(uint32_t value, int count, char* end) {
  for (; count >= 2; count -= 2, value /= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + value);
}

// The eight decimal digits of `value` (below 10^8) from `text` on, as four
// pairs that do not wait for one another.
inline void WriteEight(uint32_t value, char* text) {
  constexpr uint32_t kFourDigits = 10000;
  const uint32_t high = value / kFourDigits;
  const uint32_t low = value % kFourDigits;
  std::memcpy(text, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(text + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(text + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(text + 6, &kDigitPairs[2 * (low % 100)], 2);
}

// The same as WritePairs for a value below 10^count, count up to 17: the
// last eight digits apart from the rest.
inline void WriteDigits(uint64_t value, int count, char* end) {
  constexpr uint64_t kEightDigits = 100000000;
  if (count > 8) {
    WriteEight(static_cast<uint32_t>(value % kEightDigits), end - 8);
    WritePairs(static_cast<uint32_t>(value / kEightDigits), count - 8, end - 8);
  } else {
    WritePairs(static_cast<uint32_t>(value), count, end);
  }
}

// The exponent text of finite, nonzero d with `precision` digits after the
// point (0 to kMostScaledPrecision), as the C formatter writes it; 0 when
// scaling cannot decide it (subnormals, exponents far from 0, fractions near
// one half), with nothing written.
size_t ScaledScientific(double d, int precision, char* text) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  if (biased == 0 || precision > kMostScaledPrecision) return 0;
  const double x = std::fabs(d);
  // floor(binary exponent * log10(2)), off by one at most.
  const int binary = biased - 1023;
  int exponent = binary >= 0 ? binary * 1233 >> 12 : -((-binary * 1233 + 4095) >> 12);
  const double bottom = kExactPowers[precision];
  const double top = kExactPowers[precision + 1];
  uint64_t digits = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = precision - exponent;
    if (k > kMostExactPower || k < -kMostExactPower || attempt == 3) return 0;
    if (k >= 0) {
      // The exact product against 10^precision and 10^(precision + 1).
      const ExactProduct scaled = Multiply(x, kExactPowers[k]);
      if (scaled.high > top || (scaled.high == top && scaled.low >= 0)) {
        ++exponent;
      } else if (scaled.high < bottom || (scaled.high == bottom && scaled.low < 0)) {
        --exponent;
      } else {
        if (!RoundExactly(scaled, digits)) return 0;
        break;
      }
    } else {
      if (precision > kMostDividedPrecision) return 0;
      // A quotient on the wrong side of a power of ten by less than an ulp
      // rounds to that power either way.
      const double scaled = x / kExactPowers[-k];
      if (scaled >= top) {
        ++exponent;
      } else if (scaled < bottom) {
        --exponent;
      } else {
        digits = static_cast<uint64_t>(scaled);
        const double fraction = scaled - static_cast<double>(digits);
        // An ulp of the quotient is at most scaled * 2^-52.
        if (std::fabs(fraction - 0.5) <= scaled * 0x1p-52) return 0;
        digits += fraction > 0.5;
        break;
      }
    }
  }
  if (digits == kIntegerPowers[precision + 1]) {
    digits = kIntegerPowers[precision];
    ++exponent;
  }

  // The digits go one place right of where they belong, then the first
  // moves left over the point (no division by a power of ten unknown here).
  char* out = text + (bits >> 63);
  text[0] = '-';
  WriteDigits(digits, precision + 1, out + precision + 2);
  out[0] = out[1];
  out[1] = '.';
  out += precision > 0 ? precision + 2 : 1;
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  // |exponent| <= kMostExactPower + precision + 1 (after a carry): two digits.
  static_assert(kMostExactPower + kMostScaledPrecision + 1 < 100, "exponents of two digits");
  const int magnitude = exponent < 0 ? -exponent : exponent;
  std::memcpy(out, &kDigitPairs[2 * static_cast<size_t>(magnitude)], 2);
  out += 2;
  *out = '\0';
  return static_cast<size_t>(out - text);
}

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
  if (const size_t length = ScaledScientific(d, precision, text)) return length;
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
