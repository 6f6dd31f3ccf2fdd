// The Unicode methods: the conversions to UTF-8 and UTF-16, and byte-order
// marks, detected from stored bytes and produced in each kind.
#include "encodings/unicode.h"

#include <gtest/gtest.h>

#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using test::HostString;
using test::Result;

// Compares the results of host-string calls as whole Result values, bytes and encoding tag
// together, with nil as a value of its own. Strings that the methods return pass through
// test::Take before they are compared, while detection gives a plain integer kind. Detection and
// production share one numbering of kinds, but kinds 2 and 5 are only asked for in production and
// are not expected from detection.
class UnicodeConversions : public test::PluginTest {};
class ByteOrderMarks : public test::PluginTest {};

TEST_F(UnicodeConversions, NativeAndUnicodeStringConvert) {
  HostString macRoman(test::FromHex("63 61 66 8E"), EncodingMacRoman);  // "café"
  EXPECT_EQ(test::Take(RBNativeString(macRoman)), Result::Utf8("caf\xC3\xA9"));
  // The expected bytes are little-endian UTF-16: Mac Roman 8E is U+00E9, stored as E9 00.
  EXPECT_EQ(test::Take(RBUnicodeString(macRoman)), Result::Of(test::FromHex("6300 6100 6600 E900"), EncodingUTF16));
  EXPECT_EQ(test::Take(RBNativeString(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(RBUnicodeString(nullptr)), Result::Nil());
  // Set only now, because the conversions above need the host call to succeed.
  runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
  EXPECT_EQ(test::Take(RBNativeString(macRoman)), Result::Nil());
}

TEST_F(ByteOrderMarks, DetectionLooksAtBytesAloneLongestMarkFirst) {
  // FF FE begins two marks, so the longer must be tried first: FF FE 00 00 gives 7, while FF FE 41
  // 00 and the cut FF FE 00 give 4. Many tags disagree with the bytes on purpose, and a mark that
  // is not at the start gives 0.
  struct Case {
    const char* hex;
    uint32_t encoding;
    int32_t kind;
  } cases[] = {
      {"FFFE000041", EncodingUTF8, 7}, {"FFFE4100", EncodingUTF16, 4}, {"EFBBBF41", EncodingASCII, 1},
      {"FEFF", EncodingNone, 3},       {"0000FEFF", EncodingUTF32, 6}, {"FFFE0000", EncodingNone, 7},
      {"EFBB", EncodingUTF8, 0},       {"", EncodingUTF8, 0},          {"FF", EncodingUTF8, 0},
      {"00FEFF", EncodingUTF8, 0},     {"41EFBBBF", EncodingUTF8, 0},  {"FFFE00", EncodingUTF8, 4},
  };
  for (const Case& c : cases) {
    HostString s(test::FromHex(c.hex), c.encoding);
    EXPECT_EQ(DetectUnicodeMarkers(s), c.kind) << c.hex;
  }
  EXPECT_EQ(DetectUnicodeMarkers(nullptr), 0);
}

TEST_F(ByteOrderMarks, ProductionReachesTheHostAsUTF8OnALittleEndianHost) {
  // U+FEFF in UTF-8. Kinds outside 1 to 7 give nil rather than an empty string.
  const Result kBom = Result::Utf8("\xEF\xBB\xBF");
  struct Case {
    int32_t kind;
    Result expected;
  } cases[] = {
      {1, kBom},
      {2, kBom},
      {4, kBom},
      {5, kBom},
      {7, kBom},
      {3, Result::Utf8("\xEF\xBF\xBE")},        // FE FF read little-endian is the unit 0xFFFE
      {6, Result::Utf8(std::string(1, '\0'))},  // 00 00 FE FF narrows to the unit 0x0000
      {0, Result::Nil()},
      {8, Result::Nil()},
      {-1, Result::Nil()},
      {INT32_MIN, Result::Nil()},
  };
  for (const auto& c : cases) EXPECT_EQ(test::Take(GetUnicodeMarkers(c.kind)), c.expected) << c.kind;
}

TEST_F(ByteOrderMarks, EquivalentKindsGiveEqualResults) {
  EXPECT_EQ(test::Take(GetUnicodeMarkers(2)), test::Take(GetUnicodeMarkers(4)));
  EXPECT_EQ(test::Take(GetUnicodeMarkers(5)), test::Take(GetUnicodeMarkers(7)));
}

}  // namespace
