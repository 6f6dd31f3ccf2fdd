// Tests of the byte inspection methods through their host functions:
// counting, the replacement of non-printable bytes and its tag, the byte and
// character comparisons (tags compared first, views only when they differ,
// on every road), the ASCII modes, nil and empty arguments, and a refused
// work buffer.
#include "bytes/byte_inspection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/test_heap.h"

namespace {

using test::HostString;
using test::Result;
using test::Take;

// An argument: nil, or bytes with a tag.
struct Arg {
  std::optional<std::string> bytes;
  uint32_t encoding = EncodingUTF8;
  HostString Make() const { return bytes ? HostString(*bytes, encoding) : HostString(); }
};
const Arg kNil{};
Arg Utf8(std::string_view s) { return {std::string(s), EncodingUTF8}; }

class ByteInspection : public test::PluginTest {};

TEST_F(ByteInspection, CountOccurancesCountsNonOverlappingMatchesOfTheBytes) {
  struct Case {
    Arg s, find;
    int32_t count;
  };
  const Case kCases[] = {
      {Utf8("aaaa"), Utf8("aa"), 2},
      {Utf8("aaa"), Utf8("aa"), 1},
      {Utf8("abcabc"), Utf8("abc"), 2},
      {Utf8("banana"), Utf8("a"), 3},
      {Utf8("ab"), Utf8("abc"), 0},
      {Utf8("abc"), kNil, 0},
      {Utf8("abc"), Utf8(""), 0},
      {kNil, Utf8("a"), 0},
      {Utf8(""), Utf8("a"), 0},
      {kNil, kNil, 0},
      {Utf8("Banana"), Utf8("b"), 0},  // case-sensitive
      // Tags are not looked at: "a" as UTF-16 is 61 00.
      {{std::string("a\0b\0a\0", 6), EncodingUTF16}, {std::string("a\0", 2), EncodingNone}, 2},
  };
  for (const Case& c : kCases) {
    const HostString s = c.s.Make(), find = c.find.Make();
    EXPECT_EQ(CountOccurancesZQT(s, find), c.count)
        << (c.s.bytes ? *c.s.bytes : "nil") << " / " << (c.find.bytes ? *c.find.bytes : "nil");
  }
}

TEST_F(ByteInspection, ReplaceNonPrintableReplacesBytesOutside32To127WithTheLowByteOfTheValue) {
  struct Case {
    Arg s;
    int32_t replacevalue;
    Result expected;
  };
  const Case kCases[] = {
      {Utf8("a\tb\rc\nd"), 46, Result::Ascii("a.b.c.d")},
      {Utf8("\x7F ~"), 46, Result::Ascii("\x7F ~")},      // 127 and 32 are kept
      {Utf8("caf\xC3\xA9"), 46, Result::Ascii("caf..")},  // two bytes of 'é'
      {Utf8("\x01\x02"), 321, Result::Ascii("AA")},       // 321 = 0x141
      {Utf8("\x1F"), -1, Result::Ascii("\xFF")},
      {Utf8("\x80"), 0, Result::Ascii(std::string(1, '\0'))},
      {Utf8(""), 46, Result::Nil()},
      {kNil, 46, Result::Nil()},
  };
  for (const Case& c : kCases) {
    const HostString s = c.s.Make();
    EXPECT_EQ(Take(ReplaceNonPrintableCharactersZQT(s, c.replacevalue)), c.expected)
        << (c.s.bytes ? test::ToHex(*c.s.bytes) : "nil") << " with " << c.replacevalue;
  }
  // UTF-16 text is read as its bytes.
  const HostString utf16(std::string("x\0y\0", 4), EncodingUTF16);
  EXPECT_EQ(Take(ReplaceNonPrintableCharactersZQT(utf16, 63)), Result::Ascii("x?y?"));
}

TEST_F(ByteInspection, StrCompBytesOrdersByUnsignedBytesWithAPrefixFirst) {
  struct Case {
    Arg a, b;
    int32_t order;
  };
  const Case kCases[] = {
      {Utf8("ab"), Utf8("abc"), -1},
      {Utf8("abc"), Utf8("ab"), 1},
      {Utf8("\x80"), Utf8("\x7F"), 1},
      {Utf8("a"), Utf8("z"), -1},  // not the difference of the bytes
      {Utf8("abc"), Utf8("abc"), 0},
      {kNil, Utf8(""), 0},
      {kNil, kNil, 0},
      {kNil, Utf8("a"), -1},
      {Utf8("a"), kNil, 1},
      // Tags play no part: the same bytes under two tags are equal.
      {{"ab", EncodingUTF16}, {"ab", EncodingNone}, 0},
  };
  for (const Case& c : kCases) {
    const HostString a = c.a.Make(), b = c.b.Make();
    EXPECT_EQ(StrCompBytesZQT(a, b), c.order)
        << (c.a.bytes ? test::ToHex(*c.a.bytes) : "nil") << " / " << (c.b.bytes ? test::ToHex(*c.b.bytes) : "nil");
  }
}

class CharacterComparison : public test::PluginRoadTest {};
INSTANTIATE_TEST_SUITE_P(Roads, CharacterComparison, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

TEST_P(CharacterComparison, ComparesBytesUnderOneTagAndCodePointsUnderTwo) {
  struct Case {
    HostString a, b;
    int32_t order;
  };
  Case cases[] = {
      // The same text in two encodings.
      {HostString::Text("caf\xC3\xA9", EncodingUTF8), HostString::Text("caf\xC3\xA9", EncodingUTF16), 0},
      {HostString::Text("\xC3\xA9", EncodingWindowsLatin1), HostString::Text("\xC3\xA9", EncodingUTF8), 0},
      // U+0100 against U+00FF in UTF-16 (host order, little-endian): the
      // bytes 00 01 sort before FF 00, the code points the other way round.
      {HostString::Units16(u"\u0100"), HostString::Units16(u"\u00FF"), -1},
      {HostString::Units16(u"\u0100"), HostString::Text("\xC3\xBF", EncodingUTF8), 1},
      // Under one tag, as StrCompBytesZQT.
      {HostString::Text("ab", EncodingASCII), HostString::Text("abc", EncodingASCII), -1},
      {HostString("\x80", EncodingNone), HostString("\x7F", EncodingNone), 1},
      // Raw bytes under a different tag are read as Mac Roman: 0x8E is 'é'.
      {HostString("\x8E", EncodingNone), HostString::Text("\xC3\xA9", EncodingUTF8), 0},
      // A nil string has no UTF-8 form at all.
      {HostString(), HostString::Text("a", EncodingUTF16), -1},
      {HostString::Text("a", EncodingUTF16), HostString(), 1},
      {HostString(), HostString(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrCompCharsZQT(c.a, c.b), c.order)
        << test::ToHex(runtime::ByteString(c.a)) << " / " << test::ToHex(runtime::ByteString(c.b));
    // Equal tags never ask for a view: the result is the byte order.
    if (c.a.get() && c.b.get() && c.a.get()->encoding == c.b.get()->encoding) {
      EXPECT_EQ(StrCompCharsZQT(c.a, c.b), StrCompBytesZQT(c.a, c.b));
    }
  }
}

TEST_F(ByteInspection, StrCompCharactersConvertsNothingWhenTheTagsAgree) {
  const HostString a = HostString::Units16(u"\u0100"), b = HostString::Units16(u"\u00FF");
  test::StartPlugin();  // counts host calls from here
  EXPECT_EQ(StrCompCharsZQT(a, b), -1);
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kConvertString), 0);
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kGetStringData), 0);
}

