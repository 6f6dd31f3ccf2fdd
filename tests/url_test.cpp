// The URL escape methods through the host: results and tags for the cases
// that matter, nil for nil and empty, round trips over random bytes for every
// options value, and work buffers that are refused, fail or are released.
#include "encodings/url.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/test_heap.h"

namespace {

using test::HostString;
using test::Result;

class Url : public test::PluginTest {};

Result Encode(const std::string& in, int32_t options) {
  return test::Take(EncodingToURL2(HostString(in, EncodingUTF8), options));
}
Result Decode(const std::string& in, int32_t options) {
  return test::Take(DecodingToURL2(HostString(in, EncodingASCII), options));
}

TEST_F(Url, EncoderEscapesAllButTheSafeSetAndFollowsTheTwoLowestOptionBits) {
  struct Case {
    std::string in;
    int32_t options;
    std::string out;
  } cases[] = {
      {"a b+c", 0, "a%20b+c"},
      {"a b+c", 1, "a+b%2Bc"},
      {"a b+c", 2, "a%20b%2Bc"},
      {"a b+c", 3, "a%20b+c"},
      {"a b+c", 5, "a+b%2Bc"},  // only the two lowest bits count
      {"a b+c", -2, "a%20b%2Bc"},
      {"~/(')", 0, "%7E%2F%28%27%29"},
      {"!*-._@09AZaz", 0, "!*-._@09AZaz"},
      {"%&=?#", 0, "%25%26%3D%3F%23"},
      {std::string("\xE9\x00\x7F\x80", 4), 0, "%E9%00%7F%80"},
      {"caf\xC3\xA9", 1, "caf%C3%A9"},  // byte by byte, whatever the encoding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in, c.options), Result::Ascii(c.out)) << c.in << " options " << c.options;
  }
  EXPECT_EQ(test::Take(EncodingToURL1(HostString("a b+c", EncodingUTF16))), Result::Ascii("a%20b+c"));
}

TEST_F(Url, DecoderReadsThreeBytesPerPercentWithNonDigitsAsZero) {
  struct Case {
    std::string in;
    int32_t options;
    std::string out;
  } cases[] = {
      {"%41%4a%4A", 0, "AJJ"},
      {"%g1", 0, "\x01"},
      {"%zz", 0, std::string(1, '\0')},
      {"%%41", 0,
       "\x04"
       "1"},                             // the two bytes after a '%' whatever they are
      {"a%", 0, std::string("a\0", 2)},  // a missing digit counts as 0
      {"%4", 0, "\x40"},
      {"a%20b", 0, "a b"},
      {"a+b", 0, "a+b"},
      {"a+b", 2, "a+b"},
      {"a+b", 1, "a b"},
      {"a+b", 3, "a b"},
      {"a+b", -1, "a b"},
      {"%2B+", 1, "+ "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in, c.options), Result::Of(c.out, EncodingNone)) << c.in << " options " << c.options;
  }
  EXPECT_EQ(test::Take(DecodingToURL1(HostString("a+b%21", EncodingUTF8))), Result::Of("a+b!", EncodingNone));
}

TEST_F(Url, NilAndEmptyGiveNilInBothDirections) {
  for (int32_t options : {0, 1}) {
    EXPECT_EQ(test::Take(EncodingToURL2(nullptr, options)), Result::Nil());
    EXPECT_EQ(test::Take(DecodingToURL2(nullptr, options)), Result::Nil());
    EXPECT_EQ(Encode("", options), Result::Nil());
    EXPECT_EQ(Decode("", options), Result::Nil());
  }
  EXPECT_EQ(test::Take(EncodingToURL1(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToURL1(nullptr)), Result::Nil());
}

// The bytes come back unless the two sides read '+' differently: the encoder
// writes SPACE as '+' with options 1, and '+' as itself with options 0 and 3;
// the decoder reads '+' as SPACE when bit 0 is set.
TEST_F(Url, DecodingTheEncodingGivesTheBytesBackForEveryOptionsValue) {
  std::mt19937 rng(21);
  for (int round = 0; round < 200; ++round) {
    std::string in(1 + rng() % 300, '\0');
    for (char& c : in) c = (rng() % 3 == 0) ? " +%"[rng() % 3] : char(rng());
    for (int32_t encodeOptions = 0; encodeOptions < 8; ++encodeOptions) {
      const Result encoded = Encode(in, encodeOptions);
      ASSERT_EQ(encoded.encoding, EncodingASCII);
      for (int32_t decodeOptions = 0; decodeOptions < 4; ++decodeOptions) {
        const bool plusIsSpace = decodeOptions & 1;
        std::string expected = in;
        for (char& c : expected) {
          if ((encodeOptions & 3) == 1 && !plusIsSpace && c == ' ') c = '+';
          if ((encodeOptions & 3) != 1 && (encodeOptions & 3) != 2 && plusIsSpace && c == '+') c = ' ';
        }
        ASSERT_EQ(test::Take(DecodingToURL2(HostString(encoded.bytes, EncodingASCII), decodeOptions)),
                  Result::Of(expected, EncodingNone))
            << "round " << round << " options " << encodeOptions << " then " << decodeOptions;
      }
    }
  }
}

TEST_F(Url, AnEncoderBufferBeyondTheSigned32BitRangeIsRefusedBeforeAllocating) {
  test::heap::ClearFailures();
  // 3n + 10 is 2^31 + 2 here; in 32 bits, 3 × 1431655766 + 10 would wrap to 12.
  for (int32_t n : {715827880, 1431655766, INT32_MAX}) {
    // Claims n bytes over a few: a size check must refuse it before anything
    // is read or allocated.
    test::ClaimedString s(n);
    EXPECT_EQ(test::Take(EncodingToURL2(s, 0)), Result::Nil()) << n;
  }
  EXPECT_EQ(test::heap::Calls(), 0);
}

TEST_F(Url, AFailedWorkBufferGivesNilAndEveryBufferIsReleased) {
  test::heap::ClearFailures();
  // Longer than the buffers that a WorkBuffer keeps inside itself.
  std::string text, encoded, decoded;
  for (int i = 0; i < 50; ++i) text += "a b%41", encoded += "a%20b%2541", decoded += "a bA";
  HostString s(text, EncodingUTF8);
  test::heap::Fail({0, 1});
  EXPECT_EQ(test::Take(EncodingToURL2(s, 0)), Result::Nil());
  test::heap::Fail({0, 1});
  EXPECT_EQ(test::Take(DecodingToURL2(s, 0)), Result::Nil());
  EXPECT_EQ(test::Take(EncodingToURL2(s, 0)), Result::Ascii(encoded));
  EXPECT_EQ(test::Take(DecodingToURL2(s, 0)), Result::Of(decoded, EncodingNone));
  EXPECT_EQ(test::heap::Calls(), 4);
  EXPECT_EQ(test::heap::Live(), 0);
}

}  // namespace
