// The runtime's conversions between encoding codes: bytes in, bytes out for the
// pairs the plug-in uses, the U+FFFD and '?' rules, byte-order marks kept,
// copies for EncodingNone and same-code targets, and the one-pass conversion
// against the converter path on random valid and malformed text.
#include "runtime/conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "runtime/runtime.h"
#include "tests/support/isa_paths.h"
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
  const char* in;   // hex
  const char* out;  // hex, or "fails"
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
      EXPECT_EQ(*back, survives ? in : std::vector<uint8_t>{'?'}) << std::hex << "code " << code << " byte " << b;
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
    const char* out;  // hex, or nullptr: fails
  } cases[] = {
      {EncodingUTF8, EncodingUTF16, "41C3A9", "4100E900"},
      {EncodingUTF8, EncodingUTF8, "41FF", nullptr},  // no copy unread
      {EncodingUTF16, EncodingUTF16, "00D8", nullptr},
      {EncodingUTF16, EncodingUTF8, "410042", nullptr},
      {EncodingASCII, EncodingUTF8, "80", nullptr},
      {EncodingUTF8, EncodingASCII, "C3A9", nullptr},
      {EncodingUTF8, EncodingMacRoman, "C485", nullptr},
      {EncodingUTF8, EncodingNone, "C3A9", "8E"},  // written as Mac Roman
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

constexpr std::array<uint32_t, 8> kCodes = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                                            EncodingUTF8,     EncodingUTF32, EncodingNone,          kUnknown};

// Whatever ran through a cached converter before (a conversion that stopped in
// the middle of a sequence, an exact one that failed), it converts as the
// converter path of fresh converters does.
TEST(Transcode, AgreesWithTheConverterPathWhateverRanBefore) {
  const std::vector<std::string> inputs = {
      "",     "41",         "C3",         "F09F",     "EDA080",           "3DD8",   "410000", "FFFE4100",
      "80FF", "C3A9E282AC", "00D8410042", "F09F9880", "0000110041000000", "8E8F90",
  };
  for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
    for (uint32_t from : kCodes) {
      for (uint32_t to : kCodes) {
        for (const std::string& hex : inputs) {
          const std::vector<uint8_t> in = Vec(FromHex(hex));
          EXPECT_EQ(runtime::conversions::Transcode(in, from, to, mode),
                    runtime::conversions::TranscodeThroughConverters(in, from, to, mode))
              << std::hex << from << " -> " << to << " of " << hex;
        }
      }
    }
  }
}

// ---- Random text, valid and malformed, in every code ---------------------------------

void PutUnit(std::string& out, uint32_t unit, size_t bytes) {
  // Host byte order, as the runtime reads UTF-16 and UTF-32.
  for (size_t i = 0; i < bytes; ++i) {
    const size_t shift = std::endian::native == std::endian::little ? i : bytes - 1 - i;
    out.push_back(static_cast<char>(unit >> (8 * shift)));
  }
}

// One unit of the code's width: 2 bytes for UTF-16, 4 for UTF-32, else 1.
void PutUnitOf(uint32_t code, std::string& out, uint32_t unit) {
  PutUnit(out, unit, code == EncodingUTF16 ? 2 : code == EncodingUTF32 ? 4 : 1);
}

void PutUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Random text in `code`: mostly characters of every length (ASCII,
// two-byte, BMP, astral), with malformed pieces of the kinds each code can
// have mixed in (stray, truncated, overlong and surrogate UTF-8; lone
// surrogates and an odd last byte in UTF-16; surrogates, values above
// 0x10FFFF and a partial last unit in UTF-32); any bytes for the 8-bit codes.
// Often it starts with a run of ASCII.
class RandomText {
 public:
  explicit RandomText(uint32_t seed) : rng_(seed) {}

  // `pieces` pieces, one in `malformedOneIn` (of the Unicode codes) ill formed.
  std::string In(uint32_t code, size_t pieces, uint32_t malformedOneIn = 4) {
    std::string out;
    if (Chance(2)) {
      for (size_t n = Below(24); n > 0; --n) Put(code, out, Below(0x80));
    }
    for (size_t i = 0; i < pieces; ++i) Piece(code, out, malformedOneIn);
    // The tail of a unit that never ends.
    if (code == EncodingUTF16 && Chance(8)) out.push_back('\x42');
    if (code == EncodingUTF32 && Chance(8)) out.append(1 + Below(3), '\x41');
    return out;
  }

 private:
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
  bool Chance(uint32_t oneIn) { return Below(oneIn) == 0; }
  uint32_t Between(uint32_t low, uint32_t high) { return low + Below(high - low + 1); }

  uint32_t Character() {
    switch (Below(5)) {
      case 0:
      case 1: return Below(0x80);
      case 2: return Between(0x80, 0x7FF);
      case 3: {
        const uint32_t c = Between(0x800, 0xFFFF - 0x800);
        return c >= 0xD800 ? c + 0x800 : c;  // no surrogates
      }
      default: return Between(0x10000, 0x10FFFF);
    }
  }

  void Put(uint32_t code, std::string& out, uint32_t c) {
    if (code == EncodingUTF8) {
      PutUtf8(out, c);
    } else if (code == EncodingUTF16) {
      if (c >= 0x10000) {
        PutUnit(out, 0xD800 + ((c - 0x10000) >> 10), 2);
        PutUnit(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2);
      } else {
        PutUnit(out, c, 2);
      }
    } else if (code == EncodingUTF32) {
      PutUnit(out, c, 4);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }

  void Piece(uint32_t code, std::string& out, uint32_t malformedOneIn) {
    if (code != EncodingUTF8 && code != EncodingUTF16 && code != EncodingUTF32) {
      out.push_back(static_cast<char>(Chance(2) ? Below(0x80) : Below(0x100)));
      return;
    }
    if (!Chance(malformedOneIn)) {
      Put(code, out, Character());
      return;
    }
    if (code == EncodingUTF8) {
      switch (Below(6)) {
        case 0: out.push_back(static_cast<char>(Between(0x80, 0xFF))); break;
        case 1: {  // a character cut short
          std::string whole;
          PutUtf8(whole, Between(0x80, 0x10FFFF));
          out.append(whole, 0, 1 + Below(static_cast<uint32_t>(whole.size()) - 1));
          break;
        }
        case 2:  // overlong forms
          out.push_back(static_cast<char>(Between(0xC0, 0xC1)));
          out.push_back(static_cast<char>(Between(0x80, 0xBF)));
          break;
        case 3:
          out.push_back('\xE0');
          out.push_back(static_cast<char>(Between(0x80, 0x9F)));
          out.push_back(static_cast<char>(Between(0x80, 0xBF)));
          break;
        case 4:  // an encoded surrogate
          out.push_back('\xED');
          out.push_back(static_cast<char>(Between(0xA0, 0xBF)));
          out.push_back(static_cast<char>(Between(0x80, 0xBF)));
          break;
        default:  // beyond U+10FFFF
          out.push_back(static_cast<char>(Chance(2) ? 0xF4 : Between(0xF5, 0xFF)));
          for (size_t n = Below(4); n > 0; --n) {
            out.push_back(static_cast<char>(Between(0x80, 0xBF)));
          }
          break;
      }
    } else if (code == EncodingUTF16) {
      // A lone surrogate, or a byte-order mark either way round.
      const uint32_t kMarks[] = {0xFEFF, 0xFFFE};
      PutUnit(out, Chance(3) ? kMarks[Below(2)] : Between(0xD800, 0xDFFF), 2);
    } else {
      PutUnit(out, Chance(2) ? Between(0xD800, 0xDFFF) : Between(0x110000, 0xFFFFFFFF), 4);
    }
  }

  std::mt19937 rng_;
};

// The ASCII run is copied between codes at each one's width without ICU:
// that rests on every code writing U+0000 to U+007F as one unit of the same
// value, which the converters confirm here for all 128 in every pair.
TEST(Transcode, CopiesAsciiAsTheSameUnitsInEveryCode) {
  for (uint32_t from : kCodes) {
    if (from == kUnknown) continue;
    std::string in;
    for (uint32_t c = 0; c < 0x80; ++c) PutUnitOf(from, in, c);
    for (uint32_t to : kCodes) {
      if (to == kUnknown) continue;
      std::string converted;
      for (uint32_t c = 0; c < 0x80; ++c) PutUnitOf(to, converted, c);
      for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
        // (The host's rules copy to EncodingNone and to the same code.)
        const bool copied = mode == Malformed::kReplace && (to == EncodingNone || to == from);
        const std::vector<uint8_t> out = Vec(copied ? in : converted);
        EXPECT_EQ(runtime::conversions::TranscodeThroughConverters(Vec(in), from, to, mode), out)
            << std::hex << from << " -> " << to;
        EXPECT_EQ(runtime::conversions::Transcode(Vec(in), from, to, mode), out) << std::hex << from << " -> " << to;
      }
    }
  }
}

// The ASCII run ends at every place within and after the widest steps that
// scan and copy it, in every pair of codes, on every path: a run of 0 to 99
// units, then a character that ends it, then more ASCII.
TEST(Transcode, EndsTheAsciiRunWhereverItEnds) {
  for (uint32_t from : kCodes) {
    if (from == kUnknown) continue;
    for (size_t run = 0; run < 100; ++run) {
      std::string in;
      for (size_t i = 0; i < run; ++i) PutUnitOf(from, in, 0x20 + i % 0x5F);
      if (from == EncodingUTF8) {
        in += "\xC3\xA9";
      } else {
        PutUnitOf(from, in, 0xE9);
      }
      for (size_t i = 0; i < 9; ++i) PutUnitOf(from, in, 'a' + i);
      for (uint32_t to : kCodes) {
        if (to == kUnknown) continue;
        for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
          const auto expected = runtime::conversions::TranscodeThroughConverters(Vec(in), from, to, mode);
          test::ForEachSupportedIsa([&](test::Isa isa) {
            ASSERT_EQ(runtime::conversions::Transcode(Vec(in), from, to, mode, isa), expected)
                << std::hex << from << " -> " << to << " after " << std::dec << run << " units on "
                << instruction_sets::NameOf(isa);
          });
        }
      }
    }
  }
}

