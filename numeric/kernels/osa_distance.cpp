// The optimal string alignment distance, bit-parallel: 64 pattern positions
// per machine word instead of the (la + 1) x (lb + 1) cost matrix that defines
// it, once the common prefix and suffix are set aside; similar texts within a
// diagonal band of the matrix, one word wide or several. With AVX2, the
// masks of a pattern of up to 64 units come from vector comparisons instead
// of a table. The plain full matrix is the reference in the testing library.
#include "numeric/kernels/osa_distance.h"

#include <algorithm>
#include <cstring>

#include "numeric/kernels/compared_masks.h"

namespace similarity {
namespace {

// The cost matrix that LevenshteinDistanceZQT is defined over may not exceed
// this many bytes; past it the method reports out of memory.
constexpr uint64_t kMaxMatrixBytes = INT32_MAX;
constexpr uint64_t kMatrixCellBytes = 4;
// One mask row per row of the pattern's index (about one per distinct unit)
// is kept while the rows fit this budget. Past it (thousands of distinct
// units, so each occurs only a few times) the mask of each text unit is
// assembled from its pattern positions.
constexpr uint64_t kDenseMaskBudget = uint64_t{4} << 20;
// Nor when the pattern's units occur fewer than this many times each on
// average (a CJK text, mostly distinct units): the rows would then be nearly
// all zero words, a large table to clear for masks that a unit's few
// positions give directly.
constexpr uint64_t kFewestDenseUnitsPerRow = 4;
// Patterns of up to this many words keep their masks and state on the stack.
constexpr size_t kFixedWords = 4;
static_assert(kFixedWords * kWordBits <= kInlineWideUnits, "a fixed-width pattern is indexed without the heap");
constexpr int64_t kBits = static_cast<int64_t>(kWordBits);

// ---- Common ends -------------------------------------------------------------------
//
// A unit that both texts end with is matched at no loss: where a[i-1] equals
// b[j-1], the cell D(i, j) equals D(i-1, j-1). Neighbouring cells of the
// matrix differ by at most 1, so insertion and deletion give at least
// D(i-1, j-1); a swap there needs a[i-2] == b[j-1] == a[i-1] == b[j-2], costs
// 0 and is no better than two matches. The distance is the cheapest alignment
// of matches, substitutions, insertions, deletions and swaps of adjacent
// pairs, no unit in two of them; reversing both texts maps such alignments one
// to one, swaps to swaps, so the same holds for a unit that both texts begin
// with. The tests check this over every pair of short texts.

struct Sides {
  UnitSpan pattern;  // the shorter
  UnitSpan text;
};

Sides WithoutCommonEnds(UnitSpan a, UnitSpan b) {
  const uint32_t* x = a.data();
  const uint32_t* y = b.data();
  size_t la = a.size(), lb = b.size();
  size_t prefix = 0;
  const size_t shorter = std::min(la, lb);
  while (prefix < shorter && x[prefix] == y[prefix]) ++prefix;
  x += prefix;
  y += prefix;
  la -= prefix;
  lb -= prefix;
  while (la > 0 && lb > 0 && x[la - 1] == y[lb - 1]) {
    --la;
    --lb;
  }
  if (la <= lb) return {{x, la}, {y, lb}};
  return {{y, lb}, {x, la}};
}

// ---- Optimal string alignment, bit-parallel -----------------------------------------
//
// Hyyrö's bit-vector form of the transposition recurrence: bit i of the
// vectors describes pattern position i (row i + 1 of the matrix) in the
// current text column (VP/VN: vertical difference +1/-1, D0: diagonal
// difference 0, PM: positions where the pattern holds the current text unit).
//
// Dense pattern masks: one row of `words` + 1 words per row of the unit index
// (the last word stays zero, so that any 64 positions can be read from two
// words); row 0, for text units that the pattern lacks, stays zero.

// Dense mask rows of `pattern` into zero-filled `masks`, for an index already
// built (BuildMaskRows builds both at once).
void FillMaskRows(const UnitIndex& index, UnitSpan pattern, uint64_t* masks, size_t stride) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    masks[index.Row(pattern.data()[i]) * stride + i / kWordBits] |= uint64_t{1} << (i % kWordBits);
  }
}

