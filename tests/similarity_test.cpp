// Tests of the similarity methods: the bit-parallel distance and the
// linear-time Jaro matching against plain references (the full cost matrix,
// the scan of the match window) over many random texts; the worked figures
// through the host functions in every encoding and on every road; the size
// bound of the cost matrix; refused work buffers.
#include "numeric/similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/similarity.h"
#include "tests/support/test_heap.h"

namespace {

using Units = std::vector<uint32_t>;
using similarity::MaskRows;

similarity::UnitSpan Span(const Units& u) { return {u.data(), u.size()}; }

// ---- Random texts -------------------------------------------------------------------

// Units drawn from a few letters force matches and transpositions; a pool of
// scattered 32-bit values (0 and all-ones among them) exercises the unit table.
struct Alphabet {
  std::vector<uint32_t> units;
};

Alphabet RandomAlphabet(std::mt19937_64& rng) {
  static constexpr std::array<size_t, 7> kSizes = {1, 2, 3, 4, 8, 26, 40};
  const size_t size = kSizes[rng() % kSizes.size()];
  Alphabet alphabet;
  const bool scattered = size == 40;
  for (size_t i = 0; i < size; ++i) {
    alphabet.units.push_back(scattered ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>('a' + i));
  }
  if (scattered) {
    alphabet.units[0] = 0;
    alphabet.units[1] = UINT32_MAX;
    alphabet.units[2] = 0xFEFF;
  }
  return alphabet;
}

// Mostly 0 to 200 units, often right at a 64-unit word boundary.
size_t RandomLength(std::mt19937_64& rng) {
  static constexpr std::array<size_t, 12> kBoundaries = {63, 64, 65, 127, 128, 129, 191, 192, 193, 1, 2, 3};
  switch (rng() % 10) {
    case 0:
    case 1: return kBoundaries[rng() % kBoundaries.size()] + rng() % 2;
    case 2: return rng() % 9;
    default: return rng() % 201;
  }
}

Units RandomUnits(std::mt19937_64& rng, const Alphabet& alphabet, size_t length) {
  Units u(length);
  for (uint32_t& unit : u) unit = alphabet.units[rng() % alphabet.units.size()];
  return u;
}

// A few random edits of `a`: adjacent swaps, insertions, deletions and
// substitutions, so that the distance is small and swaps are common.
Units Mutate(std::mt19937_64& rng, const Alphabet& alphabet, Units a) {
  const size_t edits = rng() % 12;
  for (size_t e = 0; e < edits; ++e) {
    const size_t at = a.empty() ? 0 : rng() % a.size();
    switch (rng() % 4) {
      case 0:
        if (at + 1 < a.size()) std::swap(a[at], a[at + 1]);
        break;
      case 1: a.insert(a.begin() + at, alphabet.units[rng() % alphabet.units.size()]); break;
      case 2:
        if (!a.empty()) a.erase(a.begin() + at);
        break;
      default:
        if (!a.empty()) a[at] = alphabet.units[rng() % alphabet.units.size()];
        break;
    }
  }
  return a;
}

struct Pair {
  Units a;
  Units b;
};

Pair RandomPair(std::mt19937_64& rng, size_t longest = 0) {
  const Alphabet alphabet = RandomAlphabet(rng);
  auto length = [&] { return longest ? 300 + rng() % (longest - 299) : RandomLength(rng); };
  Pair p;
  p.a = RandomUnits(rng, alphabet, length());
  p.b = rng() % 2 ? Mutate(rng, alphabet, p.a) : RandomUnits(rng, alphabet, length());
  if (rng() % 2) std::swap(p.a, p.b);
  return p;
}

std::string Describe(const Pair& p) {
  auto text = [](const Units& u) {
    std::string s;
    for (uint32_t unit : u) s += unit >= 'a' && unit <= 'z' ? std::string(1, static_cast<char>(unit))
                                                          : "<" + std::to_string(unit) + ">";
    return s;
  };
  return "a (" + std::to_string(p.a.size()) + ") = " + text(p.a) + "\nb (" + std::to_string(p.b.size()) +
         ") = " + text(p.b);
}

constexpr std::array<MaskRows, 3> kAllMaskRows = {MaskRows::kAuto, MaskRows::kDense, MaskRows::kSparse};

void ExpectSameDistance(const Pair& p) {
  const int64_t expected = reference::OsaDistance(p.a, p.b);
  for (MaskRows rows : kAllMaskRows) {
    const std::optional<int64_t> distance = similarity::OsaDistance(Span(p.a), Span(p.b), rows);
    ASSERT_TRUE(distance.has_value());
    ASSERT_EQ(*distance, expected) << "mask rows " << static_cast<int>(rows) << "\n" << Describe(p);
  }
}

void ExpectSameJaroCounts(const Pair& p) {
  const similarity::JaroCounts expected = reference::JaroMatch(p.a, p.b);
  const std::optional<similarity::JaroCounts> counts = similarity::JaroMatch(Span(p.a), Span(p.b));
  ASSERT_TRUE(counts.has_value());
  ASSERT_EQ(counts->matches, expected.matches) << Describe(p);
  ASSERT_EQ(counts->transpositions, expected.transpositions) << Describe(p);
}

TEST(OsaDistance, MatchesTheFullMatrixOnRandomTexts) {
  std::mt19937_64 rng(0x5A17);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(RandomPair(rng))) << "iteration " << iteration;
  }
}

