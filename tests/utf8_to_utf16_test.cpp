// The runtime's UTF-8 to UTF-16 road: every supported instruction set's path
// against ICU, up to the first ill-formed byte as ICU's U8_NEXT finds it.
#include "runtime/utf8_to_utf16.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"

namespace {

using runtime::conversions::Converted;
using runtime::conversions::WriteUtf8AsUtf16;
using test::ForEachSupportedIsa;
using test::Isa;

// Where the first byte that starts no well-formed character is, or the size.
size_t FirstIllFormed(const std::string& bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return static_cast<size_t>(start);
  }
  return bytes.size();
}

// ICU's UTF-16 of the bytes before `end`, which are well formed.
std::u16string IcuUtf16(const std::string& bytes, size_t end) {
  std::u16string out(end, u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(), static_cast<int32_t>(end), &error);
  EXPECT_TRUE(U_SUCCESS(error));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Runs the path over the bytes, held in a block of their size, into exactly
// `count` units of room at an odd address (so that a load or a store past
// either shows under AddressSanitizer).
std::u16string Write(const std::string& bytes, Isa isa, size_t& read) {
  const test::ExactBytes in(bytes);
  std::vector<uint8_t> out(2 * bytes.size() + 1);
  uint8_t* at = out.data() + 1;
  const Converted run = WriteUtf8AsUtf16(in.span().data(), bytes.size(), reinterpret_cast<uint16_t*>(at), isa);
  read = run.read;
  std::u16string units(run.written, u'\0');
  std::memcpy(units.data(), at, 2 * run.written);
  return units;
}

void ExpectEveryPathMatchesIcu(const std::string& bytes) {
  const size_t end = FirstIllFormed(bytes);
  const std::u16string expected = IcuUtf16(bytes, end);
  ForEachSupportedIsa([&](Isa isa) {
    size_t read = 0;
    ASSERT_EQ(Write(bytes, isa, read), expected) << instruction_sets::NameOf(isa) << ", " << bytes.size() << " bytes";
    ASSERT_EQ(read, end) << instruction_sets::NameOf(isa) << ", " << bytes.size() << " bytes";
  });
}

std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(WriteUtf8AsUtf16, EveryCharacterMatchesIcu) {
  std::string all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all += Utf8(c);
  }
  ExpectEveryPathMatchesIcu(all);
}

// Every first byte with second bytes at the edges of every range, and third
// and fourth bytes that do or do not continue, at places that start, cross
// and end the wide steps, among ASCII and among three-byte characters.
TEST(WriteUtf8AsUtf16, StopsAtEveryKindOfIllFormedSequenceWhereverItStands) {
  const uint8_t kSeconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
  const uint8_t kLater[] = {0x80, 0xBF, 0x41};
  for (const std::string& filler : {std::string("a"), Utf8(0xE9), Utf8(0x4E2D)}) {
    for (size_t at : {0, 1, 11, 15, 16, 30, 33}) {
      std::string before;
      while (before.size() < at) before += filler;
      for (unsigned first = 0x80; first <= 0xFF; ++first) {
        for (uint8_t second : kSeconds) {
          for (uint8_t third : kLater) {
            for (uint8_t fourth : kLater) {
              std::string bytes = before;
              bytes += static_cast<char>(first);
              bytes += static_cast<char>(second);
              bytes += static_cast<char>(third);
              bytes += static_cast<char>(fourth);
              ExpectEveryPathMatchesIcu(bytes);
              for (int i = 0; i < 12; ++i) bytes += filler;
              ExpectEveryPathMatchesIcu(bytes);
            }
          }
        }
      }
    }
  }
}

// Texts that the wide steps take to their very end, or to a few bytes
// before it: ASCII, two- and three-byte characters, each of every length.
TEST(WriteUtf8AsUtf16, TakesTextOfEveryLengthToItsEnd) {
  for (const std::string& unit : {std::string("a"), Utf8(0xE9), Utf8(0x4E2D), Utf8(0x1F600)}) {
    std::string bytes;
    for (size_t n = 0; n < 70; ++n) {
      ExpectEveryPathMatchesIcu(bytes);
      ExpectEveryPathMatchesIcu(bytes + "abc");
      bytes += unit;
    }
  }
}

TEST(WriteUtf8AsUtf16, RandomMixesOfEveryLengthMatchIcu) {
  std::mt19937 rng(34);
  const char32_t kPicks[] = {0x7F,   0x80,   0xE9,   0x7FF,   0x800,   0x20AC,
                             0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
  for (size_t length = 0; length < 120; ++length) {
    for (int round = 0; round < 30; ++round) {
      std::string bytes;
      while (bytes.size() < length) {
        const unsigned r = rng() % 10;
        if (r < 4) bytes += static_cast<char>(rng() % 0x80);
        else if (r < 6) bytes += Utf8(0x80 + rng() % 0x780);
        else if (r < 8) bytes += Utf8(0x800 + rng() % 0xD000);
        else bytes += Utf8(kPicks[rng() % std::size(kPicks)]);
        if (round % 3 == 0 && rng() % 61 == 0) bytes += static_cast<char>(0x80 + rng() % 0x80);
      }
      bytes.resize(length);  // which may cut the last character short
      ExpectEveryPathMatchesIcu(bytes);
    }
  }
}

}  // namespace
