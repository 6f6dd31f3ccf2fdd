// Jaro-Winkler similarity: matching by scanning the window for the shortest
// texts, by bit masks of b's units over the window's words for b of up to 128
// units, by per-unit position lists in linear time beyond (and by scanning
// the window again for a b too long to index). The plain window scan is the
// reference in the testing library.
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

// Windows of up to this many units on either side are scanned, unit by unit.
constexpr uint64_t kScanWindow = 4;
// b of up to this many words is matched through masks on the stack (past it
// the masks' words cost more than the position lists, for CJK texts above
// all).
constexpr size_t kMaskWords = 2;
static_assert(kMaskWords * kWordBits <= kInlineWideUnits, "a b matched by masks is indexed without the heap");

// ---- The common prefix -----------------------------------------------------------------
//
// While a and b agree, unit i of a takes unit i of b: the units of b before it
// are taken by the units of a before it, and b[i] itself lies in the window.
// The first `prefix` matches thus pair equal units and add no transposition,
// and matching goes on from unit `prefix` of a with b's first `prefix` units
// taken. Nothing of the kind holds for a common suffix: the window depends on
// both lengths, and earlier units of a may take units of b's suffix.

size_t CommonPrefix(UnitSpan a, UnitSpan b) {
  const size_t shorter = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < shorter && a.data()[prefix] == b.data()[prefix]) ++prefix;
  return prefix;
}

// The bits below `count` of a word, 0 <= count <= 64.
uint64_t LowBits(uint64_t count) { return count >= kWordBits ? ~uint64_t{0} : (uint64_t{1} << count) - 1; }

// The bits [from, to) of word `w` of a bit string.
inline uint64_t WordRange(size_t w, uint64_t from, uint64_t to) {
  const uint64_t start = w * kWordBits;
  return LowBits(to > start ? to - start : 0) & ~LowBits(from > start ? from - start : 0);
}

// b of kWords words (up to kMaskWords), its masks in `rows`, kWords words
// per unit. Beside them, `avail`: the positions of b inside the window that
// are not yet taken; the window moves one position right per unit of a, so
// one position at most leaves it and one enters. The position that a unit of
// a takes is the lowest set bit of mask & avail, found across the words
// without branches (the words stay in registers).
template <size_t kWords, typename Rows>
JaroCounts JaroMatchByMasks(const Rows& rows, UnitSpan a, UnitSpan b, uint64_t window, size_t prefix) {
  const uint64_t lb = b.size();
  uint64_t taken[kWords];
  uint64_t avail[kWords];
  {
    const uint64_t lo = prefix > window ? prefix - window : 0;
    const uint64_t hi = std::min<uint64_t>(prefix + window + 1, lb);
#pragma GCC unroll 4
    for (size_t w = 0; w < kWords; ++w) {
      taken[w] = WordRange(w, 0, prefix);
      avail[w] = WordRange(w, std::max<uint64_t>(lo, prefix), hi);
    }
  }
  uint32_t matchedA[kWords * kWordBits + 1];  // a's matched units past the prefix, in order (and one spare)
  int64_t matches = 0;
  for (size_t i = prefix; i < a.size(); ++i) {
    if (i > window && i - window >= lb) break;
    // The word and bit of the position that leaves the window, and of the one
    // that enters it; word kWords for none.
    uint64_t goneWord = kWords, goneBit = 0, enteredWord = kWords, enteredBit = 0;
    if (i > prefix && i > window) {
      goneWord = (i - window - 1) / kWordBits;
      goneBit = uint64_t{1} << ((i - window - 1) % kWordBits);
    }
    if (i > prefix && i + window < lb) {
      enteredWord = (i + window) / kWordBits;
      enteredBit = uint64_t{1} << ((i + window) % kWordBits);
    }
    const uint64_t* mask = rows.Row(a.data()[i]);
    uint64_t found = 0;  // all ones once a word had a candidate
#pragma GCC unroll 4
    for (size_t w = 0; w < kWords; ++w) {
      avail[w] = (avail[w] & ~(w == goneWord ? goneBit : 0)) | (w == enteredWord ? enteredBit : 0);
      const uint64_t candidates = mask[w] & avail[w];
      const uint64_t pick = candidates & (~candidates + 1) & ~found;
      avail[w] ^= pick;
      taken[w] |= pick;
      found |= uint64_t{0} - (candidates != 0);
    }
    matchedA[matches] = a.data()[i];
    matches += static_cast<int64_t>(found & 1);
  }
  JaroCounts counts;
  counts.matches = static_cast<int64_t>(prefix) + matches;
  // b's taken positions past the prefix, in order, against a's matched units.
  int64_t k = 0;
#pragma GCC unroll 4
  for (size_t w = 0; w < kWords; ++w) {
    for (uint64_t bits = taken[w] & WordRange(w, prefix, lb); bits != 0; bits &= bits - 1, ++k) {
      counts.transpositions += matchedA[k] != b.data()[w * kWordBits + __builtin_ctzll(bits)];
    }
  }
  return counts;
}

