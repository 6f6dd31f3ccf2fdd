// Tests of number formatting: StrZQT's trimming, counting and truncating cut
// over a table of worked results, and ScientificStrZQT's 498-character limit,
// its negative and enormous digit counts, checked against the C formatter's
// own rendering at full length.
#include "numeric/number_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tests/support/plugin_test.h"

namespace {

using test::Result;

class NumberFormat : public test::PluginTest {};

struct StrRow {
  double d;
  const char* text;
};

constexpr std::array<StrRow, 16> kWorkedResults = {{
    {0.0, "0.0"},
    {2.0, "2.0"},
    {1.5, "1.50"},  // one zero stays behind the last other digit
    {0.1, "0.10"},
    {0.25, "0.250"},
    {123.456, "123.4560"},
    {1.0 / 3.0, "0.333333333333333"},
    {3.3, "3.29999999999999"},   // cut, never rounded
    {-3.3, "-3.2999999999999"},  // the minus sign counts
    {100.5, "100.50"},           // zeros before the point do not
    {1000000.1, "1000000.099999999976716"},
    {123456789012345.6, "123456789012345.5"},
    {111111111111111.0, "111111111111111"},  // 15 counted: the point goes
    {1e20, "100000000000000000000.0"},
    {1e-5, "0.000010"},  // leading fraction zeros are passed over
    {1e-100, "0.0"},
}};

constexpr std::array<StrRow, 11> kEdgeResults = {{
    {-0.0, "-0.0"},
    {-1e-100, "-0.0"},
    {4.9e-100, "0.0"},  // below half the last of 99 digits
    {DBL_TRUE_MIN, "0.0"},
    {123456789012345600.0, "123456789012345600"},  // integer zeros are never trimmed
    {0.1 + 0.2, "0.30"},                           // the cut leaves zeros: trimmed again
    {99999999999999.98, "99999999999999.9"},
    {1e15 + 0.3, "1000000000000000.250"},  // 1 counted digit before the point
    {0.000123456789012345678, "0.000123456789012345"},
    {1.50006103515625, "1.50006103515625"},  // the cut takes only the zero left by trimming
    // The last of the 99 digits is the first non-zero one.
    {6e-100, "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"},
}};

TEST_F(NumberFormat, StrZQTGivesTheWorkedResults) {
  for (std::span<const StrRow> table :
       {std::span<const StrRow>(kWorkedResults), std::span<const StrRow>(kEdgeResults)}) {
    for (const StrRow& r : table) {
      EXPECT_EQ(test::Take(StrZQT(r.d)), Result::Ascii(r.text)) << std::hexfloat << "d = " << r.d;
    }
  }
}

TEST_F(NumberFormat, StrZQTWritesTheWholeIntegerPartOfLargeValues) {
  // Far more than 15 counted digits: the point goes, every digit stays.
  char integer[400];
  std::snprintf(integer, sizeof integer, "%.0f", DBL_MAX);
  EXPECT_EQ(test::Take(StrZQT(DBL_MAX)), Result::Ascii(integer));
  EXPECT_EQ(test::Take(StrZQT(-DBL_MAX)), Result::Ascii(std::string("-") + integer));
}

TEST_F(NumberFormat, StrZQTWritesInfinitiesAndNaNAsTheFormatterDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double d : {inf, -inf, nan}) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "%f", d);
    EXPECT_EQ(test::Take(StrZQT(d)), Result::Ascii(expected));
  }
}

// ---- ScientificStrZQT ------------------------------------------------------------------

constexpr size_t kKeptChars = 498;

// The C formatter's rendering at full length, first 498 characters; only for
// precisions that it handles (up to some thousands).
std::string FullRendering(double d, int precision) {
  std::string text(static_cast<size_t>(precision) + 32, '\0');
  const int n = std::snprintf(text.data(), text.size(), "%.*e", precision, d);
  text.resize(static_cast<size_t>(n));
  return text.substr(0, kKeptChars);
}

