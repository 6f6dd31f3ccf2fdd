// Tests of the similarity methods: the bit-parallel distance and the
// Jaro matching against plain references (the full cost matrix, the scan of
// the match window) over every pair of short texts on two and three letters
// and over many random texts (every length up to 70 against every other,
// around the word and width boundaries, long ones, CJK units, units from 2^16
// on, near-equal pairs); the worked figures through the host functions in
// every encoding and on every road; the prefix boost's two roundings; the
// size bound of the cost matrix; refused work buffers.
#include "numeric/similarity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "tests/support/isa_paths.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/similarity.h"
#include "tests/support/test_heap.h"

namespace {

using Units = std::vector<uint32_t>;
using similarity::OsaPath;
using test::Isa;

similarity::UnitSpan Span(const Units& u) { return {u.data(), u.size()}; }

// ---- Random texts -------------------------------------------------------------------

// Units drawn from a few letters force matches, swaps and common ends; CJK
// units give thousands of distinct units; units from all over 0 to 255 span
// the whole of the unhashed block; a pool of scattered 32-bit values (0,
// all-ones, the edges of 8 and 16 bits among them) exercises the hashing.
using Alphabet = std::vector<uint32_t>;

Alphabet Letters(size_t count) {
  Alphabet alphabet;
  for (size_t i = 0; i < count; ++i) alphabet.push_back(static_cast<uint32_t>('a' + i));
  return alphabet;
}

Alphabet Cjk(size_t count) {
  Alphabet alphabet;
  for (size_t i = 0; i < count; ++i) alphabet.push_back(static_cast<uint32_t>(0x4E00 + i));
  return alphabet;
}

Alphabet Scattered(std::mt19937_64& rng, size_t count) {
  Alphabet alphabet = {0, UINT32_MAX, 0xFF, 0x100, 0xFEFF, 0xFFFF, 0x10000, 0x1F600};
  while (alphabet.size() < count) alphabet.push_back(static_cast<uint32_t>(rng()));
  alphabet.resize(count);
  return alphabet;
}

// Units from all over 0 to 255 (0 and 255 among them), indexed without hashing.
Alphabet Bytes(std::mt19937_64& rng, size_t count) {
  Alphabet alphabet = {0, 0xFF};
  while (alphabet.size() < count) alphabet.push_back(static_cast<uint32_t>(rng() % 256));
  return alphabet;
}

// Latin letters with a few wide units among them.
Alphabet Mixed() {
  Alphabet alphabet = Letters(20);
  for (uint32_t wide : {0xE9u, 0x4E00u, 0x4E01u, 0x10000u, 0xD83Du}) alphabet.push_back(wide);
  return alphabet;
}

Alphabet RandomAlphabet(std::mt19937_64& rng) {
  switch (rng() % 10) {
    case 0: return Letters(1);
    case 1: return Letters(2);
    case 2: return Letters(3);
    case 3: return Letters(4);
    case 4: return Letters(8);
    case 5: return Letters(26);
    case 6: return Mixed();
    case 7: return Cjk(rng() % 2 ? 50 : 20000);
    case 8: return Bytes(rng, 2 + rng() % 40);
    default: return Scattered(rng, 2 + rng() % 60);
  }
}

// Mostly 0 to 300 units, often right at a 64-unit word boundary or at the
// 256-unit edge of the paths on the stack.
size_t RandomLength(std::mt19937_64& rng) {
  static constexpr std::array<size_t, 15> kBoundaries = {63,  64,  65,  127, 128, 129, 191, 192,
                                                         193, 255, 256, 257, 1,   2,   3};
  switch (rng() % 10) {
    case 0:
    case 1: return kBoundaries[rng() % kBoundaries.size()] + rng() % 2;
    case 2: return rng() % 9;
    default: return rng() % 301;
  }
}

Units RandomUnits(std::mt19937_64& rng, const Alphabet& alphabet, size_t length) {
  Units u(length);
  for (uint32_t& unit : u) unit = alphabet[rng() % alphabet.size()];
  return u;
}

// `edits` random edits of `a` between positions `from` and `to` (as
// fractions of its length): adjacent swaps, insertions, deletions and
// substitutions, so that the distance is small and swaps are common.
Units Mutate(std::mt19937_64& rng, const Alphabet& alphabet, Units a, size_t edits, double from = 0.0,
             double to = 1.0) {
  for (size_t e = 0; e < edits; ++e) {
    const size_t lo = static_cast<size_t>(from * static_cast<double>(a.size()));
    const size_t hi = std::max(lo + 1, static_cast<size_t>(to * static_cast<double>(a.size())));
    const size_t at = a.empty() ? 0 : std::min<size_t>(a.size() - 1, lo + static_cast<size_t>(rng() % (hi - lo)));
    switch (rng() % 4) {
      case 0:
        if (at + 1 < a.size()) std::swap(a[at], a[at + 1]);
        break;
      case 1: a.insert(a.begin() + static_cast<ptrdiff_t>(at), alphabet[rng() % alphabet.size()]); break;
      case 2:
        if (!a.empty()) a.erase(a.begin() + static_cast<ptrdiff_t>(at));
        break;
      default:
        if (!a.empty()) a[at] = alphabet[rng() % alphabet.size()];
        break;
    }
  }
  return a;
}

struct Pair {
  Units a;
  Units b;
};

// Unrelated, near-equal (edits anywhere, or only near the start or the end,
// so that one side of the common ends is long) or equal but for one unit.
Pair RandomPair(std::mt19937_64& rng, size_t lengthA, size_t lengthB) {
  const Alphabet alphabet = RandomAlphabet(rng);
  Pair p;
  p.a = RandomUnits(rng, alphabet, lengthA);
  switch (rng() % 6) {
    case 0:
    case 1: p.b = RandomUnits(rng, alphabet, lengthB); break;
    case 2: p.b = Mutate(rng, alphabet, p.a, rng() % 12); break;
    case 3: p.b = Mutate(rng, alphabet, p.a, 1 + lengthA / 10); break;
    case 4: p.b = Mutate(rng, alphabet, p.a, 1 + rng() % 4, 0.0, 0.2); break;
    default: p.b = Mutate(rng, alphabet, p.a, 1 + rng() % 4, 0.8, 1.0); break;
  }
  if (rng() % 2) std::swap(p.a, p.b);
  return p;
}

Pair RandomPair(std::mt19937_64& rng) { return RandomPair(rng, RandomLength(rng), RandomLength(rng)); }

std::string Describe(const Pair& p) {
  auto text = [](const Units& u) {
    std::string s;
    for (uint32_t unit : u)
      s += unit >= 'a' && unit <= 'z' ? std::string(1, static_cast<char>(unit)) : "<" + std::to_string(unit) + ">";
    return s;
  };
  return "a (" + std::to_string(p.a.size()) + ") = " + text(p.a) + "\nb (" + std::to_string(p.b.size()) +
         ") = " + text(p.b);
}

constexpr std::array<OsaPath, 7> kAllPaths = {OsaPath::kAuto,
                                              OsaPath::kDense,
                                              OsaPath::kSparse,
                                              OsaPath::kDenseNarrowBands,
                                              OsaPath::kSparseNarrowBands,
                                              OsaPath::kDenseBlockBands,
                                              OsaPath::kSparseBlockBands};

// Every path of the distance; the path that the methods take (kAuto) on
// every supported instruction set, the others, which the set does not
// change, on the default one.
void ExpectSameDistance(const Pair& p, std::span<const OsaPath> paths = kAllPaths) {
  const int64_t expected = reference::OsaDistance(p.a, p.b);
  static const std::vector<Isa> kIsas = test::SupportedIsas();
  static const std::vector<Isa> kDefault = {instruction_sets::BestIsa()};
  for (OsaPath path : paths) {
    for (Isa isa : path == OsaPath::kAuto ? kIsas : kDefault) {
      const std::optional<int64_t> distance = similarity::OsaDistance(Span(p.a), Span(p.b), path, isa);
      ASSERT_TRUE(distance.has_value());
      ASSERT_EQ(*distance, expected) << "path " << static_cast<int>(path) << " on " << instruction_sets::NameOf(isa)
                                     << "\n"
                                     << Describe(p);
    }
  }
}

void ExpectSameJaroCounts(const Pair& p) {
  const similarity::JaroCounts expected = reference::JaroMatch(p.a, p.b);
  for (Isa isa : test::SupportedIsas()) {
    const std::optional<similarity::JaroCounts> counts = similarity::JaroMatch(Span(p.a), Span(p.b), isa);
    ASSERT_TRUE(counts.has_value());
    ASSERT_EQ(counts->matches, expected.matches) << instruction_sets::NameOf(isa) << "\n" << Describe(p);
    ASSERT_EQ(counts->transpositions, expected.transpositions) << instruction_sets::NameOf(isa) << "\n" << Describe(p);
  }
}

// Every text of up to `longest` units over the first `letters` letters.
std::vector<Units> EveryText(size_t letters, size_t longest) {
  std::vector<Units> texts = {{}};
  for (size_t begin = 0, length = 1; length <= longest; ++length) {
    const size_t end = texts.size();
    for (size_t t = begin; t < end; ++t) {
      for (size_t letter = 0; letter < letters; ++letter) {
        Units longer = texts[t];
        longer.push_back(static_cast<uint32_t>('a' + letter));
        texts.push_back(longer);
      }
    }
    begin = end;
  }
  return texts;
}

// Every pair of short texts: the common ends set aside, swaps across the
// cut, narrow bands and the Jaro prefix all meet every arrangement.
TEST(SimilarityKernels, MatchTheReferencesOnEveryPairOfShortTexts) {
  struct Space {
    size_t letters, longest;
  };
  constexpr OsaPath kPaths[] = {OsaPath::kAuto, OsaPath::kDenseNarrowBands, OsaPath::kDenseBlockBands};
  for (const Space space : {Space{2, 7}, Space{3, 5}}) {
    const std::vector<Units> texts = EveryText(space.letters, space.longest);
    for (const Units& a : texts) {
      for (const Units& b : texts) {
        const Pair p{a, b};
        ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(p, kPaths));
        ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(p));
      }
    }
  }
}

