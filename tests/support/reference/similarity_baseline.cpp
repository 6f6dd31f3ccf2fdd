// Today's similarity kernels, kept for comparison: the bit-parallel optimal
// string alignment distance and the linear-time Jaro matching exactly as the
// plug-in computed them before the kernels of numeric/kernels/ were reworked
// for speed (common ends set aside, bands, tables without hashing, masks for
// Jaro). Benchmarks measure the plug-in's kernels against these in one run;
// a test checks them against the plain references. Built into the testing
// library only, never into the plug-in.
#include "tests/support/reference/similarity_baseline.h"

#include <algorithm>
#include <cstring>

#include "strings/work_buffer.h"

namespace baseline {

using similarity::JaroCounts;
using similarity::UnitSpan;

namespace {
// ---- The unit table (was numeric/kernels/unit_index.h) ------------------------------

constexpr uint64_t kWordBits = 64;
// Texts of up to this many units are indexed in storage on the stack.
constexpr size_t kInlineUnits = 64;
constexpr size_t kInlineSlots = 2 * kInlineUnits;
// The table has at least twice as many slots as the text has units.
constexpr int kFewestSlotBits = 4;
// Fibonacci hashing: the top bits of unit * 2^32 / golden ratio.
constexpr uint32_t kHashMultiplier = 0x9E3779B1u;

uint64_t WordsFor(uint64_t units) { return (units + kWordBits - 1) / kWordBits; }

// The longest text that a UnitIndex takes: its table, two words per slot and
// at least two slots per unit, must fit one work buffer.
constexpr uint64_t MostIndexedUnits() {
  uint64_t slots = uint64_t{1} << kFewestSlotBits;
  while (2 * (2 * slots) * sizeof(uint32_t) <= WorkBuffer::kMaxBytes) slots *= 2;
  return slots / 2;
}
constexpr uint64_t kMostIndexedUnits = MostIndexedUnits();
static_assert(kMostIndexedUnits == uint64_t{1} << 26, "2^27 slots of two words are the largest table");

// Dense ids 0 .. distinct - 1 for the distinct units of a text, in order of
// first occurrence, through an open-addressing table keyed by the unit (at
// most half full). Texts of up to kInlineUnits units need no work buffer.
class UnitIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // False when the table's work buffer cannot be had.
  bool Build(UnitSpan text) {
    int bits = kFewestSlotBits;
    while ((uint64_t{1} << bits) < 2 * static_cast<uint64_t>(text.size())) ++bits;
    if (bits > 31) return false;
    const uint64_t slots = uint64_t{1} << bits;
    shift_ = 32 - bits;
    slotMask_ = static_cast<uint32_t>(slots - 1);
    if (slots <= kInlineSlots) {
      keys_ = inlineKeys_;
      ids_ = inlineIds_;
      std::memset(inlineIds_, 0, slots * sizeof(uint32_t));
    } else {
      keys_ = reinterpret_cast<uint32_t*>(table_.Allocate(2 * slots * sizeof(uint32_t)));
      if (!keys_) return false;
      ids_ = keys_ + slots;
    }
    distinct_ = 0;
    for (size_t i = 0; i < text.size(); ++i) Insert(text.data()[i]);
    return true;
  }

  // The id of `unit`, or kAbsent when the text does not hold it.
  uint32_t Find(uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      const uint32_t id = ids_[slot];
      if (id == 0) return kAbsent;
      if (keys_[slot] == unit) return id - 1;
    }
  }

  uint32_t distinct() const { return distinct_; }

 private:
  uint32_t Slot(uint32_t unit) const { return static_cast<uint32_t>(unit * kHashMultiplier) >> shift_; }

  void Insert(uint32_t unit) {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      if (ids_[slot] == 0) {
        keys_[slot] = unit;
        ids_[slot] = ++distinct_;
        return;
      }
      if (keys_[slot] == unit) return;
    }
  }

  int shift_ = 0;
  uint32_t slotMask_ = 0;
  uint32_t distinct_ = 0;
  uint32_t* keys_ = nullptr;
  uint32_t* ids_ = nullptr;  // 1 + id; 0 marks a free slot, so zero-filled means empty
  WorkBuffer table_;
  uint32_t inlineKeys_[kInlineSlots];
  uint32_t inlineIds_[kInlineSlots];
};

