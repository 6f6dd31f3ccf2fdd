// The runtime's UTF-16 to UTF-8 road: the wide path against the scalar one
// and both against ICU, up to the first surrogate.
#include "runtime/utf16_to_utf8.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using runtime::conversions::BmpRun;
using runtime::conversions::WriteBmpAsUtf8;
using runtime::conversions::WriteBmpAsUtf8Scalar;

// ICU's UTF-8 of the units before the first surrogate.
std::string IcuUtf8(const std::u16string& units) {
  size_t end = 0;
  while (end < units.size() && (units[end] < 0xD800 || units[end] > 0xDFFF)) ++end;
  std::string out(3 * end, '\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units.data(), static_cast<int32_t>(end), &error);
  EXPECT_TRUE(U_SUCCESS(error));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Runs `write` over the units, copied to an odd address so that loads are
// unaligned, into exactly 3 x count bytes of room.
std::string Write(BmpRun (*write)(const uint16_t*, size_t, uint8_t*), const std::u16string& units,
                  size_t& read) {
  std::vector<uint8_t> in(2 * units.size() + 1);
  std::memcpy(in.data() + 1, units.data(), 2 * units.size());
  std::vector<uint8_t> out(3 * units.size());
  const BmpRun run = write(reinterpret_cast<const uint16_t*>(in.data() + 1), units.size(), out.data());
  read = run.read;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(run.written));
}

void ExpectBothMatchIcu(const std::u16string& units) {
  const std::string expected = IcuUtf8(units);
  size_t end = 0;
  while (end < units.size() && (units[end] < 0xD800 || units[end] > 0xDFFF)) ++end;
  size_t read = 0;
  ASSERT_EQ(Write(WriteBmpAsUtf8, units, read), expected) << units.size() << " units";
  ASSERT_EQ(read, end);
  ASSERT_EQ(Write(WriteBmpAsUtf8Scalar, units, read), expected) << units.size() << " units";
  ASSERT_EQ(read, end);
}

TEST(WriteBmpAsUtf8, EveryUnitOutsideTheSurrogatesMatchesIcu) {
  std::u16string all;
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    if (u < 0xD800 || u > 0xDFFF) all.push_back(static_cast<char16_t>(u));
  }
  ExpectBothMatchIcu(all);
}

TEST(WriteBmpAsUtf8, RandomMixesOfEveryLengthMatchIcuAndStopAtTheFirstSurrogate) {
  std::mt19937 rng(21);
  // One-, two- and three-byte characters, their boundaries, and surrogates.
  const char16_t kPicks[] = {u'a', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD7FF, 0xE000};
  for (size_t length = 0; length < 120; ++length) {
    for (int round = 0; round < 30; ++round) {
      std::u16string units(length, u'x');
      for (char16_t& u : units) {
        const unsigned r = rng() % 8;
        u = r < 3 ? static_cast<char16_t>(rng() % 0x80) : kPicks[rng() % std::size(kPicks)];
        if (round % 3 == 0 && rng() % 97 == 0) u = static_cast<char16_t>(0xD800 + rng() % 0x800);
      }
      ExpectBothMatchIcu(units);
    }
  }
}

}  // namespace