// The vertical differences of the next column, from D0 and the last column's:
// VP' = (HN << 1) | ~(D0 | X) and VN' = X & D0 with X = (HP << 1) | 1, the
// horizontal +1 differences moved down a row and +1 above the top, and
// HP = VN | ~(D0 | VP), HN = D0 & VP. Written through ~X =
// ((D0 | VP) & ~VN) << 1, so that five steps instead of seven wait for D0.
struct Vertical {
  uint64_t vp;
  uint64_t vn;
};
inline Vertical NextVertical(uint64_t d0, uint64_t vp, uint64_t vn) {
  const uint64_t notX = ((d0 | vp) & ~vn) << 1;
  return {((d0 & vp) << 1) | (~d0 & notX), d0 & ~notX};
}

// The bits set in `word`, counted without the processor's instruction
// (which the x86 builds do not assume).
inline int64_t CountBits(uint64_t word) {
  word = word - ((word >> 1) & 0x5555555555555555u);
  word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int64_t>((word * 0x0101010101010101u) >> 56);
}

// The distance when the pattern fits one word (1 to 64 units). The last
// column's vertical differences add up to D(m, n) - D(0, n), the distance
// less the text's length, so nothing is tracked on the way.
// `masks.Of(unit)` gives the pattern positions that hold `unit`.
template <typename Masks>
int64_t OsaOneWord(const Masks& masks, size_t patternSize, UnitSpan text) {
  uint64_t vp = ~uint64_t{0};
  uint64_t vn = 0;
  uint64_t d0 = 0;
  uint64_t pmPrev = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint64_t pm = masks.Of(text.data()[j]);
    if (pm == 0) {
      // A unit that the pattern lacks (most of an unrelated CJK text): no
      // match and no transposition, so D0 = VN, and the column takes two
      // steps instead of eight.
      const uint64_t vpDown = vp << 1;
      d0 = vn;
      vp = vpDown & ~vn;
      vn &= ~vpDown;
      pmPrev = 0;
      continue;
    }
    const uint64_t tr = ((~d0 & pm) << 1) & pmPrev;
    d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
    const Vertical next = NextVertical(d0, vp, vn);
    vp = next.vp;
    vn = next.vn;
    pmPrev = pm;
  }
  // Bits past the pattern's last position take no part (nothing reaches
  // lower bits from them).
  const uint64_t rows = patternSize >= kWordBits ? ~uint64_t{0} : (uint64_t{1} << patternSize) - 1;
  return static_cast<int64_t>(text.size()) + CountBits(vp & rows) - CountBits(vn & rows);
}

// The vectors of one word of a multi-word pattern, for the last text column.
struct OsaWord {
  uint64_t vp;
  uint64_t vn;
  uint64_t d0;
};

// What passes from one word to the next within a column: the carry of the
// addition, the horizontal differences shifted out (+1 above the first word,
// the top row growing by one per column) and the transposition term.
struct Carries {
  uint64_t add = 0;
  uint64_t hp = 1;
  uint64_t hn = 0;
  uint64_t tr = 0;
};

// Advances one word by one text column; the carries pass on exactly as they
// would inside one wider machine word.
inline void StepWord(OsaWord& s, uint64_t pm, uint64_t pmPrev, Carries& c) {
  const uint64_t matchedAfterGap = ~s.d0 & pm;
  const uint64_t tr = ((matchedAfterGap << 1) | c.tr) & pmPrev;
  c.tr = matchedAfterGap >> 63;
  const uint64_t masked = pm & s.vp;
  uint64_t sum;
  const uint64_t carry1 = __builtin_add_overflow(masked, s.vp, &sum);
  const uint64_t carry2 = __builtin_add_overflow(sum, c.add, &sum);
  c.add = carry1 | carry2;
  const uint64_t d0 = (sum ^ s.vp) | pm | s.vn | tr;
  uint64_t hp = s.vn | ~(d0 | s.vp);
  uint64_t hn = d0 & s.vp;
  const uint64_t hpShifted = (hp << 1) | c.hp;
  const uint64_t hnShifted = (hn << 1) | c.hn;
  c.hp = hp >> 63;
  c.hn = hn >> 63;
  s.vp = hnShifted | ~(d0 | hpShifted);
  s.vn = hpShifted & d0;
  s.d0 = d0;
}

// Advances one word by a text column whose unit the pattern lacks (no
// match, no transposition): D0 = VN, ~HP = VP and HN = 0, so only the
// complements of HP pass from word to word.
inline void StepAbsentWord(OsaWord& s, uint64_t& notHp) {
  const uint64_t vpDown = (s.vp << 1) | notHp;
  notHp = s.vp >> 63;
  s.d0 = s.vn;
  s.vp = vpDown & ~s.vn;
  s.vn &= ~vpDown;
}