struct ScientificRow {
  double d;
  int32_t digits;
  std::string text;
};

TEST_F(NumberFormat, ScientificStrZQTGivesTheWorkedResults) {
  const ScientificRow rows[] = {
      {1234.5, 2, "1.23e+03"},
      {1.5, 3, "1.500e+00"},
      {1.5, 0, "2e+00"},  // no point
      {-0.000123, 2, "-1.23e-04"},
      {1e300, 1, "1.0e+300"},
      {0.0, 2, "0.00e+00"},
      // digits + 6 characters: 492 is the last complete rendering.
      {1.5, 492, "1.5" + std::string(491, '0') + "e+00"},
      {1.5, 493, "1.5" + std::string(492, '0') + "e+0"},
      {1.5, 600, "1.5" + std::string(495, '0')},
      // A negative count is no count: six digits.
      {1.5, -1, "1.500000e+00"},
      {1.5, INT32_MIN, "1.500000e+00"},
      {std::numeric_limits<double>::infinity(), 5, "inf"},
  };
  for (const ScientificRow& r : rows) {
    EXPECT_EQ(test::Take(ScientificStrZQT(r.d, r.digits)), Result::Ascii(r.text))
        << "d = " << r.d << ", digits " << r.digits;
  }
}

TEST_F(NumberFormat, ScientificStrZQTGivesTheFullRenderingsStartForEveryDigitCount) {
  // Random bit patterns (subnormals and both extremes among them), and the
  // doubles with the longest exact expansions: 767 significant digits.
  std::mt19937_64 rng(0x5C1E);
  std::vector<double> values = {
      DBL_TRUE_MIN, DBL_MIN, DBL_MAX, std::nextafter(DBL_MIN, 0.0), -std::nextafter(DBL_MIN * 2, 0.0),
      1.5,          -0.0,    1e-300};
  for (int i = 0; i < 300; ++i) {
    uint64_t bits = rng();
    if (i % 3 == 0) bits &= 0x800FFFFFFFFFFFFFull | (rng() % 64) << 52;  // tiny: long expansions
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  // 766 digits after the point already write every significant digit.
  constexpr std::array<int32_t, 6> kDigits = {766, 767, 1000, 5000, 1 << 20, INT32_MAX};
  for (double d : values) {
    const std::string full = FullRendering(d, 6000);
    for (int32_t digits : kDigits) {
      const Result r = test::Take(ScientificStrZQT(d, digits));
      ASSERT_EQ(r, Result::Ascii(full)) << std::hexfloat << d << " digits " << digits;
    }
  }
}

TEST_F(NumberFormat, ScientificStrZQTRoundsOnlyWhereTheRenderingItselfIs) {
  // Rounded at 498 digits the expansion of this value carries into the kept
  // characters; its full rendering ends ...88692470 there instead.
  const double d = 0x1.9721c0597ebc1p-801;
  const std::string rounded = FullRendering(d, 498);
  const std::string exact = FullRendering(d, 6000);
  ASSERT_NE(rounded, exact);
  EXPECT_EQ(exact.substr(kKeptChars - 8), "88692470");
  EXPECT_EQ(test::Take(ScientificStrZQT(d, 498)), Result::Ascii(rounded));
  EXPECT_EQ(test::Take(ScientificStrZQT(d, INT32_MAX)), Result::Ascii(exact));
}

TEST_F(NumberFormat, ScientificStrZQTMatchesTheFormatterForOrdinaryDigitCounts) {
  std::mt19937_64 rng(0xD161);
  for (int i = 0; i < 2000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    const int32_t digits = static_cast<int32_t>(rng() % 520);
    ASSERT_EQ(test::Take(ScientificStrZQT(d, digits)), Result::Ascii(FullRendering(d, digits)))
        << std::hexfloat << d << " digits " << digits;
  }
}

}  // namespace
