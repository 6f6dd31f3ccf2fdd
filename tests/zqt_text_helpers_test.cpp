// The runner's shared text conversions: hex digits both ways, ASCII case
// folding, decimal and named numbers, the shortest double form, encoding tags.
#include "tools/zqt/text_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>

#include "host/host_abi.h"

namespace zqt {
namespace {

TEST(Hex, RoundTripsEveryByteInEitherCase) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::string digits = Hex(bytes);
  // Two digits a byte make 512, and the last four bytes, FC to FF, start at digit 252 * 2 = 504.
  ASSERT_EQ(digits.size(), 512u);
  EXPECT_EQ(digits.substr(0, 8), "00010203");
  EXPECT_EQ(digits.substr(504), "FCFDFEFF");
  std::string lower = digits;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& d : {digits, lower}) {
    size_t bad = 0;
    EXPECT_EQ(DecodeHex(d, &bad), bytes);
  }
  std::string appended = "x";
  // The digits go after what the string already holds, here the "x".
  AppendHex(appended, "a\xFF");
  EXPECT_EQ(appended, "x61FF");
}

TEST(DecodeHex, GivesTheOffsetOfAnOddCountOrOfTheFirstNonDigit) {
  struct Case {
    const char* digits;
    size_t badOffset;
  };
  // An odd count is reported before the digits are looked at, with the length as its offset: "G"
  // gives 1, not 0. With an even count the offset is that of the first character that is no digit,
  // so "G1" gives 0 and "414g" gives 3.
  constexpr Case kCases[] = {{"ABC", 3}, {"G", 1}, {"4G", 1}, {"G1", 0}, {"41 2", 2}, {"414g", 3}};
  for (const Case& c : kCases) {
    // No case expects 99, so an offset that was never written shows up as a failure.
    size_t bad = 99;
    EXPECT_EQ(DecodeHex(c.digits, &bad), std::nullopt) << c.digits;
    EXPECT_EQ(bad, c.badOffset) << c.digits;
  }
  size_t bad = 99;
  EXPECT_EQ(DecodeHex("", &bad), "");
}

