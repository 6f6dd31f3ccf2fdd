// The runtime's conversions between encoding codes: bytes in, bytes out for the
// pairs the plug-in uses, the U+FFFD and '?' rules, byte-order marks kept,
// copies for EncodingNone and same-code targets, and the converter cache
// against converters opened afresh.
#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "runtime/runtime.h"
#include "tests/support/plugin_test.h"

namespace {

using runtime::conversions::Malformed;
using test::FromHex;
using test::ToHex;

constexpr uint32_t kUnknown = 0x00001234;

std::vector<uint8_t> Vec(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

// The conversion as hex digits, or "fails".
std::string Converted(const std::string& hexIn, uint32_t from, uint32_t to) {
  auto out = runtime::Convert(Vec(FromHex(hexIn)), from, to);
  if (!out) return "fails";
  return ToHex(std::string(out->begin(), out->end()));
}

struct Case {
  const char* what;
  uint32_t from;
  uint32_t to;
  const char* in;    // hex
  const char* out;   // hex, or "fails"
};

constexpr Case kCases[] = {
    // UTF-8 to and from UTF-16 (little-endian), the plug-in's main road.
    {"utf8 to utf16", EncodingUTF8, EncodingUTF16, "41C3A9", "4100E900"},
    {"astral to surrogate pair", EncodingUTF8, EncodingUTF16, "F09F9880", "3DD800DE"},
    {"utf8 mark kept", EncodingUTF8, EncodingUTF16, "EFBBBF41", "FFFE4100"},
    {"utf16 to utf8", EncodingUTF16, EncodingUTF8, "4100E900AC20", "41C3A9E282AC"},
    {"utf16 mark kept", EncodingUTF16, EncodingUTF8, "FFFE4100", "EFBBBF41"},
    {"utf16 FFFE is a character", EncodingUTF16, EncodingUTF8, "FEFF", "EFBFBE"},
    {"utf16 pair to utf8", EncodingUTF16, EncodingUTF8, "3DD800DE", "F09F9880"},
    {"utf16 nul kept", EncodingUTF16, EncodingUTF8, "00004100", "0041"},
    // Malformed input into a Unicode target: U+FFFD.
    {"lone high surrogate", EncodingUTF16, EncodingUTF8, "3DD84100", "EFBFBD41"},
    {"lone low surrogate", EncodingUTF16, EncodingUTF8, "00DE4100", "EFBFBD41"},
    {"high surrogate at end", EncodingUTF16, EncodingUTF8, "41003DD8", "41EFBFBD"},
    {"odd utf16 byte", EncodingUTF16, EncodingUTF8, "410042", "41EFBFBD"},
    {"utf8 stray byte", EncodingUTF8, EncodingUTF16, "41FF42", "4100FDFF4200"},
    {"utf8 truncated", EncodingUTF8, EncodingUTF16, "41C3", "4100FDFF"},
    {"utf8 stray continuation", EncodingUTF8, EncodingUTF16, "80", "FDFF"},
    {"utf8 overlong", EncodingUTF8, EncodingUTF16, "C0AF", "FDFFFDFF"},
    {"utf8 encoded surrogate", EncodingUTF8, EncodingUTF16, "EDA080", "FDFFFDFFFDFF"},
    {"ascii high byte", EncodingASCII, EncodingUTF8, "4180", "41EFBFBD"},
    {"utf32 beyond unicode", EncodingUTF32, EncodingUTF8, "0000110041000000", "EFBFBD41"},
    {"utf32 surrogate", EncodingUTF32, EncodingUTF8, "00D80000", "EFBFBD"},
    {"utf32 trailing bytes", EncodingUTF32, EncodingUTF8, "4100000042", "41EFBFBD"},
    // Malformed input into a single-byte target: '?'.
    {"utf8 stray byte to ascii", EncodingUTF8, EncodingASCII, "41FF", "413F"},
    {"ascii high byte to mac roman", EncodingASCII, EncodingMacRoman, "4180", "413F"},
    {"lone surrogate to latin-1", EncodingUTF16, EncodingWindowsLatin1, "00D84100", "3F41"},
    // Characters a single-byte target cannot hold: '?'.
    {"e-acute to ascii", EncodingUTF8, EncodingASCII, "41C3A9", "413F"},
    {"ogonek to mac roman", EncodingUTF8, EncodingMacRoman, "C485", "3F"},
    {"astral to mac roman", EncodingUTF8, EncodingMacRoman, "F09F9880", "3F"},
    {"omega to latin-1", EncodingUTF8, EncodingWindowsLatin1, "CEA9", "3F"},
    {"astral to latin-1 is one ?", EncodingUTF16, EncodingWindowsLatin1, "3DD800DE", "3F"},
    // Single-byte code pages.
    {"mac roman e-acute", EncodingMacRoman, EncodingUTF8, "8E", "C3A9"},
    {"mac roman bullet", EncodingMacRoman, EncodingUTF8, "A5", "E280A2"},
    {"mac roman euro", EncodingMacRoman, EncodingUTF8, "DB", "E282AC"},
    {"mac roman apple", EncodingMacRoman, EncodingUTF8, "F0", "EFA3BF"},
    {"to mac roman", EncodingUTF8, EncodingMacRoman, "C3A9E282AC", "8EDB"},
    {"latin-1 euro", EncodingWindowsLatin1, EncodingUTF8, "80", "E282AC"},
    {"latin-1 e-acute", EncodingWindowsLatin1, EncodingUTF8, "E9", "C3A9"},
    {"latin-1 unassigned 81", EncodingWindowsLatin1, EncodingUTF8, "81", "C281"},
    {"to latin-1", EncodingUTF8, EncodingWindowsLatin1, "C5A1E282AC", "9A80"},
    {"latin-1 to mac roman", EncodingWindowsLatin1, EncodingMacRoman, "E9", "8E"},
    {"ascii to utf16", EncodingASCII, EncodingUTF16, "417F", "41007F00"},
    // UTF-32 (little-endian).
    {"utf8 to utf32", EncodingUTF8, EncodingUTF32, "41F09F9880", "4100000000F60100"},
    {"utf32 to utf16", EncodingUTF32, EncodingUTF16, "00F60100", "3DD800DE"},
    {"utf16 to utf32", EncodingUTF16, EncodingUTF32, "3DD800DE", "00F60100"},
    {"utf32 mark kept", EncodingUTF32, EncodingUTF8, "FFFE0000", "EFBBBF"},
    // EncodingNone: read as Mac Roman; as a target, a copy.
    {"none read as mac roman", EncodingNone, EncodingUTF8, "8E", "C3A9"},
    {"none utf8 bytes are two characters", EncodingNone, EncodingUTF8, "C3A9", "E2889AC2A9"},
    {"none to utf16", EncodingNone, EncodingUTF16, "41", "4100"},
    {"to none copies utf16", EncodingUTF16, EncodingNone, "4100", "4100"},
    {"to none copies malformed", EncodingUTF8, EncodingNone, "FF", "FF"},
    {"none to none", EncodingNone, EncodingNone, "FF00", "FF00"},
    // Same code: the bytes unchanged, never sanitised.
    {"same code odd utf16", EncodingUTF16, EncodingUTF16, "41", "41"},
    {"same code lone surrogate", EncodingUTF16, EncodingUTF16, "00D8", "00D8"},
    {"same code utf16 mark", EncodingUTF16, EncodingUTF16, "FFFE4100", "FFFE4100"},
    {"same code utf8 malformed", EncodingUTF8, EncodingUTF8, "FFC3", "FFC3"},
    {"same code ascii high", EncodingASCII, EncodingASCII, "80", "80"},
    {"same code utf32 partial", EncodingUTF32, EncodingUTF32, "410000", "410000"},
    {"empty", EncodingUTF8, EncodingUTF16, "", ""},
    // Unknown codes on either side.
    {"unknown source", kUnknown, EncodingUTF8, "41", "fails"},
    {"unknown target", EncodingUTF8, kUnknown, "41", "fails"},
    {"unknown to none", kUnknown, EncodingNone, "41", "fails"},
    {"unknown to itself", kUnknown, kUnknown, "41", "fails"},
};

TEST(Convert, GivesTheBytesOfTheTable) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Converted(c.in, c.from, c.to), c.out) << c.what;
  }
}

