// Tests of the counting kernels: every path (the one-byte counts, the
// filtered searches, Two-Way alone on the plain path) against the plain scan,
// over random texts on small alphabets where candidates overlap, at many
// lengths and offsets, and on the inputs that make a naive search quadratic.
// Texts sit in buffers of their exact size, so that a read past the end
// shows under AddressSanitizer.
#include "bytes/kernels/count_occurrences.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/byte_inspection.h"

namespace {

using instruction_sets::Isa;
using instruction_sets::NameOf;

// Every path agrees with the plain scan on (text, find).
void ExpectAllPathsCount(std::string_view text, std::string_view find) {
  const size_t expected = reference::CountOccurrences(text, find);
  const test::ExactBytes t{std::string(text)}, f{std::string(find)};
  test::ForEachSupportedIsa([&](Isa isa) {
    ASSERT_EQ(bytes::CountOccurrences(t, f, isa), expected) << NameOf(isa) << "; text " << text.size() << " bytes \""
                                                            << text.substr(0, 200) << "\", find \"" << find << "\"";
  });
}

TEST(CountOccurrences, GivesTheCountsOfTheNonOverlappingScan) {
  struct Case {
    std::string_view text, find;
    size_t count;
  };
  const Case kCases[] = {
      {"aaaa", "aa", 2}, {"aaa", "aa", 1},    {"abcabc", "abc", 2}, {"banana", "a", 3}, {"ab", "abc", 0},
      {"abc", "", 0},    {"", "a", 0},        {"", "", 0},          {"aaaaa", "aa", 2}, {"ababab", "abab", 1},
      {"abc", "abc", 1}, {"xabcx", "abc", 1}, {"abcab", "cab", 1},
  };
  test::ForEachSupportedIsa([&](Isa isa) {
    for (const Case& c : kCases) {
      EXPECT_EQ(
          bytes::CountOccurrences(test::ExactBytes(std::string(c.text)), test::ExactBytes(std::string(c.find)), isa),
          c.count)
          << NameOf(isa) << ": " << c.text << " / " << c.find;
    }
    // Zero bytes are bytes like any other.
    const test::ExactBytes zeros(std::string("a\0b\0\0c\0\0", 8));
    EXPECT_EQ(bytes::CountOccurrences(zeros, test::ExactBytes(std::string("\0", 1)), isa), 5u) << NameOf(isa);
    EXPECT_EQ(bytes::CountOccurrences(zeros, test::ExactBytes(std::string("\0\0", 2)), isa), 2u) << NameOf(isa);
  });
}

// Random texts of 0 to 400 bytes over 1 to 4 letters (plus the bytes 0x00
// and 0xFF in the largest alphabet), with needles cut from the text or drawn
// from the alphabet, so that partial and overlapping matches are everywhere.
TEST(CountOccurrences, AgreesWithThePlainScanOnRandomTextsOverSmallAlphabets) {
  std::mt19937_64 rng(0xC0C0);
  const std::string kAlphabets[] = {"a", "ab", "abc", std::string("ab\0\xFF", 4)};
  for (int iteration = 0; iteration < 40000; ++iteration) {
    const std::string& alphabet = kAlphabets[rng() % std::size(kAlphabets)];
    auto draw = [&](size_t length) {
      std::string s(length, '\0');
      for (char& c : s) c = alphabet[rng() % alphabet.size()];
      return s;
    };
    const std::string text = draw(rng() % 401);
    const size_t needleLength = 1 + rng() % (rng() % 4 == 0 ? 80 : 9);
    std::string find;
    if (!text.empty() && rng() % 2) {
      const size_t at = rng() % text.size();
      find = text.substr(at, needleLength);
      // Now and then one byte of it changed: a near miss.
      if (rng() % 3 == 0) find[rng() % find.size()] = alphabet[rng() % alphabet.size()];
    } else {
      find = draw(needleLength);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAllPathsCount(text, find)) << "iteration " << iteration;
  }
}

// Periodic needles and texts built from repeats of a short word, with a byte
// changed here and there: the cases of the periodic branch of Two-Way.
TEST(CountOccurrences, AgreesWithThePlainScanOnPeriodicTexts) {
  std::mt19937_64 rng(0x9E71);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string word(1 + rng() % 5, 'a');
    for (char& c : word) c = static_cast<char>('a' + rng() % 3);
    std::string text;
    const size_t length = rng() % 600;
    while (text.size() < length) text += word;
    for (size_t e = rng() % 4; e > 0 && !text.empty(); --e) text[rng() % text.size()] = 'x';
    std::string find;
    const size_t needleLength = 2 + rng() % 30;
    while (find.size() < needleLength) find += word;
    find.resize(needleLength);
    if (rng() % 4 == 0) find[rng() % find.size()] = 'x';
    ASSERT_NO_FATAL_FAILURE(ExpectAllPathsCount(text, find)) << "iteration " << iteration;
  }
}