TEST(OsaDistance, MatchesTheFullMatrixOnLongTexts) {
  std::mt19937_64 rng(0x10C6);
  for (int iteration = 0; iteration < 40; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(RandomPair(rng, /*longest=*/900))) << "iteration " << iteration;
  }
}

TEST(OsaDistance, CountsASwapOnceAndNeverEditsASwappedPairAgain) {
  const Units ca = {'c', 'a'}, abc = {'a', 'b', 'c'}, ab = {'a', 'b'}, ba = {'b', 'a'};
  for (MaskRows rows : kAllMaskRows) {
    EXPECT_EQ(similarity::OsaDistance(Span(ab), Span(ba), rows), 1);
    EXPECT_EQ(similarity::OsaDistance(Span(ca), Span(abc), rows), 3);
  }
}

TEST(JaroMatch, MatchesTheWindowScanOnRandomTexts) {
  std::mt19937_64 rng(0x1A60);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(RandomPair(rng))) << "iteration " << iteration;
  }
  for (int iteration = 0; iteration < 200; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(RandomPair(rng, /*longest=*/3000))) << "long " << iteration;
  }
}

TEST(JaroMatch, MeasuresTextsTooLongForTheUnitTable) {
  // Past 2^26 units of b its unit table would outgrow a work buffer. "ba"
  // matches the swapped start of b; 'z' lies beyond the window of its position.
  Units b(std::size_t{1} << 26 | 1, 'c');
  b[0] = 'a';
  b[1] = 'b';
  b.back() = 'z';
  const Units a = {'b', 'a', 'z'};
  const std::optional<similarity::JaroCounts> counts = similarity::JaroMatch(Span(a), Span(b));
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->matches, 2);
  EXPECT_EQ(counts->transpositions, 2);
  for (int refusal : {0, 1}) {
    test::heap::Fail({refusal, 1});
    EXPECT_FALSE(similarity::JaroMatch(Span(a), Span(b)).has_value()) << "refusal " << refusal;
    test::heap::ClearFailures();
    EXPECT_EQ(test::heap::Live(), 0);
  }
}

TEST(LevenshteinDistance, RefusesMatricesPastTheBoundWithoutReadingTheTexts) {
  // No units behind these spans: a refused size must never reach the kernel.
  // 2^28 * 2 cells of 4 bytes, one unit against 2^28 - 1, are the first size
  // past 2^31 - 1 on that row; (2^31 - 1 + 1)^2 * 4 wraps 64 bits to 0.
  struct Sizes {
    size_t a, b;
  };
  constexpr Sizes kRefused[] = {{(size_t{1} << 28) - 1, 1}, {1, (size_t{1} << 28) - 1}, {INT32_MAX, 1},
                                {INT32_MAX, INT32_MAX},     {INT32_MAX, INT32_MAX - 1}};
  for (const Sizes& s : kRefused) {
    EXPECT_FALSE(similarity::LevenshteinDistance({nullptr, s.a}, {nullptr, s.b}).has_value())
        << s.a << " against " << s.b;
  }
}

