// Edit distance and the nearest names that messages suggest, against a plain
// matrix of every prefix pair.
#include "tools/zqt/suggestions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace zqt {
namespace {

// The whole matrix, as the definition reads.
size_t PlainDistance(const std::string& a, const std::string& b) {
  // Only A to Z are folded, and bytes outside that range compare as they stand.
  auto fold = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
  // row and column stand for the empty prefix, whose distance to a prefix is that prefix's length.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of two neighbours costs 1 on top of the prefixes before both: "ab" against "ba"
      // gives d[0][0] + 1 = 1. A swapped pair is not edited again, so "ca" against "abc" costs 3,
      // not a swap plus an insertion.
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwapsIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  };
  constexpr Case kCases[] = {
      {"", "", 0},        {"", "abc", 3},           {"strzqt", "StrZQT", 0},
      {"lst", "list", 1}, {"ab", "ba", 1},          {"CountOccurrencesZQT", "CountOccurancesZQT", 2},
      {"ca", "abc", 3},   {"kitten", "sitting", 3},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
  // The fixed seed makes a failure repeatable. Strings of 0 to 8 characters over two letters in
  // both cases make matches, swaps and empty inputs frequent.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string a(rng() % 9, 'a'), b(rng() % 9, 'a');
    for (char& ch : a) ch = "abAB"[rng() % 4];
    for (char& ch : b) ch = "abAB"[rng() % 4];
    ASSERT_EQ(EditDistance(a, b), PlainDistance(a, b)) << a << " " << b;
  }
}

TEST(NearestNames, GivesTheClosestFewAndNothingFarOrTooShort) {
  const std::vector<std::string_view> kNames = {
      "StrZQT",           "ScientificStrZQT", "CountOccurancesZQT", "EncodingToHTMLZQT", "DecodingFromHTMLZQT",
      "EncodingToHTMLZQT"};
  EXPECT_EQ(NearestNames("strzqt", kNames), std::vector<std::string>{"StrZQT"});
  EXPECT_EQ(NearestNames("CountOccurrencesZQT", kNames), std::vector<std::string>{"CountOccurancesZQT"});
  EXPECT_EQ(NearestNames("EncodingToHtmZQT", kNames), std::vector<std::string>{"EncodingToHTMLZQT"})
      << "a name registered twice is named once";
  // "StrZQT" is three substitutions away in a name of six letters, which is too far to suggest.
  EXPECT_TRUE(NearestNames("FooZQT", kNames).empty());
  EXPECT_TRUE(NearestNames("StrZQT", kNames).empty()) << "a known name needs no suggestion";
  // "-h" is a single substitution away, but in so short a name that is no evidence of a slip.
  EXPECT_TRUE(NearestNames("-x", {"-h", "--hex"}).empty());
  EXPECT_EQ(NearestNames("lst", {"list", "call", "batch"}), std::vector<std::string>{"list"});

  // The text starts with its own space, so a message can append it unconditionally: no names add
  // nothing.
  EXPECT_EQ(DidYouMean({}), "");
  EXPECT_EQ(DidYouMean({"A"}), " (did you mean A?)");
  EXPECT_EQ(DidYouMean({"A", "B", "C"}), " (did you mean A, B or C?)");
}

}  // namespace
}  // namespace zqt