// Every byte through a code page and back; the 128 ASCII bytes and nothing else
// survive US-ASCII.
TEST(Convert, RoundTripsEveryByteOfTheSingleByteCodePages) {
  for (uint32_t code : {EncodingMacRoman, EncodingWindowsLatin1, EncodingASCII}) {
    for (int b = 0; b < 256; ++b) {
      const std::vector<uint8_t> in = {static_cast<uint8_t>(b)};
      auto utf8 = runtime::Convert(in, code, EncodingUTF8);
      ASSERT_TRUE(utf8);
      auto back = runtime::Convert(*utf8, EncodingUTF8, code);
      ASSERT_TRUE(back);
      const bool survives = code != EncodingASCII || b < 0x80;
      EXPECT_EQ(*back, survives ? in : std::vector<uint8_t>{'?'})
          << std::hex << "code " << code << " byte " << b;
    }
  }
}

// Every UTF-16 unit alone: a surrogate becomes U+FFFD, every other unit is a
// character that survives UTF-8 and UTF-32.
TEST(Convert, RoundTripsEveryUtf16UnitButLoneSurrogates) {
  for (uint32_t unit = 0; unit < 0x10000; ++unit) {
    const std::vector<uint8_t> in = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
    const bool surrogate = unit >= 0xD800 && unit < 0xE000;
    for (uint32_t via : {EncodingUTF8, EncodingUTF32}) {
      auto there = runtime::Convert(in, EncodingUTF16, via);
      ASSERT_TRUE(there);
      auto back = runtime::Convert(*there, via, EncodingUTF16);
      ASSERT_TRUE(back);
      const std::vector<uint8_t> expected = surrogate ? std::vector<uint8_t>{0xFD, 0xFF} : in;
      EXPECT_EQ(*back, expected) << std::hex << unit;
    }
  }
}