TEST(LevenshteinScore, DividesTwiceAsTheMethodAlwaysHas) {
  EXPECT_EQ(similarity::LevenshteinScore(1, 49), 49.00000000000001);
  EXPECT_NE(similarity::LevenshteinScore(1, 49), 49.0 / 1.0);
  EXPECT_EQ(similarity::LevenshteinScore(6, 3), 0.5);
  EXPECT_EQ(similarity::LevenshteinScore(5, 0), 0.0);
}

// ---- Host methods --------------------------------------------------------------------

constexpr char kOutOfMemoryClass[] = "OutOfMemoryException";
constexpr char kOutOfMemoryMessage[] = "Failed to allocate memory for temporary buffer.";

// Also proves that no work buffer of the kernels outlives a call.
class SimilarityMethods : public test::PluginTest {
 protected:
  void TearDown() override {
    test::heap::ClearFailures();
    EXPECT_EQ(test::heap::Live(), 0) << "work buffers left alive";
    PluginTest::TearDown();
  }

  static void ExpectOutOfMemoryRaised() {
    const std::optional<runtime::RaisedException> e = runtime::TakeException();
    ASSERT_TRUE(e.has_value()) << "no exception raised";
    EXPECT_EQ(e->className, kOutOfMemoryClass);
    EXPECT_EQ(e->message, kOutOfMemoryMessage);
  }
};

// Texts as UTF-8; both methods' results, exactly.
struct Figure {
  const char* a;
  const char* b;
  double levenshtein;
  double jaroWinkler;
};

constexpr std::array<Figure, 18> kFigures = {{
    {"MARTHA", "MARHTA", 0.16666666666666666, 0.03888888888888886},  // m 6, t 2, prefix 3
    {"DIXON", "DICKSONX", 0.8, 0.18666666666666676},                 // similarity 0.8133333333333332
    {"abcdef", "abcefd", 0.3333333333333333, 0.03888888888888886},   // t 3 halves to 1
    {"x", "abcdefghijklmnopqrstuvwyzABCDEFGHIJKLMNOPQRSTUVWY", 49.00000000000001, 1.0},
    {"ab", "ba", 0.5, 1.0},  // window 0: nothing matches
    {"ca", "abc", 1.5, 1.0},
    {"a", "abc", 2.0, 0.20000000000000007},
    {"saturday", "sunday", 0.5, 0.22249999999999992},
    {"A", "a", 1.0, 1.0},  // no case folding
    {"abc", "abc", 0.0, 0.0},
    {"abcdefgh", "abcdefgx", 0.125, 0.050000000000000044},  // a prefix of 7 counts as 4
    // Jaro 0.6999999999999998: no boost for the common prefix of 4.
    {"abcdefghijkVWXY", "abcdefghijk0123456789ABCDEFGHI", 1.2666666666666666, 0.30000000000000016},
    {"a", "a123456789", 9.0, 0.2699999999999999},  // Jaro 0.7000000000000001: boosted
    {"CRATE", "TRACE", 0.4, 0.2666666666666666},
    {"DWAYNE", "DUANE", 0.4, 0.15999999999999992},
    {"h\u00E9llo w\u00F6rld", "hello world", 0.18181818181818182, 0.10909090909090902},
    {"\U0001F600", "x", 2.0, 1.0},  // outside the BMP: two units
    {"\u00E9\U0001F600x", "\u00E9\U0001F600y", 0.25, 0.11666666666666659},
}};

// One way to hand a text to the methods.
struct Form {
  const char* name;
  uint32_t encoding;
  bool byteOrderMark;  // a leading U+FEFF, which is not counted
};
constexpr std::array<Form, 4> kForms = {{
    {"UTF-8", EncodingUTF8, false},
    {"UTF-16", EncodingUTF16, false},
    {"UTF-8 with mark", EncodingUTF8, true},
    {"UTF-16 with mark", EncodingUTF16, true},
}};