TEST(OsaDistance, MatchesTheFullMatrixOnRandomTexts) {
  std::mt19937_64 rng(0x5A17);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(RandomPair(rng))) << "iteration " << iteration;
  }
}

TEST(OsaDistance, MatchesTheFullMatrixAtEveryLengthUpTo70) {
  std::mt19937_64 rng(0x70);
  for (size_t la = 0; la <= 70; ++la) {
    for (size_t lb = 0; lb <= 70; ++lb) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(RandomPair(rng, la, lb))) << la << " against " << lb;
    }
  }
}

// Long enough for the bands: similar pairs settle in a narrow one, pairs
// with their edits bunched at one end need several, unrelated ones the widest.
TEST(OsaDistance, MatchesTheFullMatrixOnLongTexts) {
  std::mt19937_64 rng(0x10C6);
  for (int iteration = 0; iteration < 60; ++iteration) {
    const size_t la = 300 + rng() % 1700, lb = rng() % 3 ? la + rng() % 40 : 300 + rng() % 1700;
    ASSERT_NO_FATAL_FAILURE(ExpectSameDistance(RandomPair(rng, la, lb))) << "iteration " << iteration;
  }
}

TEST(OsaDistance, CountsASwapOnceAndNeverEditsASwappedPairAgain) {
  const Units ca = {'c', 'a'}, abc = {'a', 'b', 'c'}, ab = {'a', 'b'}, ba = {'b', 'a'};
  const Units xcay = {'x', 'c', 'a', 'y'}, xabcy = {'x', 'a', 'b', 'c', 'y'};
  for (OsaPath path : kAllPaths) {
    EXPECT_EQ(similarity::OsaDistance(Span(ab), Span(ba), path), 1);
    EXPECT_EQ(similarity::OsaDistance(Span(ca), Span(abc), path), 3);
    EXPECT_EQ(similarity::OsaDistance(Span(xcay), Span(xabcy), path), 3);
  }
}