// For each id of `index`, the positions of its unit in `text`, ascending:
// positions[offsets[id]] up to positions[offsets[id + 1]]. `offsets` has
// distinct + 1 zeroed entries, `positions` text.size() entries, `fill` distinct
// entries of scratch.
void FillPositions(const UnitIndex& index, UnitSpan text, uint32_t* offsets, uint32_t* positions,
                   uint32_t* fill) {
  const uint32_t distinct = index.distinct();
  for (size_t i = 0; i < text.size(); ++i) ++offsets[index.Find(text.data()[i]) + 1];
  for (uint32_t id = 0; id < distinct; ++id) offsets[id + 1] += offsets[id];
  std::memcpy(fill, offsets, distinct * sizeof(uint32_t));
  for (size_t i = 0; i < text.size(); ++i) {
    positions[fill[index.Find(text.data()[i])]++] = static_cast<uint32_t>(i);
  }
}

}  // namespace

// ---- The optimal string alignment distance (was numeric/kernels/osa_distance.cpp) ----

namespace {

// The cost matrix that LevenshteinDistanceZQT is defined over may not exceed
// this many bytes; past it the method reports out of memory.
constexpr uint64_t kMaxMatrixBytes = INT32_MAX;
constexpr uint64_t kMatrixCellBytes = 4;
// One mask row per distinct pattern unit is kept while the rows fit this
// budget. Past it (thousands of distinct units, so each occurs only a few
// times) the mask of each text unit is assembled from its pattern positions.
constexpr uint64_t kDenseMaskBudget = uint64_t{4} << 20;

// ---- Optimal string alignment, bit-parallel -----------------------------------------
//
// Hyyrö's bit-vector form of the transposition recurrence: bit i of the
// vectors describes pattern position i in the current text column (VP/VN:
// vertical difference +1/-1, D0: diagonal difference 0, PM: positions where
// the pattern holds the current text unit). The distance is tracked at the
// last pattern position, starting from the pattern length.

// The distance when the pattern fits one word (1 to 64 units); `masks` holds
// one word per id of `index`.
int64_t OsaOneWord(const UnitIndex& index, const uint64_t* masks, size_t patternSize, UnitSpan text) {
  const uint64_t last = uint64_t{1} << (patternSize - 1);
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint64_t d0 = 0;
  uint64_t pmPrev = 0;
  int64_t distance = static_cast<int64_t>(patternSize);
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t id = index.Find(text.data()[j]);
    const uint64_t pm = id == UnitIndex::kAbsent ? 0 : masks[id];
    const uint64_t tr = ((~d0 & pm) << 1) & pmPrev;
    d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
    uint64_t hp = vn | ~(d0 | vp);
    uint64_t hn = d0 & vp;
    distance += (hp & last) != 0;
    distance -= (hn & last) != 0;
    hp = (hp << 1) | 1;
    hn <<= 1;
    vp = hn | ~(d0 | hp);
    vn = hp & d0;
    pmPrev = pm;
  }
  return distance;
}

// The vectors of one word of a multi-word pattern, for the last text column.
struct OsaWord {
  uint64_t vp;
  uint64_t vn;
  uint64_t d0;
};

