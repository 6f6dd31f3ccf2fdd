// Jaro-Winkler similarity: matching by per-unit position lists in linear
// time (the scan of the window for short texts, and for a second text too long
// to index). The plain window scan is the reference in the testing library.
#include "numeric/kernels/jaro_winkler.h"

#include <algorithm>
#include <cstring>

namespace similarity {

// Jaro-Winkler constants.
namespace {
constexpr double kJaroDivisor = 3.0;
constexpr double kBoostThreshold = 0.7;  // exclusive
constexpr double kPrefixScale = 0.1;
constexpr size_t kLongestPrefix = 4;
}  // namespace

namespace {

// Up to 64 units of b: the scan of the window itself, b's flags in one word.
JaroCounts JaroMatchShort(UnitSpan a, UnitSpan b, uint64_t window) {
  JaroCounts counts;
  uint64_t matchedB = 0;
  uint32_t matchedA[kWordBits];
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t lo = i > window ? i - window : 0;
    if (lo >= b.size()) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, b.size());
    for (uint64_t j = lo; j < hi; ++j) {
      if (!(matchedB >> j & 1) && b.data()[j] == a.data()[i]) {
        matchedB |= uint64_t{1} << j;
        matchedA[counts.matches++] = a.data()[i];
        break;
      }
    }
  }
  for (int64_t k = 0; matchedB != 0; ++k, matchedB &= matchedB - 1) {
    if (matchedA[k] != b.data()[__builtin_ctzll(matchedB)]) ++counts.transpositions;
  }
  return counts;
}

// Any length: the scan of the window with one flag byte per unit, a's flags
// allocated first.
std::optional<JaroCounts> JaroMatchScan(UnitSpan a, UnitSpan b, uint64_t window) {
  WorkBuffer bufferA;
  WorkBuffer bufferB;
  auto* matchedA = static_cast<uint8_t*>(bufferA.Allocate(a.size()));
  if (!matchedA) return std::nullopt;
  auto* matchedB = static_cast<uint8_t*>(bufferB.Allocate(b.size()));
  if (!matchedB) return std::nullopt;
  JaroCounts counts;
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t lo = i > window ? i - window : 0;
    if (lo >= b.size()) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, b.size());
    for (uint64_t j = lo; j < hi; ++j) {
      if (!matchedB[j] && b.data()[j] == a.data()[i]) {
        matchedA[i] = matchedB[j] = 1;
        ++counts.matches;
        break;
      }
    }
  }
  size_t k = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!matchedA[i]) continue;
    while (!matchedB[k]) ++k;
    if (a.data()[i] != b.data()[k]) ++counts.transpositions;
    ++k;
  }
  return counts;
}

}  // namespace

std::optional<JaroCounts> JaroMatch(UnitSpan a, UnitSpan b) {
  JaroCounts counts;
  if (a.size() == 0 || b.size() == 0) return counts;
  const uint64_t longer = std::max(a.size(), b.size());
  const uint64_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  if (b.size() <= kInlineUnits) return JaroMatchShort(a, b, window);
  // A b too long for the unit table is still measured, however slowly.
  if (b.size() > kMostIndexedUnits) return JaroMatchScan(a, b, window);

  UnitIndex index;
  if (!index.Build(b)) return std::nullopt;
  const uint64_t distinct = index.distinct();

  // offsets (distinct + 1), cursors (distinct), positions of b, the matched
  // units of a in a's order (at most lb), and one flag byte per unit of b;
  // within one work buffer for any b that the table takes.
  static_assert((4 * kMostIndexedUnits + 1) * sizeof(uint32_t) + kMostIndexedUnits <= WorkBuffer::kMaxBytes,
                "the match buffer fits wherever the table does");
  const uint64_t wordCount = 2 * distinct + 1 + 2 * uint64_t{b.size()};
  WorkBuffer buffer;
  auto* offsets = reinterpret_cast<uint32_t*>(buffer.Allocate(wordCount * sizeof(uint32_t) + b.size()));
  if (!offsets) return std::nullopt;
  auto* matchedB = reinterpret_cast<uint8_t*>(offsets + wordCount);
  uint32_t* cursors = offsets + distinct + 1;
  uint32_t* positions = cursors + distinct;
  uint32_t* matchedA = positions + b.size();
  FillPositions(index, b, offsets, positions, cursors);
  std::memcpy(cursors, offsets, distinct * sizeof(uint32_t));

  // Unit i of a takes the first unmatched equal unit of b in
  // [i - window, i + window]. The window only moves right, so an equal unit
  // of b left of it is out of reach for good, and one inside it is matched in
  // order: each unit's cursor passes over exactly the positions that are
  // matched or out of reach, and its first position beyond is the one that a
  // scan of the window would find.
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t lo = i > window ? i - window : 0;
    if (lo >= b.size()) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, b.size());
    const uint32_t id = index.Find(a.data()[i]);
    if (id == UnitIndex::kAbsent) continue;
    uint32_t& cursor = cursors[id];
    const uint32_t end = offsets[id + 1];
    while (cursor < end && positions[cursor] < lo) ++cursor;
    if (cursor < end && positions[cursor] < hi) {
      matchedB[positions[cursor]] = 1;
      matchedA[counts.matches++] = a.data()[i];
      ++cursor;
    }
  }

  int64_t k = 0;
  for (size_t j = 0; j < b.size(); ++j) {
    if (!matchedB[j]) continue;
    if (matchedA[k] != b.data()[j]) ++counts.transpositions;
    ++k;
  }
  return counts;
}

std::optional<double> JaroWinklerSimilarity(UnitSpan a, UnitSpan b) {
  if (a.size() == 0) return b.size() == 0 ? 1.0 : 0.0;
  const std::optional<JaroCounts> counts = JaroMatch(a, b);
  if (!counts) return std::nullopt;
  if (counts->matches == 0) return 0.0;

  const double m = static_cast<double>(counts->matches);
  const int64_t halfTranspositions = counts->transpositions / 2;  // 3 halves to 1
  double jaro = ((m / static_cast<double>(a.size()) + m / static_cast<double>(b.size())) +
                 static_cast<double>(counts->matches - halfTranspositions) / m) /
                kJaroDivisor;
  if (jaro > kBoostThreshold) {
    const size_t p = std::min({a.size(), kLongestPrefix, b.size()});
    size_t prefix = 0;
    while (prefix < p && a.data()[prefix] == b.data()[prefix]) ++prefix;
    if (prefix > 0) jaro = jaro + (static_cast<double>(prefix) * kPrefixScale) * (1.0 - jaro);
  }
  return jaro;
}

}  // namespace similarity