// Transcode against the converter path on random text, valid and malformed,
// from every code to every code in both modes: short texts, and long ones that
// cross the pivot buffer between the two converters many times. The
// conversion's buffer is sized by MaxTranscodedSize alone, so a bound that
// falls short shows up as a failed conversion.
TEST(Transcode, AgreesWithTheConverterPathOnRandomText) {
  RandomText random(13);
  for (uint32_t from : kCodes) {
    for (int i = 0; i < 200; ++i) {
      const std::string text = random.In(from, i < 190 ? i % 24 : 3000);
      const std::vector<uint8_t> in = Vec(text);
      for (uint32_t to : kCodes) {
        for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
          const auto expected = runtime::conversions::TranscodeThroughConverters(in, from, to, mode);
          test::ForEachSupportedIsa([&](test::Isa isa) {
            ASSERT_EQ(runtime::conversions::Transcode(in, from, to, mode, isa), expected)
                << std::hex << from << " -> " << to << (mode == Malformed::kFail ? " exact" : "") << " on "
                << instruction_sets::NameOf(isa) << " of " << ToHex(text);
          });
        }
      }
    }
  }
}

// Long texts between the Unicode codes, well formed for hundreds of
// characters at a time (as the kernels take them) with an ill-formed piece
// now and then (as ICU takes the piece after each), on every path.
TEST(Transcode, AgreesWithTheConverterPathOnLongTextWithRareIllFormedPieces) {
  RandomText random(41);
  const uint32_t kUnicode[] = {EncodingUTF8, EncodingUTF16, EncodingUTF32};
  for (uint32_t from : kUnicode) {
    for (int i = 0; i < 40; ++i) {
      const std::string text =
          random.In(from, 200 + 40 * static_cast<size_t>(i), 50 + 20 * static_cast<uint32_t>(i % 5));
      const std::vector<uint8_t> in = Vec(text);
      for (uint32_t to : kUnicode) {
        for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
          const auto expected = runtime::conversions::TranscodeThroughConverters(in, from, to, mode);
          test::ForEachSupportedIsa([&](test::Isa isa) {
            ASSERT_EQ(runtime::conversions::Transcode(in, from, to, mode, isa), expected)
                << std::hex << from << " -> " << to << (mode == Malformed::kFail ? " exact" : "") << " on "
                << instruction_sets::NameOf(isa) << " of " << ToHex(text);
          });
        }
      }
    }
  }
}