// Texts of words, up to 20 KB, so that the wide paths take many full steps
// and their candidates fall on every place of a step and across steps:
// needles of 2 to 80 bytes cut from the text (whole words and phrases, or
// from the middle of a word), sometimes with one byte changed.
TEST(CountOccurrences, AgreesWithThePlainScanOnLongTextsOfWords) {
  std::mt19937_64 rng(0x3A7D);
  const char* kWords[] = {"the", "of", "government", "people", "by", "a", "aa", "have", "thethe", "gov"};
  for (int iteration = 0; iteration < 300; ++iteration) {
    std::string text;
    const size_t length = 1 + rng() % 20000;
    while (text.size() < length) {
      text += kWords[rng() % std::size(kWords)];
      text += rng() % 8 == 0 ? '\n' : ' ';
    }
    for (int cut = 0; cut < 8; ++cut) {
      std::string find = text.substr(rng() % text.size(), 2 + rng() % 79);
      if (find.size() < 2) continue;
      if (rng() % 4 == 0) find[rng() % find.size()] = 'x';
      ASSERT_NO_FATAL_FAILURE(ExpectAllPathsCount(text, find)) << "iteration " << iteration;
    }
  }
}

// The texts of a naive search's worst case, long enough that the filter gives
// up on its near misses and Two-Way counts the rest.
TEST(CountOccurrences, CountsTheQuadraticCasesOfANaiveSearchCorrectly) {
  const std::string as(20000, 'a');
  for (size_t n : {2u, 3u, 17u, 100u, 1000u}) {
    const std::string allA(n, 'a');
    const std::string endsInB = std::string(n - 1, 'a') + "b";
    std::string middleB(n, 'a');
    middleB[n / 2] = 'b';
    for (const std::string& find : {allA, endsInB, middleB}) ASSERT_NO_FATAL_FAILURE(ExpectAllPathsCount(as, find));
    // Near misses for a while, then matches among them.
    std::string mixed = as;
    for (size_t at = 12000; at + n < mixed.size(); at += 3 * n) mixed.replace(at, n, middleB);
    ASSERT_NO_FATAL_FAILURE(ExpectAllPathsCount(mixed, middleB));
  }
}

TEST(CountByte, AgreesWithThePlainCountAtEveryLengthAndOffset) {
  std::mt19937_64 rng(0xB17E);
  std::string buffer(1200, '\0');
  for (char& c : buffer) c = static_cast<char>(rng() % 4 == 0 ? 0x61 : rng());
  for (size_t offset = 0; offset < 32; ++offset) {
    for (size_t length = 0; length + offset <= buffer.size(); length += length < 300 ? 1 : 37) {
      const std::string_view text(buffer.data() + offset, length);
      const test::ExactBytes exact{std::string(text)};
      for (uint8_t byte : {uint8_t{0x61}, uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(rng())}) {
        const size_t expected =
            reference::CountOccurrences(text, std::string_view(reinterpret_cast<const char*>(&byte), 1));
        test::ForEachSupportedIsa([&](Isa isa) {
          ASSERT_EQ(bytes::CountByte(exact, byte, isa), expected)
              << NameOf(isa) << ": offset " << offset << " length " << length;
        });
      }
    }
  }
}

// More than 255 rounds of matches in every lane, so that the lane sums are
// emptied and added before they overflow.
TEST(CountByte, CountsLongRunsOfTheByteWithoutOverflow) {
  for (size_t length : {255u * 64, 255u * 64 + 1, 255u * 128 + 33, 100000u, 1u << 20}) {
    const std::string text(length, 'z');
    test::ForEachSupportedIsa([&](Isa isa) {
      EXPECT_EQ(bytes::CountByte(test::ExactBytes(text), 'z', isa), length) << NameOf(isa);
      EXPECT_EQ(bytes::CountOccurrences(test::ExactBytes(text), test::ExactBytes(std::string("z")), isa), length)
          << NameOf(isa);
    });
  }
}

}  // namespace
