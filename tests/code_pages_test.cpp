// The code-page methods through the host: what each character and byte
// becomes with either code page, the round trips, nil results, the decoder's
// one block and the longest argument it takes, and release of the UTF-16
// copy and the block on every path.
#include "encodings/code_pages.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/runtime_testing.h"
#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/code_pages.h"

namespace {

using test::HostString;
using test::Result;

using Method = REALstring (*)(REALstring);

Result Bytes(std::string_view bytes) { return Result::Of(bytes, EncodingNone); }

std::string Utf8FromUnits(std::u16string_view units) {
  auto converted =
      runtime::Convert({reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2}, EncodingUTF16, EncodingUTF8);
  EXPECT_TRUE(converted.has_value());
  return converted ? std::string(converted->begin(), converted->end()) : std::string();
}

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

class CodePages : public test::PluginTest {};

// ---- Encoders -------------------------------------------------------------------------------

TEST_F(CodePages, EncodersGiveTheLowestByteOrDropTheCharacter) {
  const char* kNil = nullptr;
  struct Case {
    std::u16string text;
    const char* iso;  // hex; null: nil
    const char* cp1252;
  } cases[] = {
      {u"\u00E9", "E9", "E9"},
      {u"\u20AC", kNil, "80"},
      {u"\u0081", "81", kNil},  // Windows-1252 holds U+0000 there
      {u"\u0080\u009F", "809F", kNil},
      {u"\u0100", kNil, kNil},
      {u"\U0001F600", kNil, kNil},  // both surrogate halves are dropped
      {u"a\xD800"
       u"b\xDFFF",
       "6162", "6162"},         // lone halves too
      {u"\uFEFF", kNil, kNil},  // a byte-order mark is a character like any other
      {u"\uFEFFok", "6F6B", "6F6B"},
      {std::u16string(1, u'\0'), "00", "00"},  // not one of the five undefined bytes
      {u"\u4E2D\u6587\u0416", kNil, kNil},     // nothing of the code page: nil
      {u"caf\u00E9 \u20AC5 \u4E2D", "636166E920 3520", "636166E920803520"},
      {u"\u0152uvre \u2013 \u201Cq\u201D \u2122", "7576726520 207120", "8C7576726520962093719420 99"},
      {u"\u00FF\u0178\u017E\u0161\u02DC", "FF", "FF9F9E9A98"},
  };
  for (const Case& c : cases) {
    HostString s = HostString::Units16(c.text);
    EXPECT_EQ(test::Take(EncodingToISO8859(s)), c.iso ? Bytes(test::FromHex(c.iso)) : Result::Nil())
        << test::ToHex(std::string(reinterpret_cast<const char*>(c.text.data()), c.text.size() * 2));
    EXPECT_EQ(test::Take(EncodingToCP1252(s)), c.cp1252 ? Bytes(test::FromHex(c.cp1252)) : Result::Nil())
        << test::ToHex(std::string(reinterpret_cast<const char*>(c.text.data()), c.text.size() * 2));
  }
}

TEST_F(CodePages, EncodersReadAnyEncodingThroughTheHostsUTF16Copy) {
  struct Case {
    HostString s;
    const char* cp1252;
  } cases[] = {
      {HostString::Text("\xE2\x82\xAC caf\xC3\xA9", EncodingUTF8), "80 20 636166E9"},
      {HostString("\x80\xE9", EncodingWindowsLatin1), "80E9"},
      {HostString("\x8E\xDB", EncodingMacRoman), "E980"},  // Mac Roman e acute and euro
      {HostString("\x8E", EncodingNone), "E9"},            // raw bytes are read as Mac Roman
      {HostString::Text("\xC3\xA9", EncodingUTF32), "E9"},
      {HostString("\xC3\xA9", EncodingASCII), nullptr},  // the host reads them as two U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Take(EncodingToCP1252(c.s)), c.cp1252 ? Bytes(test::FromHex(c.cp1252)) : Result::Nil());
  }
}

TEST_F(CodePages, EncodersGiveNilWithoutAWholeUnitOrACopy) {
  for (Method encode : {EncodingToISO8859, EncodingToCP1252}) {
    EXPECT_EQ(test::Take(encode(nullptr)), Result::Nil());
    EXPECT_EQ(test::Take(encode(HostString("", EncodingUTF8))), Result::Nil());
    EXPECT_EQ(test::Take(encode(HostString("A", EncodingUTF16))), Result::Nil());       // one byte of a unit
    EXPECT_EQ(test::Take(encode(HostString("A", 0x12345678))), Result::Nil());          // the host cannot convert it
    EXPECT_EQ(test::Take(encode(HostString("AB\x43", EncodingUTF16))), Result::Nil());  // U+4241, odd byte ignored
  }
}

// ---- Decoders -------------------------------------------------------------------------------

TEST_F(CodePages, DecodersGiveOneCharacterPerByte) {
  struct Case {
    const char* bytes;  // hex
    const char* iso;    // hex of the UTF-8 result
    const char* cp1252;
  } cases[] = {
      {"80", "C280", "E282AC"},
      {"E9", "C3A9", "C3A9"},
      {"81 8D 8F 90 9D", "C281 C28D C28F C290 C29D", "00 00 00 00 00"},
      {"9F 41 00", "C29F 41 00", "C5B8 41 00"},
      {"FF FE", "C3BF C3BE", "C3BF C3BE"},  // no byte-order mark is read
  };
  for (const Case& c : cases) {
    HostString s(test::FromHex(c.bytes), EncodingNone);
    EXPECT_EQ(test::Take(DecodingToISO8859(s)), Result::Utf8(test::FromHex(c.iso))) << c.bytes;
    EXPECT_EQ(test::Take(DecodingToCP1252(s)), Result::Utf8(test::FromHex(c.cp1252))) << c.bytes;
  }
  for (const CodePageTable* table : {&escapecharsISO8859, &escapecharsCP1252}) {
    const Method decode = table == &escapecharsCP1252 ? DecodingToCP1252 : DecodingToISO8859;
    const Result expected = Result::Utf8(Utf8FromUnits(reference::DecodeCodePageBytes(AllBytes(), *table)));
    EXPECT_EQ(test::Take(decode(HostString(AllBytes(), EncodingNone))), expected);
  }
}

TEST_F(CodePages, DecodersReadTheStoredBytesWhateverTheTag) {
  for (uint32_t tag : {EncodingUTF8, EncodingUTF16, EncodingASCII, EncodingMacRoman, 0x12345678u}) {
    EXPECT_EQ(test::Take(DecodingToCP1252(HostString("\xC3\xA9", tag))), Result::Utf8("\xC3\x83\xC2\xA9"));
  }
  EXPECT_EQ(test::Take(DecodingToISO8859(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToCP1252(HostString("", EncodingNone))), Result::Nil());
}

// The sizes asked for from the memory blocks since the log was cleared.
std::vector<std::pair<memory_blocks::Request::Kind, Size>> BlockRequests() {
  std::vector<std::pair<memory_blocks::Request::Kind, Size>> out;
  for (const auto& r : memory_blocks::Requests()) {
    if (r.kind != memory_blocks::Request::Kind::kDispose) out.push_back({r.kind, r.size});
  }
  return out;
}

// A 5,000-byte argument decodes completely into one block of the output's
// size, where a block of 6,024 bytes growing by 1 KB would have grown four
// times: the result is the same.
TEST_F(CodePages, ALongArgumentDecodesCompletelyIntoOneBlock) {
  std::mt19937 rng(5000);
  std::string bytes(5000, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  HostString s(bytes, EncodingNone);
  const Result expected = Result::Utf8(Utf8FromUnits(reference::DecodeCodePageBytes(bytes, escapecharsCP1252)));

  memory_blocks::ClearRequests();
  EXPECT_EQ(test::Take(DecodingToCP1252(s)), expected);
  using Kind = memory_blocks::Request::Kind;
  EXPECT_EQ(BlockRequests(), (std::vector<std::pair<Kind, Size>>{{Kind::kNew, 10000}}));

  memory_blocks::ClearRequests();
  EXPECT_EQ(test::Take(reference::DecodingToWithGrowingBlock(s, escapecharsCP1252)), expected);
  EXPECT_EQ(BlockRequests(), (std::vector<std::pair<Kind, Size>>{{Kind::kNew, 6024},
                                                                 {Kind::kResize, 7049},
                                                                 {Kind::kResize, 8073},
                                                                 {Kind::kResize, 9097},
                                                                 {Kind::kResize, 10121}}));
}

// An argument of 1,073,741,808 bytes is one too many for the growing block
// (its last growth would ask for 0x7FFFFFF1 bytes), so it gives nil before any
// block is asked for or any byte is read. The argument is a string that only
// claims that length.
TEST_F(CodePages, AnArgumentTooLongForTheGrowingBlockGivesNilWithoutABlock) {
  for (int32_t length : {1073741808, INT32_MAX - 1024, INT32_MAX}) {
    test::ClaimedString claimed(length);
    memory_blocks::ClearRequests();
    EXPECT_EQ(test::Take(DecodingToCP1252(claimed)), Result::Nil()) << length;
    EXPECT_EQ(test::Take(DecodingToISO8859(claimed)), Result::Nil()) << length;
    EXPECT_TRUE(memory_blocks::Requests().empty()) << length;
  }
}

TEST_F(CodePages, DecoderMatchesTheGrowingBlockOnEveryLengthAroundItsSteps) {
  std::mt19937 rng(1024);
  for (int length : {1, 15, 16, 17, 1023, 1024, 1025, 1026, 2047, 2048, 2049, 3073, 4099}) {
    std::string bytes(static_cast<size_t>(length), '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    HostString s(bytes, EncodingNone);
    EXPECT_EQ(test::Take(DecodingToCP1252(s)), test::Take(reference::DecodingToWithGrowingBlock(s, escapecharsCP1252)))
        << length;
  }
}

// ---- Round trips ------------------------------------------------------------------------------

TEST_F(CodePages, DecodingThenEncodingGivesTheBytesBack) {
  std::string cp1252Expected = AllBytes();
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) cp1252Expected[b] = '\0';
  struct Case {
    Method decode, encode;
    std::string expected;
  } cases[] = {
      {DecodingToISO8859, EncodingToISO8859, AllBytes()},
      {DecodingToCP1252, EncodingToCP1252, cp1252Expected},  // the undefined bytes come back as 0x00
  };
  for (const Case& c : cases) {
    Result text = test::Take(c.decode(HostString(AllBytes(), EncodingNone)));
    ASSERT_FALSE(text.nil);
    EXPECT_EQ(test::Take(c.encode(HostString(text.bytes, text.encoding))), Bytes(c.expected));
  }
  std::mt19937 rng(256);
  for (int round = 0; round < 100; ++round) {
    std::string bytes(1 + rng() % 300, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    Result text = test::Take(DecodingToISO8859(HostString(bytes, EncodingNone)));
    EXPECT_EQ(test::Take(EncodingToISO8859(HostString(text.bytes, text.encoding))), Bytes(bytes));
  }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(CodePages, AFailedCopyBlockOrResultGivesNilAndReleasesEverything) {
  HostString text = HostString::Text(
      "caf\xC3\xA9 \xE2\x82\xAC"
      "5");
  const int64_t alive = Leaked();
  for (Method method : {EncodingToISO8859, EncodingToCP1252, DecodingToISO8859, DecodingToCP1252}) {
    runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
    EXPECT_EQ(test::Take(method(text)), Result::Nil());
    memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
    EXPECT_EQ(test::Take(method(text)), Result::Nil());
    runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
    EXPECT_EQ(test::Take(method(text)), Result::Nil());
    EXPECT_EQ(Leaked(), alive);
    EXPECT_FALSE(test::Take(method(text)).nil);
  }
}

}  // namespace