// The bound holds for text made of one kind of piece repeated, the longest
// output per input byte there is: each kind of character and of malformed
// sequence, with and without a partial unit at the end, alone and after a run
// of ASCII (which counts at its exact size), into every code.
TEST(MaxTranscodedSize, HoldsForTheLongestOutputOfEveryPiece) {
  const std::pair<uint32_t, std::vector<std::string>> kPieces[] = {
      {EncodingUTF8,
       {"41", "C3A9", "E282AC", "F09F9880", "FF", "80", "C0AF", "E282", "EDA080", "F4908080", "F8888080"}},
      {EncodingUTF16, {"4100", "E900", "AC20", "3DD800DE", "00D8", "00DC", "FFFE"}},
      {EncodingUTF32, {"41000000", "E9000000", "AC200000", "00F60100", "00D80000", "00001100", "FFFFFFFF"}},
      {EncodingMacRoman, {"41", "8E", "F0", "FF"}},
      {EncodingWindowsLatin1, {"41", "80", "81", "FF"}},
      {EncodingASCII, {"41", "80"}},
      {EncodingNone, {"41", "F0"}},
  };
  for (const auto& [from, pieces] : kPieces) {
    for (const std::string& piece : pieces) {
      for (const char* tail : {"", "41", "4142", "414243"}) {
        for (bool afterAscii : {false, true}) {
          std::string text;
          if (afterAscii) {
            for (int i = 0; i < 5; ++i) PutUnitOf(from, text, 'A');
          }
          for (int i = 0; i < 64; ++i) text += FromHex(piece);
          text += FromHex(tail);
          for (uint32_t to : kCodes) {
            if (to == kUnknown) continue;
            for (Malformed mode : {Malformed::kReplace, Malformed::kFail}) {
              const auto out = runtime::conversions::TranscodeThroughConverters(Vec(text), from, to, mode);
              if (!out) continue;
              const uint64_t bound = runtime::conversions::MaxTranscodedSize(Vec(text), from, to, mode);
              EXPECT_LE(out->size(), bound) << std::hex << from << " -> " << to << " of " << ToHex(text);
            }
          }
        }
      }
    }
  }
}

TEST(MaxTranscodedSize, IsExactForTextAllAsciiAndZeroForUnknownCodes) {
  using runtime::conversions::MaxTranscodedSize;
  EXPECT_EQ(MaxTranscodedSize(Vec(FromHex("410042004300")), EncodingUTF16, EncodingUTF8, Malformed::kReplace), 3u);
  EXPECT_EQ(MaxTranscodedSize(Vec("abc"), EncodingUTF8, EncodingUTF32, Malformed::kFail), 12u);
  EXPECT_EQ(MaxTranscodedSize(Vec("abc"), EncodingUTF8, EncodingUTF8, Malformed::kReplace), 3u);
  EXPECT_EQ(MaxTranscodedSize(Vec("abc"), EncodingUTF8, kUnknown, Malformed::kReplace), 0u);
  EXPECT_EQ(MaxTranscodedSize(Vec("abc"), kUnknown, EncodingUTF8, Malformed::kFail), 0u);
}

