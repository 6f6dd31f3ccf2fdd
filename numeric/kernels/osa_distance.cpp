// The optimal string alignment distance, bit-parallel: 64 pattern positions
// per machine word instead of the (la + 1) x (lb + 1) cost matrix that defines
// it. The plain full matrix is the reference in the testing library.
#include "numeric/kernels/osa_distance.h"

#include <algorithm>
#include <cstring>

namespace similarity {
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

}  // namespace similarity