// The distance from the last column's vertical differences: they add up to
// D(m, n) - D(0, n), the distance less the text's length.
int64_t DistanceOfLastColumn(const OsaWord* state, size_t words, size_t patternSize, size_t textSize) {
  int64_t distance = static_cast<int64_t>(textSize);
  for (size_t w = 0; w + 1 < words; ++w) distance += CountBits(state[w].vp) - CountBits(state[w].vn);
  // Bits past the pattern's last position take no part.
  const size_t rest = patternSize - (words - 1) * kWordBits;
  const uint64_t rows = rest >= kWordBits ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
  return distance + CountBits(state[words - 1].vp & rows) - CountBits(state[words - 1].vn & rows);
}

// Patterns of 2 to kFixedWords words over the whole matrix: state in
// registers.
template <size_t kWords>
int64_t OsaFixedWords(const UnitIndex& index, const uint64_t* masks, size_t stride, size_t patternSize, UnitSpan text) {
  OsaWord state[kWords];
  for (OsaWord& s : state) s = {~uint64_t{0}, 0, 0};
  const uint64_t* pmPrev = masks;
  for (size_t j = 0; j < text.size(); ++j) {
    const uint32_t row = index.Row(text.data()[j]);
    if (row == 0) {
      // A unit that the pattern lacks (most of an unrelated CJK text).
      uint64_t notHp = 0;
#pragma GCC unroll 4
      for (size_t w = 0; w < kWords; ++w) StepAbsentWord(state[w], notHp);
      pmPrev = masks;
      continue;
    }
    const uint64_t* pm = masks + row * stride;
    Carries carries;
#pragma GCC unroll 4
    for (size_t w = 0; w < kWords; ++w) StepWord(state[w], pm[w], pmPrev[w], carries);
    pmPrev = pm;
  }
  return DistanceOfLastColumn(state, kWords, patternSize, text.size());
}

// ---- Diagonal bands ---------------------------------------------------------------------
//
// Any alignment of cost at most k keeps within the diagonals I - J of
// [-(k + g) / 2, (k - g) / 2] (row I, column J of the matrix, g = n - m the
// surplus of the text, n >= m), since each step off the diagonal that ends at
// (m, n) costs 1 and must be made good. A band computes only the rows that
// meet those diagonals in each column. The row above them is taken to grow by
// one per column, a row that joins at their lower edge to grow by one per
// row, with no transposition into it: both are upper bounds of the true cells
// (a cell is at most its left or upper neighbour plus 1), so every computed
// cell is at least its true value and at most the cheapest path within the
// band, and the result is exact whenever it is at most k; k = n always is.
// The cell on the diagonal that ends at (m, n) is followed on the way (its
// diagonal difference is 0 or 1, read from D0); it never decreases, so once it
// exceeds k the band is too narrow and the attempt stops.

struct BandOutcome {
  bool exceeded;     // the distance is above the bound
  int64_t distance;  // when exceeded, the followed cell where the attempt stopped
  int64_t column;    // where the attempt ended
};

// The widest bound that a one-word band holds: bits 1 to 62 of the word are
// the band, bits 0 and 63 the rows just above and below it.
constexpr int64_t kNarrowBound = 61;
// How often, in columns, a one-word band checks the trend of its followed cell.
constexpr int64_t kTrendColumns = 8;
// The trend is judged only once the followed cell has grown by at least a
// quarter of the bound: a few edits bunched at the start of near-equal texts
// would otherwise read as a steep trend.
constexpr int64_t kTrendShareOfBound = 4;

// Dense masks: 64 pattern positions from `start` (below 0 for rows above the
// first) read from a mask row.
class DenseWindows {
 public:
  DenseWindows(const UnitIndex& index, const uint64_t* masks, size_t stride)
      : index_(index), masks_(masks), stride_(stride) {}
  void Start() {}
  uint64_t Window(uint32_t unit, int64_t start) {
    const uint64_t* row = masks_ + index_.Row(unit) * stride_;
    if (start < 0) return start > -kBits ? row[0] << -start : 0;
    const uint64_t word = static_cast<uint64_t>(start) / kWordBits;
    if (word + 1 >= stride_) return 0;
    const unsigned offset = static_cast<unsigned>(start) % kWordBits;
    // The second shift takes the next word's bits in, none of them for offset 0.
    return row[word] >> offset | (row[word + 1] << 1) << (kWordBits - 1 - offset);
  }

 private:
  const UnitIndex& index_;
  const uint64_t* masks_;
  size_t stride_;
};