TEST(JaroMatch, MatchesTheWindowScanOnRandomTexts) {
  std::mt19937_64 rng(0x1A60);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(RandomPair(rng))) << "iteration " << iteration;
  }
  for (size_t la = 0; la <= 70; ++la) {
    for (size_t lb = 0; lb <= 70; ++lb) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(RandomPair(rng, la, lb))) << la << " against " << lb;
    }
  }
  for (int iteration = 0; iteration < 300; ++iteration) {
    const size_t la = 200 + rng() % 2800, lb = rng() % 3 ? la + rng() % 40 : 200 + rng() % 2800;
    ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(RandomPair(rng, la, lb))) << "long " << iteration;
  }
}

// A b of 65 to 128 units is matched through a table of its units: by block
// for units below 256, by 16-bit keys for wider ones up to 0xFFFE, by the
// unit index for a b holding 0xFFFF or more. Units of a that no table can
// hold (0xFFFF, 2^16 on, 2^32 - 1) must find nothing, and the units at the
// edges of each table must find their own rows.
TEST(JaroMatch, MatchesTheWindowScanAtTheEdgesOfTheUnitTables) {
  std::mt19937_64 rng(0xED6E);
  const Alphabet wide = {0x100, 0x4E00, 0x4E01, 0x9FA5, 0xFFFD, 0xFFFE};
  const Alphabet outside = {0, 0xFF, 0xFFFF, 0x10000, 0x1FFFF, UINT32_MAX};
  Alphabet wideAndOutside = wide;
  wideAndOutside.insert(wideAndOutside.end(), outside.begin(), outside.end());
  Alphabet manyWide = Cjk(300);
  manyWide.push_back(0xFFFE);
  struct Case {
    const char* name;
    Alphabet a, b;
  };
  const Case cases[] = {{"wide units", wide, wide},
                        {"units of a that no table holds", wideAndOutside, wide},
                        {"b past the 16-bit keys", wideAndOutside, wideAndOutside},
                        {"many distinct units", manyWide, manyWide},
                        {"units of the whole block", Bytes(rng, 256), Bytes(rng, 256)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int iteration = 0; iteration < 400; ++iteration) {
      const size_t lb = 65 + rng() % 64;
      Pair p{RandomUnits(rng, c.a, rng() % 3 ? lb + rng() % 40 - 20 : rng() % 400), RandomUnits(rng, c.b, lb)};
      if (rng() % 2) p.a = Mutate(rng, c.a, p.b, 1 + rng() % 10);
      ASSERT_NO_FATAL_FAILURE(ExpectSameJaroCounts(p)) << "iteration " << iteration;
    }
  }
}