// A leading ASCII run counts one target unit per unit wherever it ends:
// the bound of the whole text is the run's exact size plus the bound of the
// rest, which starts with a unit above 0x7F (written in each place that a
// wide step of 8, 16 or 32 bytes, or a word, can miss or take too soon).
TEST(MaxTranscodedSize, CountsTheAsciiRunExactlyWhereverItEnds) {
  using runtime::conversions::MaxTranscodedSize;
  for (uint32_t from : {EncodingUTF8, EncodingUTF16, EncodingUTF32, EncodingWindowsLatin1}) {
    std::string rest;
    PutUnitOf(from, rest, 0xC3);  // a lead byte, a Latin letter or a code-page byte
    for (int i = 0; i < 40; ++i) PutUnitOf(from, rest, 'A');
    for (size_t run = 0; run <= 80; ++run) {
      std::string text;
      for (size_t i = 0; i < run; ++i) PutUnitOf(from, text, 'a' + i % 26);
      text += rest;
      for (uint32_t to : {EncodingUTF8, EncodingUTF16, EncodingUTF32}) {
        const uint64_t unitBytes = to == EncodingUTF8 ? 1 : to == EncodingUTF16 ? 2 : 4;
        EXPECT_EQ(MaxTranscodedSize(Vec(text), from, to, Malformed::kReplace),
                  run * unitBytes + MaxTranscodedSize(Vec(rest), from, to, Malformed::kReplace))
            << std::hex << from << " -> " << to << std::dec << " after a run of " << run;
      }
    }
  }
}

// UTF-16 and UTF-32 at an odd address on either side take the converters
// instead of ICU's direct functions; the bytes are the same.
TEST(TranscodeInto, WritesTheSameBytesAtAnyAlignment) {
  RandomText random(31);
  using Outcome = runtime::conversions::Written::Outcome;
  for (uint32_t from : {EncodingUTF8, EncodingUTF16, EncodingUTF32}) {
    for (uint32_t to : {EncodingUTF8, EncodingUTF16, EncodingUTF32}) {
      for (int i = 0; i < 50; ++i) {
        const std::string text = random.In(from, 1 + i % 16 + (i % 5 == 0 ? 60 : 0));
        const auto expected =
            runtime::conversions::TranscodeThroughConverters(Vec(text), from, to, Malformed::kReplace);
        ASSERT_TRUE(expected);
        for (size_t inOffset : {0, 1}) {
          for (size_t outOffset : {0, 1, 2}) {
            std::vector<uint8_t> in(inOffset);
            in.insert(in.end(), text.begin(), text.end());
            std::vector<uint8_t> out(outOffset +
                                     runtime::conversions::MaxTranscodedSize(Vec(text), from, to, Malformed::kReplace));
            test::ForEachSupportedIsa([&](test::Isa isa) {
              const auto w =
                  runtime::conversions::TranscodeInto(std::span(in).subspan(inOffset), from, to, Malformed::kReplace,
                                                      std::span(out).subspan(outOffset), isa);
              ASSERT_EQ(w.outcome, Outcome::kDone);
              const auto written = std::span(out).subspan(outOffset, w.size);
              EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), *expected)
                  << std::hex << from << " -> " << to << " of " << ToHex(text) << " at offsets " << inOffset << ", "
                  << outOffset << " on " << instruction_sets::NameOf(isa);
            });
          }
        }
      }
    }
  }
}

// A buffer too small is reported as such, with nothing written past its end,
// for a copy, the ASCII run and a conversion alike.
TEST(TranscodeInto, ReportsABufferTooSmall) {
  using Outcome = runtime::conversions::Written::Outcome;
  const std::vector<uint8_t> ascii = Vec("abcdef");
  const std::vector<uint8_t> mixed = Vec(FromHex("41C3A9E282AC"));
  struct Case {
    const std::vector<uint8_t>& in;
    uint32_t from, to;
  } cases[] = {{ascii, EncodingUTF8, EncodingUTF8},
               {ascii, EncodingUTF8, EncodingUTF16},
               {mixed, EncodingUTF8, EncodingUTF16},
               {mixed, EncodingUTF8, EncodingWindowsLatin1}};
  for (const Case& c : cases) {
    const auto whole = runtime::conversions::Transcode(c.in, c.from, c.to, Malformed::kReplace);
    ASSERT_TRUE(whole);
    std::vector<uint8_t> out(whole->size() + 8, 0xEE);
    const auto w = runtime::conversions::TranscodeInto(c.in, c.from, c.to, Malformed::kReplace,
                                                       std::span(out).first(whole->size() - 1));
    EXPECT_EQ(w.outcome, Outcome::kNoRoom) << std::hex << c.from << " -> " << c.to;
    EXPECT_EQ(out[whole->size() - 1], 0xEE);
  }
}