// Sparse masks: the same window from the unit's pattern positions, through a
// cursor per unit that only moves forward, as the windows do.
class SparseWindows {
 public:
  SparseWindows(const UnitIndex& index, const uint32_t* offsets, const uint32_t* positions, uint32_t* cursors)
      : index_(index), offsets_(offsets), positions_(positions), cursors_(cursors) {}
  void Start() { std::memcpy(cursors_, offsets_, (index_.rows() + 1) * sizeof(uint32_t)); }
  uint64_t Window(uint32_t unit, int64_t start) {
    const uint32_t row = index_.Row(unit);
    uint32_t& cursor = cursors_[row];
    const uint32_t end = offsets_[row + 1];
    while (cursor < end && positions_[cursor] < start) ++cursor;
    uint64_t window = 0;
    for (uint32_t k = cursor; k < end && positions_[k] < start + kBits; ++k) {
      window |= uint64_t{1} << (positions_[k] - start);
    }
    return window;
  }

 private:
  const UnitIndex& index_;
  const uint32_t* offsets_;
  const uint32_t* positions_;
  uint32_t* cursors_;
};

// A band of at most kNarrowBound (and at least n - m) in one word that moves
// down one row per column: bit b of column J stands for row J - above - 1 + b,
// so the followed diagonal stays at one bit. Rows above row 0 count as copies
// of it that match nothing. With `giveUpEarly`, the attempt also stops when
// the followed cell grows so fast that it would end at more than twice the
// bound: texts that differ throughout would otherwise run until it passes it.
template <typename Windows>
BandOutcome OsaNarrowBand(Windows& windows, int64_t m, UnitSpan text, int64_t bound, bool giveUpEarly) {
  const int64_t n = static_cast<int64_t>(text.size());
  const int64_t surplus = n - m;
  const int64_t above = (bound + surplus) / 2;  // band rows above the column's main diagonal
  const int64_t top = above + 1;                // bit 0 is the row above the band
  const int64_t followed = top - surplus;       // the bit of the diagonal that ends at (m, n)
  const uint64_t kTop = uint64_t{1} << 63;
  windows.Start();
  // Column 0: rows 1 and on grow by one, the copies of row 0 stay level.
  uint64_t vp = top + 1 < kBits ? ~uint64_t{0} << (top + 1) : 0;
  uint64_t vn = 0;
  uint64_t d0 = ~uint64_t{0};
  uint64_t pmPrev = 0;
  int64_t score = 0;
  for (int64_t column = 1; column <= n; ++column) {
    const uint64_t pm = windows.Window(text.data()[column - 1], column - top - 1);
    // The last column's vectors one row down; the row that joins grows by one
    // and takes no transposition.
    vp = vp >> 1 | kTop;
    vn >>= 1;
    d0 = d0 >> 1 | kTop;
    pmPrev >>= 1;
    const uint64_t tr = ((~d0 & pm) << 1) & pmPrev;
    d0 = (((pm & vp) + vp) ^ vp) | pm | vn | tr;
    const Vertical next = NextVertical(d0, vp, vn);
    vp = next.vp;
    vn = next.vn;
    pmPrev = pm;
    score += 1 - static_cast<int64_t>(d0 >> followed & 1);
    if (score > bound) return {true, score, column};
    if (giveUpEarly && column % kTrendColumns == 0 && column - surplus >= kTrendColumns &&
        kTrendShareOfBound * (score - surplus) >= bound &&
        (score - surplus) * m > (2 * bound - surplus) * (column - surplus)) {
      return {true, score, column};
    }
  }
  return {false, score, n};
}

// Multi-word bands: the masks of each text unit as whole rows of words.
class DenseMasks {
 public:
  DenseMasks(const UnitIndex& index, const uint64_t* rows, size_t stride)
      : index_(index), rows_(rows), stride_(stride) {}

  void Start() { previous_ = current_ = rows_; }
  // The masks of `unit` for this column; Previous() stays the last column's.
  const uint64_t* Current(uint32_t unit) { return current_ = rows_ + index_.Row(unit) * stride_; }
  const uint64_t* Previous() const { return previous_; }
  // Whether the pattern lacks the current unit (its row 0), so that every
  // word of its masks is zero.
  bool CurrentIsAbsent() const { return current_ == rows_; }
  void Advance() { previous_ = current_; }

 private:
  const UnitIndex& index_;
  const uint64_t* rows_;
  size_t stride_;
  const uint64_t* previous_ = nullptr;
  const uint64_t* current_ = nullptr;
};

