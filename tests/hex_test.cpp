// The hexadecimal methods through the host: results and tags for the cases
// that matter, round trips, nil for nil, empty and short input, sizes refused
// before anything is allocated, and work buffers that fail or are released.
#include "encodings/hex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/test_heap.h"

namespace {

using test::HostString;
using test::Result;

// The tests compare whole Result values, so a wrong encoding tag fails them just as wrong bytes
// do, and nil is kept apart from text.
class Hex : public test::PluginTest {};

// Decoded bytes must come back tagged EncodingNone whatever tag the digits had, whereas encoded
// text is tagged ASCII.
Result Raw(const std::string& bytes) { return Result::Of(bytes, EncodingNone); }

// The encoder works on the bytes as stored and does not convert first: U+00E9 held as UTF-16 gives
// E900, low byte first. The string with a zero byte needs its explicit length, or it would end
// before the first byte.
TEST_F(Hex, EncoderWritesTwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(test::Take(EncodingToHex(HostString("AB", EncodingUTF8))), Result::Ascii("4142"));
  EXPECT_EQ(test::Take(EncodingToHex(HostString(std::string("\x00\xFF", 2), EncodingNone))), Result::Ascii("00FF"));
  EXPECT_EQ(test::Take(EncodingToHex(HostString::Text("\xC3\xA9", EncodingUTF16))), Result::Ascii("E900"));
}

// A non-digit counts as zero for its own half of the byte alone, so "g1" gives 0x01 and "1g" gives
// 0x10. "414" holds one whole pair, and its last 4 is dropped.
TEST_F(Hex, DecoderReadsPairsWithNonDigitsAsZeroAndIgnoresALastOddByte) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"4142", "AB"},
      {"4a4A", "JJ"},
      {"414", "A"},
      {"zz", std::string(1, '\0')},
      {"g1", "\x01"},
      {"1g", "\x10"},
      {"fF00", std::string("\xFF\x00", 2)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Take(DecodingToHex(HostString(c.in, EncodingASCII))), Raw(c.out)) << c.in;
  }
}