// Mask rows of kWords words by row of a unit index.
template <size_t kWords>
struct IndexedRows {
  const UnitIndex& index;
  const uint64_t* masks;
  const uint64_t* Row(uint32_t unit) const { return masks + index.Row(unit) * kWords; }
};

// b of kWords words, its masks built on the stack.
template <size_t kWords>
[[gnu::noinline]] std::optional<JaroCounts> JaroMatchByIndexedMasks(UnitSpan a, UnitSpan b, uint64_t window,
                                                                     size_t prefix) {
  UnitIndex index;
  uint64_t masks[(MostRows(kWords * kWordBits) + 1) * kWords];
  if (!BuildMaskRows<kWords>(index, b, masks)) return std::nullopt;
  return JaroMatchByMasks<kWords>(IndexedRows<kWords>{index, masks}, a, b, window, prefix);
}

// b of up to 64 units, its masks by unit.
[[gnu::noinline]] JaroCounts JaroMatchByWordMasks(UnitSpan a, UnitSpan b, uint64_t window, size_t prefix) {
  return JaroMatchByMasks<1>(WordMasks(b), a, b, window, prefix);
}

// The shortest texts, with a window of at most kScanWindow units either side
// (so both of at most 11 units): the scan of the window itself, b's flags in
// one word, quicker than any table of b.
JaroCounts JaroMatchShortScan(UnitSpan a, UnitSpan b, uint64_t window, size_t prefix) {
  uint64_t taken = LowBits(prefix);
  uint32_t matchedA[kWordBits];  // a's matched units past the prefix, in order
  int64_t matches = 0;
  for (size_t i = prefix; i < a.size(); ++i) {
    const uint64_t lo = i > window ? i - window : 0;
    if (lo >= b.size()) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, b.size());
    for (uint64_t j = lo; j < hi; ++j) {
      if (b.data()[j] == a.data()[i] && !(taken >> j & 1)) {
        taken |= uint64_t{1} << j;
        matchedA[matches++] = a.data()[i];
        break;
      }
    }
  }
  JaroCounts counts;
  counts.matches = static_cast<int64_t>(prefix) + matches;
  uint64_t bits = taken & ~LowBits(prefix);
  for (int64_t k = 0; bits != 0; ++k, bits &= bits - 1) {
    if (matchedA[k] != b.data()[__builtin_ctzll(bits)]) ++counts.transpositions;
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

// Longer b: the positions of each unit of b in one list, with a cursor.
[[gnu::noinline]] std::optional<JaroCounts> JaroMatchByPositions(UnitSpan a, UnitSpan b, uint64_t window,
                                                                 size_t prefix) {
  // offsets, cursors (for as many rows as b can have), positions of b, the
  // matched units of a in a's order (at most lb; first the row of each unit of
  // b), and one flag byte per unit of b; within one work buffer for any b
  // that the table takes.
  static_assert((2 * MostRows(kMostIndexedUnits) + 1 + 2 * kMostIndexedUnits) * sizeof(uint32_t) +
                        kMostIndexedUnits <= WorkBuffer::kMaxBytes,
                "the match buffer fits wherever the table does");
  const uint64_t rowBound = MostRows(b.size());
  const uint64_t wordCount = 2 * rowBound + 1 + 2 * uint64_t{b.size()};
  WorkBuffer buffer;
  auto* offsets = reinterpret_cast<uint32_t*>(buffer.Allocate(wordCount * sizeof(uint32_t) + b.size()));
  if (!offsets) return std::nullopt;
  auto* matchedB = reinterpret_cast<uint8_t*>(offsets + wordCount);
  uint32_t* cursors = offsets + rowBound + 1;
  uint32_t* positions = cursors + rowBound;
  uint32_t* matchedA = positions + b.size();
  UnitIndex index;
  if (!BuildPositions(index, b, offsets, positions, cursors, matchedA)) return std::nullopt;
  std::memcpy(cursors, offsets, (index.rows() + 1) * sizeof(uint32_t));

  // Unit i of a takes the first unmatched equal unit of b in
  // [i - window, i + window]. The window only moves right, so an equal unit
  // of b left of it is out of reach for good, and one inside it is matched in
  // order: each unit's cursor passes over exactly the positions that are
  // matched or out of reach, and its first position beyond is the one that a
  // scan of the window would find. The prefix's positions are all matched.
  JaroCounts counts;
  int64_t matches = 0;
  for (size_t i = prefix; i < a.size(); ++i) {
    const uint64_t lo = i > window ? i - window : 0;
    if (lo >= b.size()) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, b.size());
    const uint32_t row = index.Row(a.data()[i]);
    uint32_t& cursor = cursors[row];
    const uint32_t end = offsets[row + 1];
    const uint64_t reach = std::max<uint64_t>(lo, prefix);
    while (cursor < end && positions[cursor] < reach) ++cursor;
    if (cursor < end && positions[cursor] < hi) {
      matchedB[positions[cursor]] = 1;
      matchedA[matches++] = a.data()[i];
      ++cursor;
    }
  }
  counts.matches = static_cast<int64_t>(prefix) + matches;

  int64_t k = 0;
  for (size_t j = prefix; j < b.size(); ++j) {
    if (!matchedB[j]) continue;
    if (matchedA[k] != b.data()[j]) ++counts.transpositions;
    ++k;
  }
  return counts;
}

