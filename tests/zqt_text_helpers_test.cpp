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
  // Each byte gives two digits, so byte b sits at offset 2b: 504 is where byte 252 (FC) begins.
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
  // AppendHex keeps what the string already holds. The \xFF byte, negative where char is signed,
  // must still come out as two digits.
  AppendHex(appended, "a\xFF");
  EXPECT_EQ(appended, "x61FF");
}

TEST(DecodeHex, GivesTheOffsetOfAnOddCountOrOfTheFirstNonDigit) {
  struct Case {
    const char* digits;
    size_t badOffset;
  };
  // An odd count is reported as the length of the text and takes precedence over a bad digit: "G"
  // gives 1, not 0. With an even count, the offset is that of the first character that is no
  // digit.
  constexpr Case kCases[] = {{"ABC", 3}, {"G", 1}, {"4G", 1}, {"G1", 0}, {"41 2", 2}, {"414g", 3}};
  for (const Case& c : kCases) {
    // 99 is no expected offset, so a call that leaves bad untouched fails the check.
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
  // One leading plus is accepted even before a minus, but a second plus is not: "++1" is refused
  // below.
  EXPECT_EQ(ParseInt32("+-1"), -1);
  for (const char* text : {"", "+", "2147483648", " 1", "1 ", "1.0", "0x10", "++1"}) {
    EXPECT_EQ(ParseInt32(text), std::nullopt) << text;
  }
}

TEST(ParseDouble, ReadsWhatFromCharsReadsAndRefusesTheRest) {
  EXPECT_EQ(ParseDouble("+2.5e-3"), 2.5e-3);
  EXPECT_EQ(ParseDouble("Inf"), INFINITY);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(*ParseDouble("-0.0")));
  // "1e400" is beyond the range of a double and is refused, not turned into infinity.
  for (const char* text : {"", "1e400", " 1", "1,5", "--1"}) {
    EXPECT_EQ(ParseDouble(text), std::nullopt) << text;
  }
}

TEST(NamedDouble, KnowsExactlyFourNames) {
  EXPECT_EQ(NamedDouble("inf"), INFINITY);
  EXPECT_EQ(NamedDouble("-inf"), -INFINITY);
  EXPECT_TRUE(std::isnan(*NamedDouble("nan")));
  EXPECT_TRUE(std::signbit(*NamedDouble("-0.0")));
  // Names match exactly, case included: "Inf" is refused here although ParseDouble reads it.
  for (const char* text : {"Inf", "+inf", "NaN", "0.0", "-0", ""}) {
    EXPECT_EQ(NamedDouble(text), std::nullopt) << text;
  }
}

TEST(FormatDouble, ReadsBackToTheSameDouble) {
  // 9007199254740993 is 2^53 + 1, which no double holds; the literal is already rounded to
  // 9007199254740992 before it is formatted.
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

TEST(ParseEncodingTag, ReadsWhatEncodingTagWritesAndNothingElse) {
  // 4660 has no name and goes through its decimal form; 4294967295 is the largest 32-bit code, and
  // one more is refused below.
  for (uint32_t code : {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                        EncodingUTF8, EncodingUTF32, EncodingNone, 4660u, 4294967295u}) {
    EXPECT_EQ(ParseEncodingTag(EncodingTag(code)), code);
  }
  for (const char* text : {"", "utf8", "UTF-8", "-1", "4294967296", "12x", " 1"}) {
    EXPECT_EQ(ParseEncodingTag(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace zqt
