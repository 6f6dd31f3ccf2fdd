// The runtime's UTF-16 to UTF-8 road: every supported instruction set's path
// against ICU, up to the first lone surrogate.
#include "runtime/utf16_to_utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/isa_paths.h"

namespace {

using runtime::conversions::Converted;
using runtime::conversions::WriteUtf16AsUtf8;
using test::ForEachSupportedIsa;
using test::Isa;

// Where the first lone surrogate is, or the size: found unit by unit.
size_t FirstLoneSurrogate(const std::u16string& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 0xD800 || u > 0xDFFF) continue;
    if (u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    return i;
  }
  return units.size();
}

// ICU's UTF-8 of the units before `end`, which holds no lone surrogate.
std::string IcuUtf8(const std::u16string& units, size_t end) {
  std::string out(3 * end, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), static_cast<int32_t>(end), &error);
  EXPECT_TRUE(U_SUCCESS(error));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Runs the path over the units, copied to an odd address so that loads are
// unaligned, into exactly 3 x count bytes of room (so that a store past it
// shows under AddressSanitizer).
std::string Write(const std::u16string& units, Isa isa, size_t& read) {
  std::vector<uint8_t> in(2 * units.size() + 1);
  std::memcpy(in.data() + 1, units.data(), 2 * units.size());
  std::vector<uint8_t> out(3 * units.size());
  const Converted run =
      WriteUtf16AsUtf8(reinterpret_cast<const uint16_t*>(in.data() + 1), units.size(), out.data(), isa);
  read = run.read;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(run.written));
}

void ExpectEveryPathMatchesIcu(const std::u16string& units) {
  const size_t end = FirstLoneSurrogate(units);
  const std::string expected = IcuUtf8(units, end);
  ForEachSupportedIsa([&](Isa isa) {
    size_t read = 0;
    ASSERT_EQ(Write(units, isa, read), expected) << instruction_sets::NameOf(isa) << ", " << units.size() << " units";
    ASSERT_EQ(read, end) << instruction_sets::NameOf(isa) << ", " << units.size() << " units";
  });
}

TEST(WriteUtf16AsUtf8, EveryUnitOutsideTheSurrogatesAndEveryPairMatchIcu) {
  std::u16string all;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  }
  for (uint32_t c = 0x10000; c <= 0x10FFFF; ++c) {
    all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  ExpectEveryPathMatchesIcu(all);
}

TEST(WriteUtf16AsUtf8, StopsAtALoneSurrogateWhereverItStands) {
  // A lone high one (before a unit that is no low one, or at the end), a
  // lone low one, and a pair cut by the end, at every place of a text long
  // enough for several wide steps of ASCII and of three-byte characters.
  const std::u16string kLone[] = {
      u"\xD800"
      u"a",
      u"\xDBFF\xD800", u"\xDC00", u"\xDFFF\xDFFF", u"\xD83D"};
  for (const char16_t filler : {u'a', u'\u00E9', u'\u4E2D'}) {
    for (size_t at = 0; at < 70; ++at) {
      for (const std::u16string& lone : kLone) {
        std::u16string units(at, filler);
        units += lone;
        ExpectEveryPathMatchesIcu(units);
        units += std::u16string(40, filler);
        ExpectEveryPathMatchesIcu(units);
      }
    }
  }
}

TEST(WriteUtf16AsUtf8, LatinTextOfEveryLengthMatchesIcu) {
  // Units below U+0800, ASCII (NUL among it) and two-byte ones mixed within
  // every step, and now and then one unit that takes three bytes or a pair,
  // so that each wide path moves between its steps at every place.
  std::mt19937 rng(7);
  const char16_t kPicks[] = {0, u'a', 0x7F, 0x80, 0xBF, 0xC0, 0xE9, 0xFF, 0x100, 0x7FF};
  for (size_t length = 0; length < 200; ++length) {
    for (int round = 0; round < 12; ++round) {
      std::u16string units;
      while (units.size() < length) {
        units.push_back(kPicks[rng() % std::size(kPicks)]);
        if (round % 4 == 1 && rng() % 61 == 0) units.push_back(0x20AC);
        if (round % 4 == 2 && rng() % 61 == 0) units += u"\xD83D\xDE00";
      }
      units.resize(length);
      ExpectEveryPathMatchesIcu(units);
    }
  }
}

TEST(WriteUtf16AsUtf8, RandomMixesOfEveryLengthMatchIcu) {
  std::mt19937 rng(21);
  // One-, two- and three-byte characters, their boundaries, and surrogates.
  const char16_t kPicks[] = {u'a', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD7FF, 0xE000, 0xFFFE};
  for (size_t length = 0; length < 120; ++length) {
    for (int round = 0; round < 30; ++round) {
      std::u16string units;
      while (units.size() < length) {
        const unsigned r = rng() % 10;
        if (r < 3) {
          units.push_back(static_cast<char16_t>(rng() % 0x80));
        } else if (r == 3 && round % 2 == 0) {
          // A pair, cut by the end when there is room for one unit only.
          units.push_back(static_cast<char16_t>(0xD800 + rng() % 0x400));
          units.push_back(static_cast<char16_t>(0xDC00 + rng() % 0x400));
        } else {
          units.push_back(kPicks[rng() % std::size(kPicks)]);
        }
        if (round % 3 == 0 && rng() % 97 == 0) units.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800));
      }
      units.resize(length);
      ExpectEveryPathMatchesIcu(units);
    }
  }
}

}  // namespace