// The masks of each text unit assembled from its pattern positions into one
// of two vectors, and cleared again the same way once they are two columns old.
class SparseMasks {
 public:
  SparseMasks(const UnitIndex& index, const uint32_t* offsets, const uint32_t* positions, uint64_t* current,
              uint64_t* previous)
      : index_(index), offsets_(offsets), positions_(positions), current_(current), previous_(previous) {}

  void Start() {
    Clear(current_, currentRow_);
    Clear(previous_, previousRow_);
    currentRow_ = previousRow_ = 0;
  }
  const uint64_t* Current(uint32_t unit) {
    currentRow_ = index_.Row(unit);
    for (uint32_t k = offsets_[currentRow_]; k < offsets_[currentRow_ + 1]; ++k) {
      current_[positions_[k] / kWordBits] |= uint64_t{1} << (positions_[k] % kWordBits);
    }
    return current_;
  }
  const uint64_t* Previous() const { return previous_; }
  bool CurrentIsAbsent() const { return currentRow_ == 0; }
  void Advance() {
    Clear(previous_, previousRow_);
    std::swap(current_, previous_);
    previousRow_ = currentRow_;
  }

 private:
  // A vector holds one row's bits only, so every word holding one of them can
  // be zeroed whole.
  void Clear(uint64_t* vector, uint32_t row) {
    for (uint32_t k = offsets_[row]; k < offsets_[row + 1]; ++k) vector[positions_[k] / kWordBits] = 0;
  }

  const UnitIndex& index_;
  const uint32_t* offsets_;
  const uint32_t* positions_;
  uint64_t* current_;
  uint64_t* previous_;
  uint32_t currentRow_ = 0;
  uint32_t previousRow_ = 0;
};

// A band of `bound` (at least n - m) over the words that meet it in each
// column. `state` has WordsFor(m) entries.
template <typename Masks>
BandOutcome OsaBlockBand(Masks& masks, int64_t m, UnitSpan text, OsaWord* state, int64_t bound) {
  const int64_t n = static_cast<int64_t>(text.size());
  const int64_t surplus = n - m;
  const int64_t above = (bound + surplus) / 2;  // band rows above the column's main diagonal
  const int64_t below = (bound - surplus) / 2;
  masks.Start();
  int64_t score = surplus;  // the followed cell, from (0, n - m) on
  int64_t ready = 0;        // words started so far
  for (int64_t column = 1; column <= n; ++column) {
    const int64_t topBit = column - above - 1;  // below 0 while the band holds row 1
    const int64_t first = topBit <= 0 ? 0 : topBit / kBits;
    const int64_t last = std::min(m - 1, column + below - 1) / kBits;
    for (; ready <= last; ++ready) state[ready] = {~uint64_t{0}, 0, ~uint64_t{0}};
    const uint64_t* pm = masks.Current(text.data()[column - 1]);
    const uint64_t* pmPrev = masks.Previous();
    if (masks.CurrentIsAbsent()) {
      // A unit that the pattern lacks (most of an unrelated CJK text).
      uint64_t notHp = 0;
      for (int64_t w = first; w <= last; ++w) StepAbsentWord(state[w], notHp);
    } else {
      Carries carries;
      for (int64_t w = first; w <= last; ++w) StepWord(state[w], pm[w], pmPrev[w], carries);
    }
    masks.Advance();
    if (column > surplus) {
      const int64_t bit = column - surplus - 1;
      score += 1 - static_cast<int64_t>(state[bit / kBits].d0 >> (bit % kBits) & 1);
      if (score > bound) return {true, score, column};
    }
  }
  return {false, score, n};
}

// Words computed by a multi-word band over the whole text.
uint64_t BlockWork(int64_t m, int64_t n, int64_t bound) {
  const int64_t rows = std::min(bound + 1, m);
  return static_cast<uint64_t>(n) * std::min<uint64_t>(WordsFor(m), WordsFor(rows) + 1);
}

// The bound that an attempt stopped at `outcome` suggests: the growth of the
// followed cell so far, carried on to the end of its diagonal, and a quarter
// more (an attempt that fails near its end costs more than a wider band).
int64_t SuggestedBound(const BandOutcome& outcome, int64_t m, int64_t n) {
  const int64_t surplus = n - m;
  const int64_t steps = std::max<int64_t>(outcome.column - surplus, 1);
  const int64_t estimate = surplus + (std::max(outcome.distance, surplus) - surplus) * m / steps;
  return estimate + estimate / 4;
}

// Which bands are tried.
enum class BandPlan {
  // The planner's choice (Attempts below).
  kCheap,
  kWholeOnly,
  // For the tests: every width from the narrowest, doubling.
  kEveryNarrowWidth,
  kEveryBlockWidth,
};