test::HostString Make(const char* utf8, const Form& form) {
  return test::HostString::Text((form.byteOrderMark ? std::string("\uFEFF") : std::string()) + utf8,
                                form.encoding);
}

TEST_F(SimilarityMethods, GiveTheWorkedFiguresInEveryEncoding) {
  for (const Figure& f : kFigures) {
    for (const Form& formA : kForms) {
      for (const Form& formB : kForms) {
        SCOPED_TRACE(std::string(f.a) + " (" + formA.name + ") against " + f.b + " (" + formB.name + ")");
        const test::HostString a = Make(f.a, formA), b = Make(f.b, formB);
        EXPECT_EQ(levenshteinDistanceZQT(a, b), f.levenshtein);
        EXPECT_EQ(jaroWinklerDistanceZQT(a, b), f.jaroWinkler);
        EXPECT_EQ(proximityToString(a, b), 1.0 - f.jaroWinkler);
      }
    }
  }
}

TEST_F(SimilarityMethods, ReadRawBytesAsMacRoman) {
  const test::HostString raw("caf\x8E", EncodingNone);  // 0x8E is e acute in Mac Roman
  const test::HostString text = test::HostString::Text("caf\u00E9", EncodingUTF16);
  EXPECT_EQ(levenshteinDistanceZQT(raw, text), 0.0);
  EXPECT_EQ(jaroWinklerDistanceZQT(raw, text), 0.0);
}

TEST_F(SimilarityMethods, CountNilAsEmpty) {
  const test::HostString nil, empty = test::HostString::Text(""), abc = test::HostString::Text("abc");
  struct Row {
    REALstring a, b;
    double levenshtein, jaroWinkler;
  };
  const Row rows[] = {
      {nil, nil, 1.0, 0.0},   {nil, empty, 1.0, 0.0}, {empty, empty, 1.0, 0.0},
      {nil, abc, 1.0, 1.0},   {abc, nil, 1.0, 1.0},   {empty, abc, 1.0, 1.0},
      {abc, empty, 1.0, 1.0},
  };
  for (size_t row = 0; row < std::size(rows); ++row) {
    EXPECT_EQ(levenshteinDistanceZQT(rows[row].a, rows[row].b), rows[row].levenshtein) << "row " << row;
    EXPECT_EQ(jaroWinklerDistanceZQT(rows[row].a, rows[row].b), rows[row].jaroWinkler) << "row " << row;
  }
}

TEST_F(SimilarityMethods, RaiseOutOfMemoryPastTheMatrixBound) {
  // (30001 * 30001) * 4 bytes is more than 2^31 - 1.
  const test::HostString a = test::HostString::Text(std::string(30000, 'a'), EncodingUTF16);
  const test::HostString b = test::HostString::Text(std::string(30000, 'b'), EncodingUTF8);
  EXPECT_EQ(levenshteinDistanceZQT(a, b), 1.0);
  ExpectOutOfMemoryRaised();
  // Jaro-Winkler has no such bound.
  EXPECT_EQ(jaroWinklerDistanceZQT(a, a), 0.0);
  EXPECT_FALSE(runtime::HasException());
}

TEST_F(SimilarityMethods, ComputeRightUpToTheMatrixBound) {
  // 256999 * 2089 = 2^29 - 1 cells: 2147483644 bytes, the largest allowed.
  const test::HostString shorter = test::HostString::Text(std::string(2088, 'a'), EncodingUTF16);
  const test::HostString longest = test::HostString::Text(std::string(256998, 'a'), EncodingUTF16);
  const test::HostString tooLong = test::HostString::Text(std::string(256999, 'a'), EncodingUTF16);
  EXPECT_EQ(levenshteinDistanceZQT(longest, shorter), 1.0 / (2088.0 / 254910.0));
  EXPECT_FALSE(runtime::HasException());
  EXPECT_EQ(levenshteinDistanceZQT(shorter, tooLong), 1.0);
  ExpectOutOfMemoryRaised();
}

