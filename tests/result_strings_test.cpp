// Result strings: building in every encoding, and raising exceptions.
#include "strings/result_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using test::Result;

class ResultStrings : public test::PluginTest {};

// The units are copied in the machine's own byte order, so 'A' becomes 41 00 00 00 on a
// little-endian machine, the order the UTF-16 hex input below is written in too.
std::string Utf32(const std::vector<uint32_t>& units) {
  std::string bytes(units.size() * 4, '\0');
  std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

// The length goes along explicitly, so zero bytes inside the data count and no terminator is
// needed.
Result Build(std::string_view bytes, uint32_t encoding) {
  return test::Take(REALBuildUnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), encoding));
}

// A missing pointer, a zero length and a negative length each give nil before the encoding
// matters; 0x1234 stands in for a tag with no named constant.
TEST_F(ResultStrings, NoDataOrNoLengthIsNilForEveryEncoding) {
  for (uint32_t encoding : {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII, EncodingUTF8,
                            EncodingUTF32, EncodingNone, 0x1234u}) {
    EXPECT_EQ(test::Take(REALBuildUnicodeString(nullptr, 4, encoding)), Result::Nil());
    EXPECT_EQ(test::Take(REALBuildUnicodeString("abcd", 0, encoding)), Result::Nil());
    EXPECT_EQ(test::Take(REALBuildUnicodeString("abcd", -1, encoding)), Result::Nil());
  }
}

TEST_F(ResultStrings, OtherEncodingsKeepExactlyTheBytesAndTag) {
  // The leading 00 would cut the result short if the length came from a terminator, and FF 80 is
  // not valid UTF-8, so validating or converting would show as changed bytes.
  const std::string bytes = test::FromHex("00 C3 A9 FF 80 41");
  for (uint32_t encoding : {EncodingNone, EncodingASCII, EncodingUTF8, EncodingMacRoman, 0x1234u}) {
    EXPECT_EQ(Build(bytes, encoding), Result::Of(bytes, encoding));
  }
}

TEST_F(ResultStrings, UTF16ReachesTheHostAsUTF8) {
  // E900 4100 is U+00E9 and U+0041 with the low byte first. The expected literal is split because
  // 'A' is a hex digit and would otherwise extend the \xA9 escape.
  EXPECT_EQ(Build(test::FromHex("E900 4100"), EncodingUTF16), Result::Utf8("\xC3\xA9"
                                                                           "A"));
  // An odd byte count is passed on; the host's conversion decides the tail.
  Result odd = Build(test::FromHex("4100 42"), EncodingUTF16);
  ASSERT_FALSE(odd.nil);
  EXPECT_EQ(odd.encoding, EncodingUTF8);
  EXPECT_EQ(odd.bytes.substr(0, 1), "A");
}

TEST_F(ResultStrings, UTF32IsNarrowedToItsLow16BitsOnBothSidesOfTheFixedBuffer) {
  // 199 whole units fit the fixed buffer (799 bytes); 800 bytes take the heap.
  for (size_t bytes : {799u, 800u, 801u, 4003u}) {
    // One unit more than fits is built and then cut, which leaves a partial unit at the end: 801
    // bytes hold 200 whole units and one stray byte, and the result is 200 letters.
    std::string input = Utf32(std::vector<uint32_t>(bytes / 4 + 1, 'A')).substr(0, bytes);
    EXPECT_EQ(Build(input, EncodingUTF32), Result::Utf8(std::string(bytes / 4, 'A'))) << bytes;
  }
  // Narrowing drops the high half: 0x1F600 becomes U+F600, which is EF 98 80 in UTF-8, and 0x10041
  // becomes 'A'.
  EXPECT_EQ(Build(Utf32({0x1F600, 0x10041, 0xE9}), EncodingUTF32), Result::Utf8("\xEF\x98\x80"
                                                                                "A\xC3\xA9"));
  for (size_t bytes : {1u, 2u, 3u}) {
    // Too short for one whole unit, yet the result is an empty UTF-8 string and not nil, unlike a
    // length of zero.
    EXPECT_EQ(Build(std::string(bytes, 'A'), EncodingUTF32), Result::Utf8("")) << bytes;
  }
}

TEST_F(ResultStrings, HostFailuresGiveNilAndReleaseTheIntermediate) {
  runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
  EXPECT_EQ(Build("ab", EncodingUTF8), Result::Nil());
  runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
  EXPECT_EQ(Build(Utf32({'A'}), EncodingUTF32), Result::Nil());
  // Here the string has already been built when its conversion fails, so an intermediate exists
  // that must not become the result.
  runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
  EXPECT_EQ(Build(test::FromHex("4100"), EncodingUTF16), Result::Nil());
  runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
  // 300 units are 1200 bytes, past the fixed buffer, so the failed conversion is met on the heap
  // path as well.
  EXPECT_EQ(Build(Utf32(std::vector<uint32_t>(300, 'A')), EncodingUTF32), Result::Nil());
}

// The host calls made since the journal had `from` entries, lookups left out.
std::vector<std::string> CallsSince(size_t from) {
  std::vector<std::string> calls;
  const auto& journal = runtime::testing::Journal();
  for (size_t i = from; i < journal.size(); ++i) {
    // With a start position of 0, rfind can match only at the front, which makes this a prefix
    // test.
    if (journal[i].rfind("call ", 0) == 0) calls.push_back(journal[i]);
  }
  return calls;
}

TEST_F(ResultStrings, RaiseExceptionSetsTheMessageOfTheNamedClassAfterRaisingIt) {
  // Marking the journal's length first keeps host calls made earlier out of the comparison.
  const size_t from = runtime::testing::Journal().size();
  RaiseException("OutOfMemoryException", "Failed to allocate memory for temporary buffer.");
  EXPECT_EQ(CallsSince(from), (std::vector<std::string>{"call RuntimeRaiseException OutOfMemoryException",
                                                        "call REALSetPropValueString Message"}));
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "OutOfMemoryException");
  EXPECT_EQ(e->message, "Failed to allocate memory for temporary buffer.");
}

TEST_F(ResultStrings, RaiseExceptionFallsBackToNilObjectException) {
  // The host has no such class, so the fallback is raised in its place and still carries the
  // caller's message.
  RaiseException("NoSuchClass", "gone");
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "NilObjectException");
  EXPECT_EQ(e->message, "gone");

  RaiseException("OutOfMemoryException", nullptr);
  e = runtime::TakeException();
  ASSERT_TRUE(e);
  // A null message leaves the property unset, which differs from an empty message.
  EXPECT_EQ(e->message, std::nullopt);
}

TEST_F(ResultStrings, RaiseExceptionRaisesNothingWithoutAClass) {
  // Two failures are needed: one for the named class and one for the NilObjectException fallback,
  // which would otherwise be raised.
  runtime::testing::Fail(runtime::testing::HostCall::kNewInstance, {.count = 2});
  RaiseException("OutOfMemoryException", "x");
  EXPECT_FALSE(runtime::HasException());
}

}  // namespace