// Advances all words by one text column and returns the change of the
// distance (-1, 0 or +1). The addition, the shifts and the transposition term
// carry from each word into the next exactly as they would inside one
// words * 64-bit word, so the result is that of OsaOneWord on a wider machine.
int64_t OsaColumn(OsaWord* state, size_t words, const uint64_t* pm, const uint64_t* pmPrev, uint64_t last) {
  uint64_t addCarry = 0;
  uint64_t hpCarry = 1;  // the top row grows by one per column
  uint64_t hnCarry = 0;
  uint64_t trCarry = 0;
  uint64_t hpLast = 0;
  uint64_t hnLast = 0;
  for (size_t w = 0; w < words; ++w) {
    OsaWord& s = state[w];
    const uint64_t x = pm[w];
    const uint64_t matchedAfterGap = ~s.d0 & x;
    const uint64_t tr = ((matchedAfterGap << 1) | trCarry) & pmPrev[w];
    trCarry = matchedAfterGap >> 63;
    const uint64_t masked = x & s.vp;
    uint64_t sum = masked + s.vp;
    uint64_t carryOut = sum < masked;
    sum += addCarry;
    carryOut |= sum < addCarry;
    addCarry = carryOut;
    const uint64_t d0 = (sum ^ s.vp) | x | s.vn | tr;
    uint64_t hp = s.vn | ~(d0 | s.vp);
    uint64_t hn = d0 & s.vp;
    hpLast = hp;
    hnLast = hn;
    const uint64_t hpOut = hp >> 63;
    const uint64_t hnOut = hn >> 63;
    hp = (hp << 1) | hpCarry;
    hn = (hn << 1) | hnCarry;
    hpCarry = hpOut;
    hnCarry = hnOut;
    s.vp = hn | ~(d0 | hp);
    s.vn = hp & d0;
    s.d0 = d0;
  }
  return static_cast<int64_t>((hpLast & last) != 0) - static_cast<int64_t>((hnLast & last) != 0);
}

void StartColumns(OsaWord* state, size_t words) {
  for (size_t w = 0; w < words; ++w) state[w] = {~uint64_t{0}, 0, 0};
}

// Multi-word pattern, one mask row per distinct unit (plus a zero row for
// text units that the pattern lacks), in one work buffer with the state.
std::optional<int64_t> OsaDenseRows(const UnitIndex& index, UnitSpan pattern, UnitSpan text) {
  const uint64_t words = WordsFor(pattern.size());
  const uint64_t rows = uint64_t{index.distinct()} + 1;
  WorkBuffer buffer;
  auto* masks =
      reinterpret_cast<uint64_t*>(buffer.Allocate(rows * words * sizeof(uint64_t) + words * sizeof(OsaWord)));
  if (!masks) return std::nullopt;
  auto* state = reinterpret_cast<OsaWord*>(masks + rows * words);
  for (size_t i = 0; i < pattern.size(); ++i) {
    masks[index.Find(pattern.data()[i]) * words + i / kWordBits] |= uint64_t{1} << (i % kWordBits);
  }
  const uint64_t* zeroRow = masks + index.distinct() * words;
  StartColumns(state, words);
  const uint64_t last = uint64_t{1} << ((pattern.size() - 1) % kWordBits);
  int64_t distance = static_cast<int64_t>(pattern.size());
  const uint64_t* pmPrev = zeroRow;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t id = index.Find(text.data()[j]);
    const uint64_t* pm = id == UnitIndex::kAbsent ? zeroRow : masks + id * words;
    distance += OsaColumn(state, words, pm, pmPrev, last);
    pmPrev = pm;
  }
  return distance;
}