// The planner's bookkeeping. The whole matrix costs about n * words word
// steps. A one-word band is tried first when the surplus allows it (a narrow
// first bound for patterns on the stack, where the whole matrix is cheap and
// texts that differ throughout should give up soon; the widest for longer
// ones); once more, and then multi-word bands of growing width while the
// failed attempts have spent at most a third of the whole matrix. So a pair
// that needs the whole matrix costs at most about a third more (more only
// when the first one-word band fails near the end: at most one word per
// column, the differences bunched at the end of the texts).
struct Attempts {
  uint64_t budget;  // word steps that failed attempts may spend
  uint64_t spent = 0;
  int64_t suggested = 0;  // the bound that the last failed attempt suggests
};

constexpr int64_t kFirstNarrowBoundOnStack = 24;

// One-word bands. Returns the distance, or -1 when the plan's attempts did
// not hold it.
template <typename Windows>
int64_t TryNarrowBands(Windows& windows, int64_t m, UnitSpan text, BandPlan plan, Attempts& attempts) {
  const int64_t n = static_cast<int64_t>(text.size());
  const int64_t surplus = n - m;
  attempts.suggested = surplus;
  if (surplus > kNarrowBound) return -1;
  if (plan == BandPlan::kEveryNarrowWidth) {
    for (int64_t bound = surplus; bound <= kNarrowBound; bound = 2 * bound + 1) {
      const BandOutcome outcome = OsaNarrowBand(windows, m, text, bound, /*giveUpEarly=*/false);
      if (!outcome.exceeded) return outcome.distance;
    }
    return -1;
  }
  if (plan != BandPlan::kCheap) return -1;
  const bool onStack = WordsFor(static_cast<uint64_t>(m)) <= kFixedWords;
  int64_t bound = onStack ? std::min(kNarrowBound, surplus + kFirstNarrowBoundOnStack) : kNarrowBound;
  BandOutcome outcome = OsaNarrowBand(windows, m, text, bound, /*giveUpEarly=*/true);
  if (!outcome.exceeded) return outcome.distance;
  attempts.spent += static_cast<uint64_t>(outcome.column);
  attempts.suggested = SuggestedBound(outcome, m, n);
  // Once more when the first attempt ran far and suggests a width the word
  // holds.
  if (bound < kNarrowBound && attempts.suggested <= kNarrowBound && 2 * outcome.column > n &&
      attempts.spent + static_cast<uint64_t>(n) <= attempts.budget) {
    bound = std::max(attempts.suggested, bound + 1);
    outcome = OsaNarrowBand(windows, m, text, bound, /*giveUpEarly=*/true);
    if (!outcome.exceeded) return outcome.distance;
    attempts.spent += static_cast<uint64_t>(outcome.column);
    attempts.suggested = SuggestedBound(outcome, m, n);
  }
  return -1;
}

// Multi-word bands, then the whole matrix (the band of bound n).
template <typename Masks>
int64_t OsaByBlocks(Masks& masks, int64_t m, UnitSpan text, OsaWord* state, BandPlan plan, Attempts& attempts) {
  const int64_t n = static_cast<int64_t>(text.size());
  const int64_t surplus = n - m;
  if (plan == BandPlan::kEveryBlockWidth) {
    for (int64_t bound = surplus;; bound = 2 * bound + 1) {
      const BandOutcome outcome = OsaBlockBand(masks, m, text, state, bound);
      if (!outcome.exceeded) return outcome.distance;
    }
  }
  if (plan == BandPlan::kCheap) {
    const uint64_t whole = BlockWork(m, n, n);
    int64_t bound = std::max(attempts.suggested, surplus + kNarrowBound + 1);
    while (bound < n) {
      const uint64_t work = BlockWork(m, n, bound);
      if (2 * work > whole || attempts.spent + work > attempts.budget) break;
      const BandOutcome outcome = OsaBlockBand(masks, m, text, state, bound);
      if (!outcome.exceeded) return outcome.distance;
      attempts.spent += work / static_cast<uint64_t>(n) * static_cast<uint64_t>(outcome.column);
      bound = std::max(2 * bound, SuggestedBound(outcome, m, n));
    }
  }
  return OsaBlockBand(masks, m, text, state, n).distance;
}

// A third of the whole matrix, in word steps.
Attempts AttemptsFor(int64_t m, int64_t n) { return {BlockWork(m, n, n) / 3}; }