// A single digit makes 1 / 2 = 0 bytes and so gives nil like empty input, while the two non-digits
// "zz" in the test above do make a byte, of value zero.
TEST_F(Hex, NilEmptyAndASingleDigitGiveNil) {
  EXPECT_EQ(test::Take(EncodingToHex(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(EncodingToHex(HostString("", EncodingUTF8))), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToHex(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToHex(HostString("", EncodingUTF8))), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToHex(HostString("4", EncodingUTF8))), Result::Nil());
}

TEST_F(Hex, DecodingTheEncodingGivesTheBytesBack) {
  std::mt19937 rng(44);
  for (int round = 0; round < 300; ++round) {
    // The length starts at 1 because empty input gives nil, which has no bytes to compare.
    std::string in(1 + rng() % 700, '\0');
    for (char& c : in) c = char(rng());
    const Result encoded = test::Take(EncodingToHex(HostString(in, EncodingNone)));
    ASSERT_EQ(encoded.encoding, EncodingASCII);
    ASSERT_EQ(test::Take(DecodingToHex(HostString(encoded.bytes, EncodingASCII))), Raw(in));
  }
}

// The texts are std::string so that they can carry zero bytes, which some cases place in the
// spacer, the filler or the line texts.
struct DumpCase {
  std::string input;
  int32_t hexlen, linelen;
  std::string linestart, lineend, spacer, filler;
  std::string out;  // "" stands for nil
};

// The input is tagged EncodingNone so that it stands for plain bytes. The HostStrings are locals,
// which keeps them alive until the call has returned.
Result Dump(const DumpCase& c) {
  HostString input(c.input, EncodingNone), linestart(c.linestart, EncodingUTF8), lineend(c.lineend, EncodingUTF8),
      spacer(c.spacer, EncodingUTF8), filler(c.filler, EncodingUTF8);
  return test::Take(Hexstring(input, c.hexlen, c.linelen, linestart, lineend, spacer, filler));
}

// A line has hexlen × linelen places and the last line is always filled up, with '0' if there is
// no filler. Five bytes in groups of 2, two to a line, are 10 digits in three lines of 4 places;
// the two places left take "ab" from the filler "abc", and its 'c' is dropped.
TEST_F(Hex, DumpLaysOutGroupsAndLinesWithACompleteLastLine) {
  const std::string abc = "ABC";
  const std::string five = "\x01\x02\x03\x04\x05";
  const DumpCase cases[] = {
      {abc, 2, 4, "[", "]", " ", "", "[41 42 43 00]"},
      {abc, 2, 4, "[", "]", " ", ".", "[41 42 43 ..]"},
      {abc, 2, 4, "[", "]", " ", "xy", "[41 42 43 xy]"},
      {abc, 3, 2, "[", "]", " ", "", "[414 243]"},  // a group splits a byte's digits
      {abc, 4, 1, "[", "]", " ", "", "[4142][4300]"},
      {five, 2, 4, "", "|", " ", "", "01 02 03 04|05 00 00 00|"},
      {five, 2, 2, "", "\n", "", "abc", "0102\n0304\n05ab\n"},  // the filler starts after the hex text
      {abc, 6, 1, "<", ">", "-", "", "<414243>"},               // exactly one line: no filler
      {abc, 1, 1, "", "", "", "", "414243"},
      {abc, 2, 4, "[", "]", std::string("\0 ", 2), "", "[41"},  // a zero byte cuts the result
      {abc, 2, 4, std::string("\0[", 2), "]", " ", "", ""},     // written first: nil
      {abc, 2, 4, "[", "]", " ", std::string("-\0", 2), "[41 42 43 -"},
      {abc, 2, 4, "[", std::string("]\0", 2), " ", "", "[41 42 43 00]"},
      {"", 2, 4, "[", "]", " ", "", ""},
      {abc, 0, 4, "[", "]", " ", "", ""},
      {abc, 2, -1, "[", "]", " ", "", ""},
      {abc, -2, 4, "[", "]", " ", "", ""},
  };
  for (const DumpCase& c : cases) {
    // An empty expectation means nil, so the table cannot ask for an empty string that is not nil.
    const Result expected = c.out.empty() ? Result::Nil() : Result::Ascii(c.out);
    EXPECT_EQ(Dump(c), expected) << test::ToHex(c.input) << " hexlen " << c.hexlen << " linelen " << c.linelen;
  }
  HostString abcString(abc, EncodingNone);
  // Null texts count as empty: the 6 digits of "ABC" fill 8 places with two zeros and nothing
  // around them.
  EXPECT_EQ(test::Take(Hexstring(abcString, 2, 4, nullptr, nullptr, nullptr, nullptr)), Result::Ascii("41424300"));
  EXPECT_EQ(test::Take(Hexstring(nullptr, 2, 4, nullptr, nullptr, nullptr, nullptr)), Result::Nil());
}

TEST_F(Hex, SizesBeyondTheSigned32BitRangeAreRefusedBeforeAllocating) {
  test::heap::ClearFailures();
  // Two digits per byte make 2^31 for the first size, one more than INT32_MAX, and 2^32 - 2 for
  // the second, which would read as -2 in signed 32 bits.
  for (int32_t n : {1 << 30, INT32_MAX}) {
    // Claims n bytes over a few: a size check must refuse it before anything
    // is read or allocated.
    test::ClaimedString s(n);
    EXPECT_EQ(test::Take(EncodingToHex(s)), Result::Nil()) << n;
    EXPECT_EQ(test::Take(Hexstring(s, 2, 16, nullptr, nullptr, nullptr, nullptr)), Result::Nil()) << n;
  }
  HostString abc("ABC", EncodingNone), spacer(std::string(4097, ' '), EncodingUTF8);
  // g of 2^32, 0 in 32 bits; spacers of (2^20 - 1) × 4097 bytes, 1044479 in 32 bits.
  EXPECT_EQ(test::Take(Hexstring(abc, 65536, 65536, nullptr, nullptr, nullptr, nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(Hexstring(abc, 1, 1 << 20, nullptr, nullptr, spacer, nullptr)), Result::Nil());
  // Nil alone could also come from a failed allocation, so the count shows that no request was
  // made at all.
  EXPECT_EQ(test::heap::Calls(), 0);
}

TEST_F(Hex, AFailedWorkBufferGivesNilAndEveryBufferIsReleased) {
  test::heap::ClearFailures();
  // Longer than the buffers that a WorkBuffer keeps inside itself.
  std::string digits;
  // This makes 600 characters, which encode to 1200 digits and decode to 300 bytes.
  for (int i = 0; i < 150; ++i) digits += "4142";
  std::string dump;
  // The dump shows the characters '4', '1', '4', '2' as their codes 34 31 34 32. All 600 groups
  // fit one line of 600, so the expected text has 599 spacers and no filler.
  for (int i = 0; i < 150; ++i) dump += std::string(i ? " " : "") + "34 31 34 32";
  HostString s(digits, EncodingASCII), space(" ", EncodingUTF8);
  // One refused request uses the failure up. It is therefore set again before each method that
  // should fail, and the second dump succeeds without clearing it.
  test::heap::Fail({0, 1});
  EXPECT_EQ(test::Take(EncodingToHex(s)), Result::Nil());
  test::heap::Fail({0, 1});
  EXPECT_EQ(test::Take(DecodingToHex(s)), Result::Nil());
  test::heap::Fail({0, 1});  // the output; the padded text takes no buffer
  EXPECT_EQ(test::Take(Hexstring(s, 2, 600, nullptr, nullptr, space, nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(Hexstring(s, 2, 600, nullptr, nullptr, space, nullptr)), Result::Ascii(dump));
  // One refused request each from the encoder and the decoder, then the dump's refused one and its
  // granted one.
  EXPECT_EQ(test::heap::Calls(), 2 + 1 + 1);
  EXPECT_EQ(test::heap::Live(), 0);
}

}  // namespace