// A text whose UTF-16 form the process cannot hold (2^30 units: only a
// 32-bit process has a text that long and cannot) fails like a lack of
// memory, nil from REALConvertString, and throws nothing, on the converter
// path and on the one-pass path alike. Into UTF-8 the one pass needs no UTF-16
// form: it converts when the process can hold the result, and otherwise
// fails the same way.
TEST(Transcode, FailsATextTooLongForItsUtf16Form) {
  constexpr size_t kBytes = size_t{1} << 30;
  if (std::u16string().max_size() > kBytes) GTEST_SKIP() << "this process can hold 2^30 UTF-16 units";
  // Zeros that the C library maps fresh, so that the text costs no memory
  // until read.
  std::unique_ptr<uint8_t, decltype(&std::free)> text(static_cast<uint8_t*>(std::calloc(kBytes, 1)), &std::free);
  if (!text) GTEST_SKIP() << "no 1 GiB of address space for the text";
  const std::span<const uint8_t> bytes(text.get(), kBytes);
  for (uint32_t to : {EncodingUTF16, EncodingUTF8}) {
    EXPECT_FALSE(runtime::conversions::TranscodeThroughConverters(bytes, EncodingMacRoman, to, Malformed::kReplace))
        << std::hex << to;
  }
  EXPECT_FALSE(runtime::conversions::Transcode(bytes, EncodingMacRoman, EncodingUTF16, Malformed::kReplace));
  const auto utf8 = runtime::conversions::Transcode(bytes, EncodingMacRoman, EncodingUTF8, Malformed::kReplace);
  if (utf8) {
    EXPECT_EQ(utf8->size(), kBytes);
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

// A memory that counts its calls; its shrink cuts in place, refuses, or is
// missing.
struct CountingMemory {
  enum class Shrink { kInPlace, kRefuses, kMissing };
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline int shrinks = 0;
  static inline bool refuses = false;
  static runtime::conversions::BlockMemory Of(Shrink shrink) {
    allocations = releases = shrinks = 0;
    refuses = shrink == Shrink::kRefuses;
    runtime::conversions::BlockMemory m = {[](size_t bytes) {
                                             ++allocations;
                                             return std::malloc(bytes);
                                           },
                                           [](void* block, size_t) {
                                             ++releases;
                                             std::free(block);
                                           },
                                           [](void* block, size_t, size_t bytes) -> void* {
                                             ++shrinks;
                                             return refuses ? nullptr : std::realloc(block, bytes);
                                           }};
    if (shrink == Shrink::kMissing) m.shrink = nullptr;
    return m;
  }
};

TEST(TranscodeIntoNewBlock, GivesBackUnusedRoomByShrinkingOrMovingAndKeepsTheText) {
  // 300 two-byte characters: the room for the worst case (a unit for every
  // byte) leaves 600 bytes unused, well above what is kept.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  using Shrink = CountingMemory::Shrink;
  struct Row {
    Shrink shrink;
    int allocations, releases, shrinks;
  };
  for (const Row& row :
       {Row{Shrink::kInPlace, 1, 0, 1}, Row{Shrink::kRefuses, 2, 1, 1}, Row{Shrink::kMissing, 2, 1, 0}}) {
    const auto memory = CountingMemory::Of(row.shrink);
    const auto b = runtime::conversions::TranscodeIntoNewBlock(bytes, EncodingUTF8, EncodingUTF16, Malformed::kReplace,
                                                               8, 2, INT32_MAX, memory);
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(b.length, 600u);
    EXPECT_EQ(b.size, 8u + 600u + 2u);
    for (size_t i = 0; i < 300; ++i) {
      ASSERT_EQ(b.block[8 + 2 * i], 0xE9);
      ASSERT_EQ(b.block[8 + 2 * i + 1], 0x00);
    }
    EXPECT_EQ(CountingMemory::allocations, row.allocations);
    EXPECT_EQ(CountingMemory::releases, row.releases);
    EXPECT_EQ(CountingMemory::shrinks, row.shrinks);
    memory.release(b.block, b.size);
  }
}

}  // namespace
