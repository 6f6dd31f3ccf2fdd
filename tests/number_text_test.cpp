// Number texts: std::to_chars gives byte for byte the C formatter's text
// (the reference writes it with snprintf) over the whole range of doubles,
// every binary exponent, both zeros, subnormals and exact ties; and the texts
// do not depend on the process's LC_NUMERIC.
#include "numeric/kernels/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/reference/number_text.h"

namespace {

std::string Fixed(double d) {
  char text[number_text::kTextBytes];
  const size_t length = number_text::FixedText(d, text);
  EXPECT_EQ(std::strlen(text), length);
  return std::string(text, length);
}

std::string Scientific(double d, int32_t digits) {
  char text[number_text::kTextBytes];
  const size_t length = number_text::ScientificText(d, digits, text);
  EXPECT_EQ(std::strlen(text), length);
  return std::string(text, length);
}

double FromBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Doubles from every binary exponent with random mantissas and both signs,
// the zeros, subnormals and the extremes, and exact ties: odd multiples of
// 2^-100 have exactly 100 fraction digits, the last a 5, so that 99 digits
// round half to even; integers ending in 5 do the same for exponent notation.
std::vector<double> Values() {
  std::mt19937_64 rng(0x70C4A25);
  std::vector<double> values = {0.0, -0.0, DBL_TRUE_MIN, -DBL_TRUE_MIN, DBL_MIN, DBL_MAX, -DBL_MAX,         0.5,
                                1.5, 2.5,  1e-5,         1e20,          0.1,     1.0 / 3, 123456789012345.6};
  for (uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (int i = 0; i < 6; ++i) {
      const uint64_t mantissa = rng() & 0xFFFFFFFFFFFFFull;
      values.push_back(FromBits((uint64_t{rng() & 1} << 63) | exponent << 52 | mantissa));
    }
  }
  for (int i = 0; i < 2000; ++i) {
    values.push_back(std::ldexp(static_cast<double>(rng() | 1) / 2048, -89) * ((rng() & 1) ? 1 : -1));
    values.push_back(static_cast<double>((rng() % 100000000000000ull) * 10 + 5));
  }
  return values;
}

TEST(FixedText, IsTheFormattersTextOverTheWholeRange) {
  for (double d : Values()) {
    ASSERT_EQ(Fixed(d), reference::FixedText(d)) << std::hexfloat << d;
  }
}

// Fixed texts of everyday values, below 2^53 in size and down to 10^-14,
// where the digits come from the double's binary digits: an integer part
// of 0 to 16 digits (with and without zeros inside) beside fractions next to
// every power of ten, where the count of the fraction's leading zeros turns
// over; fractions of few binary digits, whose kept digits end in zeros of
// every number; random decimals of 1 to 17 digits with their neighbours;
// and the edges: 2^53, counted digits of 14 to 16, the smallest fractions.
TEST(FixedText, IsTheFormattersTextForEverydayValuesAndTheirEdges) {
  std::mt19937_64 rng(0xF1CED);
  std::vector<double> values;
  const double kIntegers[] = {0,
                              1,
                              7,
                              10,
                              99,
                              100,
                              305,
                              1000,
                              99999,
                              1000000,
                              10000001,
                              123456789,
                              9007199254740991.0 / 2,
                              100000000000000,
                              123456789012345,
                              999999999999999,
                              1000000000000000,
                              4503599627370495,
                              4503599627370496};
  for (double integer : kIntegers) {
    for (int exponent = 1; exponent <= 14; ++exponent) {
      const double power = std::pow(10.0, -exponent);
      // Fractions next to 10^-exponent and to 1 - 10^-exponent.
      for (double fraction : {power, 1 - power, 9 * power, 2 * power}) {
        double d = integer + fraction;
        for (int step = 0; step < 4; ++step) d = std::nextafter(d, 0.0);
        for (int step = 0; step < 9; ++step, d = std::nextafter(d, 1e300)) values.push_back(d);
      }
    }
    // Fractions of 1 to 20 binary digits: kept digits that end in zeros.
    for (int bitsAfterPoint = 1; bitsAfterPoint <= 20; ++bitsAfterPoint) {
      const double unit = std::ldexp(1.0, -bitsAfterPoint);
      for (int i = 0; i < 4; ++i)
        values.push_back(integer + unit * static_cast<double>((rng() % (1u << bitsAfterPoint)) | 1));
    }
  }
  // Random decimals: 1 to 17 digits at a decimal exponent from -14 to 16.
  for (int i = 0; i < 30000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 17);
    std::string mantissa = std::to_string(1 + rng() % 9);
    for (int j = 1; j < digits; ++j) mantissa += static_cast<char>('0' + rng() % 10);
    const std::string text = mantissa + "e" + std::to_string(static_cast<int>(rng() % 31) - 14 - digits + 1);
    double d = std::strtod(text.c_str(), nullptr);
    if (rng() % 2) d = std::nextafter(d, rng() % 2 ? 0.0 : 1e300);
    values.push_back(d);
  }
  // Around 2^53, and the smallest fractions that still have 99 exact digits.
  for (double edge : {0x1p53, 0x1p52, std::ldexp(1.0, -47), std::ldexp(1.0, -46), 1e-13, 1e-12}) {
    double d = edge;
    for (int step = 0; step < 20; ++step) d = std::nextafter(d, 0.0);
    for (int step = 0; step < 40; ++step, d = std::nextafter(d, 1e300)) values.push_back(d);
  }
  for (double d : values) {
    for (double signed_ : {d, -d}) ASSERT_EQ(Fixed(signed_), reference::FixedText(signed_)) << std::hexfloat << signed_;
  }
}