// Multi-word pattern, dense masks in one work buffer with the state.
std::optional<int64_t> OsaDenseRows(const UnitIndex& index, UnitSpan pattern, UnitSpan text, BandPlan plan) {
  const uint64_t words = WordsFor(pattern.size());
  const uint64_t stride = words + 1;
  const uint64_t rows = uint64_t{index.rows()} + 1;
  strings::WorkBuffer buffer;
  auto* masks =
      reinterpret_cast<uint64_t*>(buffer.Allocate(rows * stride * sizeof(uint64_t) + words * sizeof(OsaWord)));
  if (!masks) return std::nullopt;
  auto* state = reinterpret_cast<OsaWord*>(masks + rows * stride);
  FillMaskRows(index, pattern, masks, stride);
  const int64_t m = static_cast<int64_t>(pattern.size());
  DenseWindows windows(index, masks, stride);
  Attempts attempts = AttemptsFor(m, static_cast<int64_t>(text.size()));
  const int64_t distance = TryNarrowBands(windows, m, text, plan, attempts);
  if (distance >= 0) return distance;
  DenseMasks source(index, masks, stride);
  return OsaByBlocks(source, m, text, state, plan, attempts);
}

// Multi-word pattern with many distinct units: masks assembled from the
// pattern positions of each text unit.
std::optional<int64_t> OsaSparseRows(const UnitIndex& index, UnitSpan pattern, UnitSpan text, BandPlan plan) {
  const uint64_t words = WordsFor(pattern.size());
  const uint64_t rows = index.rows();
  strings::WorkBuffer buffer;
  const uint64_t bytes =
      2 * words * sizeof(uint64_t) + words * sizeof(OsaWord) + (2 * rows + 3 + pattern.size()) * sizeof(uint32_t);
  auto* vectors = reinterpret_cast<uint64_t*>(buffer.Allocate(bytes));
  if (!vectors) return std::nullopt;
  auto* state = reinterpret_cast<OsaWord*>(vectors + 2 * words);
  auto* offsets = reinterpret_cast<uint32_t*>(state + words);
  uint32_t* cursors = offsets + rows + 2;  // scratch while the positions are filled
  uint32_t* positions = cursors + rows + 1;
  FillPositions(index, pattern, offsets, positions, cursors);
  const int64_t m = static_cast<int64_t>(pattern.size());
  SparseWindows windows(index, offsets, positions, cursors);
  Attempts attempts = AttemptsFor(m, static_cast<int64_t>(text.size()));
  const int64_t distance = TryNarrowBands(windows, m, text, plan, attempts);
  if (distance >= 0) return distance;
  SparseMasks source(index, offsets, positions, vectors, vectors + words);
  return OsaByBlocks(source, m, text, state, plan, attempts);
}

// The paths below keep large tables on the stack or reach for the heap; kept
// out of line so that the short paths do not pay for their frames.

// Patterns of 17 to 64 units in one word, the masks by unit.
[[gnu::noinline]] int64_t OsaInOneWord(UnitSpan pattern, UnitSpan text) {
  return OsaOneWord(WordMasks(pattern), pattern.size(), text);
}

#if defined(ZQT_X86)
// Patterns of up to kUnits units in one word, the masks by comparison.
template <size_t kUnits>
[[gnu::noinline, gnu::flatten]] ZQT_TARGET_AVX2 int64_t OsaInOneWordCompared(UnitSpan pattern, UnitSpan text) {
  return OsaOneWord(ComparedMasks<kUnits>(pattern), pattern.size(), text);
}
#endif

// Patterns of up to 64 units, on the widest path that `isa` allows.
int64_t OsaOneWordPattern(UnitSpan pattern, UnitSpan text, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (instruction_sets::AllowsX86Wide32(isa)) {
    if (pattern.size() <= 8) return OsaInOneWordCompared<8>(pattern, text);
    if (pattern.size() <= 16) return OsaInOneWordCompared<16>(pattern, text);
    if (pattern.size() <= 32) return OsaInOneWordCompared<32>(pattern, text);
    return OsaInOneWordCompared<64>(pattern, text);
  }
#endif
  if (pattern.size() <= ShortMasks::kMostUnits) return OsaOneWord(ShortMasks(pattern), pattern.size(), text);
  return OsaInOneWord(pattern, text);
}