// The counts with a and b agreeing on their first `prefix` units.
std::optional<JaroCounts> JaroMatchPast(UnitSpan a, UnitSpan b, size_t prefix) {
  JaroCounts counts;
  if (a.size() == 0 || b.size() == 0) return counts;
  const uint64_t longer = std::max(a.size(), b.size());
  const uint64_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  // A b too long for the unit table is still measured, however slowly.
  if (b.size() > kMostIndexedUnits) return JaroMatchScan(a, b, window);

  if (b.size() <= kWordBits && window <= kScanWindow) return JaroMatchShortScan(a, b, window, prefix);
  if (b.size() <= ShortMasks::kMostUnits) return JaroMatchByMasks<1>(ShortMasks(b), a, b, window, prefix);
  if (b.size() <= WordMasks::kMostUnits) return JaroMatchByWordMasks(a, b, window, prefix);
  if (b.size() <= kMaskWords * kWordBits) return JaroMatchByIndexedMasks<kMaskWords>(a, b, window, prefix);
  return JaroMatchByPositions(a, b, window, prefix);
}

}  // namespace

std::optional<JaroCounts> JaroMatch(UnitSpan a, UnitSpan b) { return JaroMatchPast(a, b, CommonPrefix(a, b)); }

std::optional<double> JaroWinklerSimilarity(UnitSpan a, UnitSpan b) {
  if (a.size() == 0) return b.size() == 0 ? 1.0 : 0.0;
  const size_t prefix = CommonPrefix(a, b);
  const std::optional<JaroCounts> counts = JaroMatchPast(a, b, prefix);
  if (!counts) return std::nullopt;
  if (counts->matches == 0) return 0.0;

  const double m = static_cast<double>(counts->matches);
  const int64_t halfTranspositions = counts->transpositions / 2;  // 3 halves to 1
  double jaro = ((m / static_cast<double>(a.size()) + m / static_cast<double>(b.size())) +
                 static_cast<double>(counts->matches - halfTranspositions) / m) /
                kJaroDivisor;
  if (jaro > kBoostThreshold) {
    // The leading positions, below min(la, 4, lb), at which a and b agree.
    const size_t boosted = std::min(prefix, kLongestPrefix);
    if (boosted > 0) jaro = jaro + (static_cast<double>(boosted) * kPrefixScale) * (1.0 - jaro);
  }
  return jaro;
}

}  // namespace similarity