TEST(Transcode, ExactModeFailsWhereTheHostWouldReplace) {
  struct ExactCase {
    uint32_t from, to;
    const char* in;
    const char* out;   // hex, or nullptr: fails
  } cases[] = {
      {EncodingUTF8, EncodingUTF16, "41C3A9", "4100E900"},
      {EncodingUTF8, EncodingUTF8, "41FF", nullptr},        // no copy unread
      {EncodingUTF16, EncodingUTF16, "00D8", nullptr},
      {EncodingUTF16, EncodingUTF8, "410042", nullptr},
      {EncodingASCII, EncodingUTF8, "80", nullptr},
      {EncodingUTF8, EncodingASCII, "C3A9", nullptr},
      {EncodingUTF8, EncodingMacRoman, "C485", nullptr},
      {EncodingUTF8, EncodingNone, "C3A9", "8E"},           // written as Mac Roman
      {EncodingNone, EncodingUTF8, "8E", "C3A9"},
      {kUnknown, EncodingUTF8, "41", nullptr},
  };
  for (const ExactCase& c : cases) {
    const std::string in = FromHex(c.in);
    auto out = runtime::conversions::Transcode(Vec(in), c.from, c.to, Malformed::kFail);
    if (!c.out) {
      EXPECT_FALSE(out) << c.in;
    } else {
      ASSERT_TRUE(out) << c.in;
      EXPECT_EQ(ToHex(std::string(out->begin(), out->end())), c.out);
    }
  }
}

// Whatever ran through a cached converter before (a conversion that stopped in
// the middle of a sequence, an exact one that failed), it converts as a
// converter opened afresh does.
TEST(Transcode, CachedConvertersAgreeWithFreshOnes) {
  const std::vector<std::string> inputs = {
      "", "41", "C3", "F09F", "EDA080", "3DD8", "410000", "FFFE4100", "80FF", "C3A9E282AC",
      "00D8410042", "F09F9880", "0000110041000000", "8E8F90",
  };
  constexpr std::array<uint32_t, 8> kCodes = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1,
                                              EncodingASCII,    EncodingUTF8,  EncodingUTF32,
                                              EncodingNone,     kUnknown};
  for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
    for (uint32_t from : kCodes) {
      for (uint32_t to : kCodes) {
        for (const std::string& hex : inputs) {
          const std::vector<uint8_t> in = Vec(FromHex(hex));
          EXPECT_EQ(runtime::conversions::Transcode(in, from, to, mode),
                    runtime::conversions::TranscodeWithFreshConverters(in, from, to, mode))
              << std::hex << from << " -> " << to << " of " << hex;
        }
      }
    }
  }
}

// A text whose UTF-16 form the process cannot hold fails like a lack of memory
// (nil from REALConvertString) and throws nothing. Only a 32-bit process
// reaches the bound with a text it can have: 2^30 - 1 units.
TEST(Transcode, FailsATextTooLongForItsUtf16Form) {
  constexpr size_t kBytes = size_t{1} << 30;
  if (std::u16string().max_size() > kBytes) GTEST_SKIP() << "this process can hold 2^30 UTF-16 units";
  // Never written nor read: the conversion is refused on its size alone.
  std::unique_ptr<uint8_t[]> text(new (std::nothrow) uint8_t[kBytes]);
  if (!text) GTEST_SKIP() << "no 1 GiB of address space for the text";
  for (uint32_t to : {EncodingUTF16, EncodingUTF8}) {
    EXPECT_FALSE(runtime::conversions::Transcode({text.get(), kBytes}, EncodingMacRoman, to,
                                                 Malformed::kReplace))
        << std::hex << to;
  }
}

TEST(EncodingName, NamesEveryCodeAndReadsItBack) {
  constexpr std::pair<uint32_t, const char*> kNames[] = {
      {EncodingMacRoman, "MacRoman"}, {EncodingUTF16, "UTF16"}, {EncodingWindowsLatin1, "WindowsLatin1"},
      {EncodingASCII, "ASCII"},       {EncodingUTF8, "UTF8"},   {EncodingUTF32, "UTF32"},
      {EncodingNone, "None"},
  };
  for (auto [code, name] : kNames) {
    EXPECT_EQ(runtime::EncodingName(code), name);
    EXPECT_EQ(runtime::EncodingFromName(name), code);
    EXPECT_TRUE(runtime::IsKnownEncoding(code));
  }
  EXPECT_EQ(runtime::EncodingName(kUnknown), std::nullopt);
  EXPECT_EQ(runtime::EncodingFromName("utf8"), std::nullopt);
  EXPECT_EQ(runtime::EncodingFromName(""), std::nullopt);
  EXPECT_FALSE(runtime::IsKnownEncoding(kUnknown));
}

}  // namespace