// Patterns of 65 to 256 units (kWords words): masks and state on the stack.
template <size_t kWords>
[[gnu::noinline]] std::optional<int64_t> OsaOnStack(UnitSpan pattern, UnitSpan text) {
  constexpr size_t kStride = kWords + 1;
  UnitIndex index;
  uint64_t masks[(MostRows(kWords * kWordBits) + 1) * kStride];
  if (!BuildMaskRows<kStride>(index, pattern, masks)) return std::nullopt;
  DenseWindows windows(index, masks, kStride);
  const int64_t m = static_cast<int64_t>(pattern.size());
  Attempts attempts = AttemptsFor(m, static_cast<int64_t>(text.size()));
  const int64_t distance = TryNarrowBands(windows, m, text, BandPlan::kCheap, attempts);
  if (distance >= 0) return distance;
  return OsaFixedWords<kWords>(index, masks, kStride, pattern.size(), text);
}

// Any pattern, masks and state in a work buffer, by `path`.
[[gnu::noinline]] std::optional<int64_t> OsaOnHeap(UnitSpan pattern, UnitSpan text, OsaPath path) {
  UnitIndex index;
  if (!index.Build(pattern)) return std::nullopt;
  const uint64_t words = WordsFor(pattern.size());
  bool dense = true;
  BandPlan plan = BandPlan::kCheap;
  switch (path) {
    case OsaPath::kAuto:
      dense = (uint64_t{index.rows()} + 1) * (words + 1) * sizeof(uint64_t) <= kDenseMaskBudget &&
              kFewestDenseUnitsPerRow * uint64_t{index.rows()} <= pattern.size();
      break;
    case OsaPath::kDense: plan = BandPlan::kWholeOnly; break;
    case OsaPath::kSparse:
      dense = false;
      plan = BandPlan::kWholeOnly;
      break;
    case OsaPath::kDenseNarrowBands: plan = BandPlan::kEveryNarrowWidth; break;
    case OsaPath::kSparseNarrowBands:
      dense = false;
      plan = BandPlan::kEveryNarrowWidth;
      break;
    case OsaPath::kDenseBlockBands: plan = BandPlan::kEveryBlockWidth; break;
    case OsaPath::kSparseBlockBands:
      dense = false;
      plan = BandPlan::kEveryBlockWidth;
      break;
  }
  if (dense) return OsaDenseRows(index, pattern, text, plan);
  return OsaSparseRows(index, pattern, text, plan);
}

}  // namespace

std::optional<int64_t> OsaDistance(UnitSpan a, UnitSpan b, OsaPath path, Isa isa) {
  // The distance is symmetric; the shorter side is the pattern, so fewer words.
  const Sides sides = WithoutCommonEnds(a, b);
  const UnitSpan pattern = sides.pattern;
  const UnitSpan text = sides.text;
  if (pattern.size() == 0) return static_cast<int64_t>(text.size());
  if (path == OsaPath::kAuto) {
    if (pattern.size() <= kWordBits) return OsaOneWordPattern(pattern, text, isa);
    switch (WordsFor(pattern.size())) {
      case 2: return OsaOnStack<2>(pattern, text);
      case 3: return OsaOnStack<3>(pattern, text);
      case 4: return OsaOnStack<4>(pattern, text);
      default: break;
    }
  }
  return OsaOnHeap(pattern, text, path);
}

double LevenshteinScore(int64_t shorter, int64_t distance) {
  // Two divisions, as the method has always computed it; for some inputs this
  // differs in the last bit from distance / shorter.
  const double q = static_cast<double>(shorter) / static_cast<double>(distance);
  return 1.0 / q;
}

std::optional<double> LevenshteinDistance(UnitSpan a, UnitSpan b, Isa isa) {
  if (a.size() == 0 || b.size() == 0) return 1.0;
  // A side longer than this alone makes the matrix too large, since the other
  // side gives at least two rows; within it the product below cannot wrap.
  constexpr uint64_t kLongestSide = kMaxMatrixBytes / kMatrixCellBytes;
  static_assert(kLongestSide + 1 <= UINT64_MAX / kMatrixCellBytes / (kLongestSide + 1),
                "the matrix size of two sides within the bound fits 64 bits");
  if (a.size() > kLongestSide || b.size() > kLongestSide) return std::nullopt;
  const uint64_t matrixBytes = (uint64_t{a.size()} + 1) * (uint64_t{b.size()} + 1) * kMatrixCellBytes;
  if (matrixBytes > kMaxMatrixBytes) return std::nullopt;
  const std::optional<int64_t> distance = OsaDistance(a, b, OsaPath::kAuto, isa);
  if (!distance) return std::nullopt;
  return LevenshteinScore(static_cast<int64_t>(std::min(a.size(), b.size())), *distance);
}

}  // namespace similarity