TEST(ScientificText, IsTheFormattersTextOverTheWholeRange) {
  std::mt19937 rng(0x5C1);
  const int32_t kDigits[] = {0, 1, 2, 3, 6, 15, 16, 17, 20, 40, 100, 300, 492, 493, 498, 766, 767, 5000};
  for (double d : Values()) {
    const int32_t digits = rng() % 2 ? kDigits[rng() % std::size(kDigits)] : static_cast<int32_t>(rng() % 40);
    ASSERT_EQ(Scientific(d, digits), reference::ScientificText(d, digits)) << std::hexfloat << d << " " << digits;
  }
}

// Exponent notation of up to 17 digits for doubles of everyday magnitudes,
// where the digits come from scaling in doubles: the doubles nearest to
// each rounding boundary (a decimal of precision + 2 digits ending in 5) and
// a few ulps either side, boundaries that carry into the next power of ten
// (9.95, 99.5), and random doubles of every binary exponent in that range.
TEST(ScientificText, IsTheFormattersTextAroundEveryRoundingBoundary) {
  std::mt19937_64 rng(0xB0DE);
  for (int32_t digits = 0; digits <= 17; ++digits) {
    for (int iteration = 0; iteration < 3000; ++iteration) {
      // A random decimal of digits + 2 digits whose last is 5, or all nines
      // but a final 5, at an exponent from -40 to 40.
      std::string mantissa(1, static_cast<char>('1' + rng() % 9));
      const bool carries = iteration % 10 == 0;
      if (carries) mantissa[0] = '9';
      mantissa += '.';
      for (int32_t i = 0; i < digits; ++i) mantissa += carries ? '9' : static_cast<char>('0' + rng() % 10);
      mantissa += '5';
      const std::string text = mantissa + "e" + std::to_string(static_cast<int>(rng() % 81) - 40);
      double d = std::strtod(text.c_str(), nullptr) * ((rng() & 1) ? 1 : -1);
      for (int step = 0; step < 3; ++step) d = std::nextafter(d, 0.0);
      for (int step = 0; step < 7; ++step, d = std::nextafter(d, d * 2)) {
        ASSERT_EQ(Scientific(d, digits), reference::ScientificText(d, digits)) << text << " " << digits;
      }
    }
    for (int exponent = -140; exponent <= 140; ++exponent) {
      const double d = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent);
      ASSERT_EQ(Scientific(d, digits), reference::ScientificText(d, digits)) << std::hexfloat << d << " " << digits;
    }
  }
}

TEST(NumberTexts, WriteInfinitiesAndNaNAsTheFormatterDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double d : {inf, -inf, nan, -nan}) {
    EXPECT_EQ(Fixed(d), reference::FixedText(d));
    EXPECT_EQ(Scientific(d, 3), reference::ScientificText(d, 3));
  }
}

// A locale whose decimal point is a comma, made with localedef in a folder of
// the test's own; nothing when the machine cannot make one.
bool UseCommaLocale() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zqt_number_text_locale";
  const std::string name = "de_DE.UTF-8";
  if (!std::filesystem::exists(dir / name)) {
    std::filesystem::create_directories(dir);
    const std::string command = "localedef -i de_DE -f UTF-8 " + (dir / name).string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(dir / name)) return false;
  }
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, name.c_str()) != nullptr;
}

TEST(NumberTexts, DoNotDependOnTheDecimalPointOfTheLocale) {
  if (!UseCommaLocale()) GTEST_SKIP() << "no locale with a comma as decimal point could be made";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(Fixed(3.3), "3.29999999999999");
  EXPECT_EQ(Fixed(1.5), "1.50");
  EXPECT_EQ(Scientific(1234.5, 2), "1.23e+03");
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}

}  // namespace