TEST_F(ByteInspection, IsASCIIStringTestsEveryByteByTheMode) {
  struct Case {
    Arg s;
    bool oneArgument, mode0, mode1, mode2, mode3;
  };
  const Case kCases[] = {
      {Utf8("plain text ~"), true, true, true, true, false},
      {Utf8("caf\xC3\xA9"), false, false, false, true, false},
      {Utf8("a\tb"), true, true, false, false, false},
      {Utf8("\x7F"), true, true, true, true, false},
      {Utf8(" "), true, true, true, true, false},
      {Utf8("\x1F"), true, true, false, false, false},
      {Utf8(std::string(1, '\0')), true, true, false, false, false},
      {Utf8("\xFF"), false, false, false, true, false},
      {Utf8(""), false, false, false, false, false},
      {kNil, false, false, false, false, false},
  };
  for (const Case& c : kCases) {
    const HostString s = c.s.Make();
    SCOPED_TRACE(c.s.bytes ? test::ToHex(*c.s.bytes) : "nil");
    EXPECT_EQ(IsASCIIString1(s), c.oneArgument);
    EXPECT_EQ(IsASCIIString2(s, 0), c.mode0);
    EXPECT_EQ(IsASCIIString2(s, 1), c.mode1);
    EXPECT_EQ(IsASCIIString2(s, 2), c.mode2);
    EXPECT_EQ(IsASCIIString2(s, 3), c.mode3);
    EXPECT_FALSE(IsASCIIString2(s, -1));
    EXPECT_FALSE(IsASCIIString2(s, INT32_MAX));
  }
}

TEST_F(ByteInspection, ReplaceNonPrintableGivesNilAndKeepsNothingWhenItsBufferIsRefused) {
  // Longer than the buffers that a WorkBuffer keeps inside itself.
  const std::string text = std::string(300, 'a') + "\tb";
  const HostString s = HostString::Text(text);
  test::heap::ClearFailures();
  test::heap::Fail({0, 1});
  EXPECT_EQ(Take(ReplaceNonPrintableCharactersZQT(s, 46)), Result::Nil());
  EXPECT_EQ(test::heap::Calls(), 1);
  EXPECT_EQ(test::heap::Live(), 0);
  // The other methods of the group allocate nothing.
  EXPECT_EQ(CountOccurancesZQT(s, s), 1);
  EXPECT_EQ(StrCompCharsZQT(s, HostString::Text(text, EncodingUTF16)), 0);
  EXPECT_TRUE(IsASCIIString1(s));
  EXPECT_EQ(test::heap::Calls(), 1);
}

}  // namespace