TEST(EqualsIgnoringCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(EqualsIgnoringCase("As", "aS"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  EXPECT_FALSE(EqualsIgnoringCase("a", "ab"));
  // '[' and '{' differ in the case bit alone, as do 'é' and 'É' in UTF-8.
  EXPECT_FALSE(EqualsIgnoringCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoringCase("\xC3\xA9", "\xC3\x89"));
}

TEST(ParseInt32, ReadsTheWholeTextWithinTheSigned32BitRange) {
  EXPECT_EQ(ParseInt32("+7"), 7);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseInt32("2147483647"), INT32_MAX);
  // One leading plus is dropped and the rest may still carry a minus, whereas "++1" below is
  // refused. ReadDecimal differs here: it takes "+-1" for no number.
  EXPECT_EQ(ParseInt32("+-1"), -1);
  for (const char* text : {"", "+", "2147483648", " 1", "1 ", "1.0", "0x10", "++1"}) {
    EXPECT_EQ(ParseInt32(text), std::nullopt) << text;
  }
}

TEST(ReadDecimal, ReadsDecimalNumbersAndZeroForOnesTooSmall) {
  struct Case {
    const char* text;
    double value;
  };
  // A value too small for a double is still a number and becomes a zero that keeps its sign, as
  // "-1e-400" does. The size of the exponent alone decides nothing: a zero mantissa gives zero
  // with any exponent here.
  const Case kCases[] = {
      {"+2.5e-3", 2.5e-3},
      {"-0.0", -0.0},
      {"7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1E+2", 100.0},
      {"5e-324", 5e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.000e-99999999999999999999", 0.0},
      {"0e999999", 0.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"0.00001e-399", 0.0},
  };
  for (const Case& c : kCases) {
    double value = 1234;
    EXPECT_EQ(ReadDecimal(c.text, &value), DecimalReading::kNumber) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above cannot tell a lost sign.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
  }
  // The exponent alone may look harmless: 100000e304 is 1e309, beyond the largest double of about
  // 1.8e308.
  for (const char* text : {"1e400", "-1e400", "1.8e308", "100000e304", "1e99999999999999999999"}) {
    double value = 1234;
    EXPECT_EQ(ReadDecimal(text, &value), DecimalReading::kOutOfRange) << text;
    EXPECT_EQ(value, 1234) << "left as it was";
  }
  for (const char* text : {"", "+", "-", ".", "e5", "1e", "1e+", " 1", "1 ", "1,5", "--1", "+-1", "inf", "-inf", "nan",
                           "Infinity", "0x10", "1.2.3", "1e5.0"}) {
    double value = 1234;
    EXPECT_EQ(ReadDecimal(text, &value), DecimalReading::kNotANumber) << text;
  }
}

TEST(NamedDouble, KnowsExactlyFourNames) {
  EXPECT_EQ(NamedDouble("inf"), INFINITY);
  EXPECT_EQ(NamedDouble("-inf"), -INFINITY);
  // A NaN is unequal even to itself, and -0.0 equals 0.0, so these two need isnan and signbit
  // instead of a comparison.
  EXPECT_TRUE(std::isnan(*NamedDouble("nan")));
  EXPECT_TRUE(std::signbit(*NamedDouble("-0.0")));
  for (const char* text : {"Inf", "+inf", "NaN", "0.0", "-0", ""}) {
    EXPECT_EQ(NamedDouble(text), std::nullopt) << text;
  }
}

TEST(FormatDouble, ReadsBackToTheSameDouble) {
  // 9007199254740993 is 2^53 + 1, which no double holds, so the literal itself is already rounded
  // to 2^53. 2.5e-308 lies just above the smallest normal double, about 2.2e-308; std::stod may
  // throw for subnormal values.
  for (double d : {0.1, 1.0 / 3, 1e23, 4.35, 2.5e-308, 9007199254740993.0, -7e22}) {
    std::string text = FormatDouble(d);
    EXPECT_EQ(std::stod(text), d) << text;
  }
}

TEST(EncodingTag, NamesAKnownCodeAndNumbersAnOther) {
  EXPECT_EQ(EncodingTag(EncodingUTF8), "UTF8");
  EXPECT_EQ(EncodingTag(EncodingNone), "None");
  EXPECT_EQ(EncodingTag(4660), "4660");
}

TEST(ParseEncodingTag, ReadsNamesInAnyCaseDecimalAndHexadecimalCodes) {
  // A code without a name must survive the round trip too, through its decimal form, up to 2^32 -
  // 1.
  for (uint32_t code : {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII, EncodingUTF8,
                        EncodingUTF32, EncodingNone, 4660u, 4294967295u}) {
    EXPECT_EQ(ParseEncodingTag(EncodingTag(code)), code);
  }
  struct Case {
    const char* text;
    uint32_t code;
  };
  // The same code can be written three ways: 0x500 is 1280 in decimal, and both mean the code
  // named WindowsLatin1.
  const Case kCases[] = {
      {"utf8", EncodingUTF8},
      {"windowslatin1", EncodingWindowsLatin1},
      {"NONE", EncodingNone},
      {"0x00000500", EncodingWindowsLatin1},
      {"0X0C000100", EncodingUTF32},
      {"0xffffffff", 4294967295u},
      {"0x0", 0},
      {"1280", EncodingWindowsLatin1},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseEncodingTag(c.text), c.code) << c.text;
  // "0x000000500" is refused for its nine digits although its value would fit; eight is the most
  // that a 32-bit code needs.
  for (const char* text :
       {"", "UTF-8", "-1", "4294967296", "12x", " 1", "0x", "0x-1", "0x100000000", "0x000000500", "x500", "0x5g"}) {
    EXPECT_EQ(ParseEncodingTag(text), std::nullopt) << text;
  }
}

TEST(EscapeForTerminal, ShowsControlCharactersAndIllFormedBytesAsEscapes) {
  struct Case {
    // A std::string, because one case contains a NUL byte, at which a C string would end.
    std::string text;
    std::string shown;
  };
  // Well-formed text passes through, but U+0080 and U+009B are control characters even when well
  // formed, so they are shown by code point, while U+00A0 just after that range stays. Bytes that
  // form no character are shown one by one: a euro sign cut short, or ED A0 80, which would encode
  // a surrogate. The literals are split because a hex escape takes every hex digit that follows
  // it.
  const Case kCases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1B[31mred", "\\x1b[31mred"},
      {std::string("a\0b", 3), "a\\0b"},
      {"\r\x07\x7F\x01", "\\x0d\\x07\\x7f\\x01"},
      {"\xC2\x9B"
       "1m \xC2\x80 \xC2\xA0",
       "\\u009b1m \\u0080 \xC2\xA0"},
      {"\xFF\xE2\x82"
       "a",
       "\\xff\\xe2\\x82a"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
  };
  for (const Case& c : kCases) EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.text;
  // Every byte alone: what is shown is printable or a line feed or tab.
  for (int b = 0; b < 256; ++b) {
    // From 0x80 up, a lone byte is never well-formed UTF-8, so it must come out as an ASCII
    // escape.
    const std::string shown = EscapeForTerminal(std::string(1, static_cast<char>(b)));
    for (char c : shown) {
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(c == '\n' || c == '\t' || (u >= 0x20 && u < 0x7F)) << b;
    }
  }
}

}  // namespace
}  // namespace zqt