// Multi-word pattern with many distinct units: the masks of the current and
// the previous text unit are set from the unit's pattern positions into two
// scratch vectors, and cleared again the same way.
std::optional<int64_t> OsaSparseRows(const UnitIndex& index, UnitSpan pattern, UnitSpan text) {
  const uint64_t words = WordsFor(pattern.size());
  const uint64_t distinct = index.distinct();
  WorkBuffer buffer;
  const uint64_t bytes = 2 * words * sizeof(uint64_t) + words * sizeof(OsaWord) +
                         (2 * distinct + 1 + pattern.size()) * sizeof(uint32_t);
  auto* vectors = reinterpret_cast<uint64_t*>(buffer.Allocate(bytes));
  if (!vectors) return std::nullopt;
  auto* state = reinterpret_cast<OsaWord*>(vectors + 2 * words);
  auto* offsets = reinterpret_cast<uint32_t*>(state + words);
  uint32_t* fill = offsets + distinct + 1;
  uint32_t* positions = fill + distinct;
  FillPositions(index, pattern, offsets, positions, fill);

  auto setMask = [&](uint64_t* vector, uint32_t id) {
    if (id == UnitIndex::kAbsent) return;
    for (uint32_t k = offsets[id]; k < offsets[id + 1]; ++k) {
      vector[positions[k] / kWordBits] |= uint64_t{1} << (positions[k] % kWordBits);
    }
  };
  // A vector holds one unit's bits only, so every word holding one of them
  // can be zeroed whole.
  auto clearMask = [&](uint64_t* vector, uint32_t id) {
    if (id == UnitIndex::kAbsent) return;
    for (uint32_t k = offsets[id]; k < offsets[id + 1]; ++k) vector[positions[k] / kWordBits] = 0;
  };
  StartColumns(state, words);
  const uint64_t last = uint64_t{1} << ((pattern.size() - 1) % kWordBits);
  int64_t distance = static_cast<int64_t>(pattern.size());
  uint64_t* pm = vectors;
  uint64_t* pmPrev = vectors + words;
  uint32_t prevId = UnitIndex::kAbsent;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t id = index.Find(text.data()[j]);
    setMask(pm, id);
    distance += OsaColumn(state, words, pm, pmPrev, last);
    clearMask(pmPrev, prevId);
    std::swap(pm, pmPrev);
    prevId = id;
  }
  return distance;
}

}  // namespace

std::optional<int64_t> OsaDistance(UnitSpan a, UnitSpan b, MaskRows rows) {
  // The distance is symmetric; the shorter side is the pattern, so fewer words.
  const UnitSpan pattern = a.size() <= b.size() ? a : b;
  const UnitSpan text = a.size() <= b.size() ? b : a;
  if (pattern.size() == 0) return static_cast<int64_t>(text.size());

  UnitIndex index;
  if (!index.Build(pattern)) return std::nullopt;
  if (rows == MaskRows::kAuto && pattern.size() <= kWordBits) {
    uint64_t masks[kWordBits];
    std::memset(masks, 0, index.distinct() * sizeof(uint64_t));
    for (size_t i = 0; i < pattern.size(); ++i) masks[index.Find(pattern.data()[i])] |= uint64_t{1} << i;
    return OsaOneWord(index, masks, pattern.size(), text);
  }
  if (rows == MaskRows::kAuto) {
    const uint64_t denseBytes = (uint64_t{index.distinct()} + 1) * WordsFor(pattern.size()) * sizeof(uint64_t);
    rows = denseBytes <= kDenseMaskBudget ? MaskRows::kDense : MaskRows::kSparse;
  }
  if (rows == MaskRows::kDense) return OsaDenseRows(index, pattern, text);
  return OsaSparseRows(index, pattern, text);
}

double LevenshteinScore(int64_t shorter, int64_t distance) {
  // Two divisions, as the method has always computed it; for some inputs this
  // differs in the last bit from distance / shorter.
  const double q = static_cast<double>(shorter) / static_cast<double>(distance);
  return 1.0 / q;
}

std::optional<double> LevenshteinDistance(UnitSpan a, UnitSpan b) {
  if (a.size() == 0 || b.size() == 0) return 1.0;
  // A side longer than this alone makes the matrix too large, since the other
  // side gives at least two rows; within it the product below cannot wrap.
  constexpr uint64_t kLongestSide = kMaxMatrixBytes / kMatrixCellBytes;
  static_assert(kLongestSide + 1 <= UINT64_MAX / kMatrixCellBytes / (kLongestSide + 1),
                "the matrix size of two sides within the bound fits 64 bits");
  if (a.size() > kLongestSide || b.size() > kLongestSide) return std::nullopt;
  const uint64_t matrixBytes = (uint64_t{a.size()} + 1) * (uint64_t{b.size()} + 1) * kMatrixCellBytes;
  if (matrixBytes > kMaxMatrixBytes) return std::nullopt;
  const std::optional<int64_t> distance = OsaDistance(a, b);
  if (!distance) return std::nullopt;
  return LevenshteinScore(static_cast<int64_t>(std::min(a.size(), b.size())), *distance);
}


// ---- Jaro matching (was numeric/kernels/jaro_winkler.cpp) ----------------------------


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

}  // namespace baseline