TEST(JaroMatch, MeasuresTextsTooLongForTheUnitTable) {
  // Past 2^26 units of b its unit table could outgrow a work buffer. "ba"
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
  // The flags of b come from the heap (those of a are kept inside their
  // work buffer); refusing that one gives up without keeping anything.
  test::heap::ClearFailures();
  test::heap::Fail({0, 1});
  EXPECT_FALSE(similarity::JaroMatch(Span(a), Span(b)).has_value());
  EXPECT_EQ(test::heap::Calls(), 1);
  test::heap::ClearFailures();
  EXPECT_EQ(test::heap::Live(), 0);
}

TEST(LevenshteinDistance, RefusesMatricesPastTheBoundWithoutReadingTheTexts) {
  // No units behind these spans: a refused size must never reach the kernel.
  // 2^28 * 2 cells of 4 bytes, one unit against 2^28 - 1, are the first size
  // past 2^31 - 1 on that row; (2^31 - 1 + 1)^2 * 4 wraps 64 bits to 0.
  struct Sizes {
    size_t a, b;
  };
  constexpr Sizes kRefused[] = {{(size_t{1} << 28) - 1, 1},
                                {1, (size_t{1} << 28) - 1},
                                {INT32_MAX, 1},
                                {INT32_MAX, INT32_MAX},
                                {INT32_MAX, INT32_MAX - 1}};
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

// The prefix boost is a product and a sum rounded one after the other. Fused
// into one multiply-add (rounded once), as a compiler may do on a processor
// that has the instruction unless told not to, these pairs score one bit
// away from the figures every target gives.
TEST(JaroWinklerSimilarity, RoundsTheBoostsProductAndSumEachOnItsOwn) {
  struct Case {
    const char* a;
    const char* b;
    double similarity;
  };
  constexpr Case kCases[] = {
      {"acdacbbacbac", "aadecbbacbac", 0x1.ae8ba2e8ba2e8p-1},  // 0.84090909090909083
      {"bdabccbabc", "bcabcccabc", 0x1.9c28f5c28f5c2p-1},      // 0.80499999999999994
  };
  for (const Case& c : kCases) {
    const Units a(c.a, c.a + std::char_traits<char>::length(c.a));
    const Units b(c.b, c.b + std::char_traits<char>::length(c.b));
    EXPECT_EQ(similarity::JaroWinklerSimilarity(Span(a), Span(b)), c.similarity) << c.a << " against " << c.b;
  }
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
  return test::HostString::Text((form.byteOrderMark ? std::string("\uFEFF") : std::string()) + utf8, form.encoding);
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
      {nil, nil, 1.0, 0.0}, {nil, empty, 1.0, 0.0}, {empty, empty, 1.0, 0.0}, {nil, abc, 1.0, 1.0},
      {abc, nil, 1.0, 1.0}, {empty, abc, 1.0, 1.0}, {abc, empty, 1.0, 1.0},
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

// `count` distinct CJK characters in UTF-8, U+4E00 on, `step` apart modulo 1000.
std::string CjkText(size_t count, uint32_t step) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = 0x4E00 + static_cast<uint32_t>(i * step % 1000);
    s += static_cast<char>(0xE0 | u >> 12);
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// Every work buffer refused in turn, until the call needs no more: a refused
// view buffer reads that text as empty, a refused kernel buffer raises the
// exception and returns the stated value; nothing is kept either way. Texts
// of more than 512 distinct units from 256 on, so that each kernel needs two:
// the unit table's and its masks' or next positions'.
TEST_F(SimilarityMethods, RaiseOutOfMemoryWhenAWorkBufferIsRefused) {
  const test::HostString a = test::HostString::Text(CjkText(700, 7), EncodingUTF16);
  const test::HostString b = test::HostString::Text(CjkText(680, 11), EncodingUTF8);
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

// The kernels need none for a shorter side of up to 256 units (the distance)
// or a b of up to 128 (Jaro), whatever the units.
TEST(SimilarityKernels, NeedNoWorkBufferForShortTexts) {
  std::mt19937_64 rng(0x256);
  const Alphabet alphabet = Cjk(20000);
  const Units a = RandomUnits(rng, alphabet, 256), b = RandomUnits(rng, alphabet, 256);
  const Units shortB(b.begin(), b.begin() + 128);
  const int64_t distance = reference::OsaDistance(a, b);
  const similarity::JaroCounts counts = reference::JaroMatch(a, shortB);
  test::heap::Fail({0, 1000});
  EXPECT_EQ(similarity::OsaDistance(Span(a), Span(b)), distance);
  const std::optional<similarity::JaroCounts> jaro = similarity::JaroMatch(Span(a), Span(shortB));
  test::heap::ClearFailures();
  ASSERT_TRUE(jaro.has_value());
  EXPECT_EQ(jaro->matches, counts.matches);
  EXPECT_EQ(jaro->transpositions, counts.transpositions);
}

// Each work buffer refused in turn: Latin texts need one (the masks or the
// next positions), CJK texts also the unit table.
TEST(SimilarityKernels, GiveUpWithoutKeepingAnythingWhenAWorkBufferIsRefused) {
  std::mt19937_64 rng(0xFA11);
  struct Case {
    const char* name;
    Alphabet alphabet;
    int buffers;
  };
  const Case cases[] = {{"Latin", Letters(26), 1}, {"CJK", Cjk(20000), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Units a = RandomUnits(rng, c.alphabet, 700), b = Mutate(rng, c.alphabet, a, 70);
    const int64_t expected = reference::OsaDistance(a, b);
    for (OsaPath path : kAllPaths) {
      for (int refusals = 0;; ++refusals) {
        test::heap::Fail({refusals, 1});
        const std::optional<int64_t> distance = similarity::OsaDistance(Span(a), Span(b), path);
        test::heap::ClearFailures();
        EXPECT_EQ(test::heap::Live(), 0);
        if (distance) {
          EXPECT_EQ(*distance, expected);
          EXPECT_EQ(refusals, c.buffers) << "path " << static_cast<int>(path);
          break;
        }
      }
    }
    const similarity::JaroCounts counts = reference::JaroMatch(a, b);
    for (int refusals = 0;; ++refusals) {
      test::heap::Fail({refusals, 1});
      const std::optional<similarity::JaroCounts> jaro = similarity::JaroMatch(Span(a), Span(b));
      test::heap::ClearFailures();
      EXPECT_EQ(test::heap::Live(), 0);
      if (jaro) {
        EXPECT_EQ(jaro->matches, counts.matches);
        EXPECT_EQ(jaro->transpositions, counts.transpositions);
        EXPECT_EQ(refusals, c.buffers) << "Jaro";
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