// Every work buffer refused in turn, until the call needs no more: a refused
// view buffer reads that text as empty, a refused kernel buffer raises the
// exception and returns the stated value; nothing is kept either way.
TEST_F(SimilarityMethods, RaiseOutOfMemoryWhenAWorkBufferIsRefused) {
  const test::HostString a = test::HostString::Text(std::string(150, 'a') + "xyz", EncodingUTF16);
  const test::HostString b = test::HostString::Text(std::string(140, 'a') + "zyx", EncodingUTF8);
  struct Method {
    const char* name;
    double (*function)(REALstring, REALstring);
    double onFailure;
    double oneSideEmpty;
  };
  const Method methods[] = {{"Levenshtein", levenshteinDistanceZQT, 1.0, 1.0},
                            {"Jaro-Winkler", jaroWinklerDistanceZQT, 0.0, 1.0}};
  for (const Method& method : methods) {
    SCOPED_TRACE(method.name);
    const double expected = method.function(a, b);
    ASSERT_FALSE(runtime::HasException());
    int emptied = 0;
    int raised = 0;
    for (int refusals = 0;; ++refusals) {
      test::heap::ClearFailures();
      test::heap::Fail({refusals, 1});
      const double result = method.function(a, b);
      const bool reached = test::heap::Calls() > refusals;
      test::heap::ClearFailures();
      EXPECT_EQ(test::heap::Live(), 0);
      if (!reached) {
        EXPECT_EQ(result, expected);
        EXPECT_FALSE(runtime::HasException());
        break;
      }
      if (runtime::HasException()) {
        EXPECT_EQ(result, method.onFailure);
        ExpectOutOfMemoryRaised();
        ++raised;
      } else {
        EXPECT_EQ(result, method.oneSideEmpty);
        ++emptied;
      }
    }
    EXPECT_EQ(emptied, 2) << "the two views' widened forms";
    EXPECT_EQ(raised, 2) << "the kernel's work buffers";
  }
}

// Neither the views nor the kernels of texts of up to 64 units use the heap.
TEST_F(SimilarityMethods, NeedNoWorkBufferForShortTexts) {
  const test::HostString a = test::HostString::Text("MARTHA"), b = test::HostString::Text("MARHTA");
  test::heap::Fail({0, 1});
  EXPECT_EQ(levenshteinDistanceZQT(a, b), 0.16666666666666666);
  EXPECT_EQ(jaroWinklerDistanceZQT(a, b), 0.03888888888888886);
  EXPECT_FALSE(runtime::HasException());
}

TEST(SimilarityKernels, GiveUpWithoutKeepingAnythingWhenAWorkBufferIsRefused) {
  std::mt19937_64 rng(0xFA11);
  const Alphabet alphabet = RandomAlphabet(rng);
  const Units a = RandomUnits(rng, alphabet, 700), b = Mutate(rng, alphabet, a);
  for (MaskRows rows : {MaskRows::kDense, MaskRows::kSparse}) {
    for (int refusals = 0;; ++refusals) {
      test::heap::Fail({refusals, 1});
      const std::optional<int64_t> distance = similarity::OsaDistance(Span(a), Span(b), rows);
      test::heap::ClearFailures();
      EXPECT_EQ(test::heap::Live(), 0);
      if (distance) {
        EXPECT_EQ(*distance, reference::OsaDistance(a, b));
        EXPECT_EQ(refusals, 2);
        break;
      }
    }
  }
}

class SimilarityOnEveryRoad : public test::PluginRoadTest {};

TEST_P(SimilarityOnEveryRoad, GiveTheSameFigures) {
  for (const Figure& f : kFigures) {
    SCOPED_TRACE(std::string(f.a) + " against " + f.b);
    const test::HostString a = test::HostString::Text(f.a, EncodingUTF16);
    const test::HostString b = test::HostString::Text(f.b, EncodingUTF8);
    EXPECT_EQ(levenshteinDistanceZQT(a, b), f.levenshtein);
    EXPECT_EQ(jaroWinklerDistanceZQT(a, b), f.jaroWinkler);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, SimilarityOnEveryRoad, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

}  // namespace
