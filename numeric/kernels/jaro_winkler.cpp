// Jaro-Winkler similarity: matching by scanning the window for the shortest
// texts, by bit masks of b's units over the window's words for b of up to 128
// units (past 64, kept by block for a Latin b and by slot of a table of
// 16-bit keys for a wider one), by each position's next position of the same
// unit in linear time beyond (and by scanning the window again for a b too
// long to index). With
// AVX2, the masks of a b of up to 64 units come from vector comparisons
// instead of a table. The plain window scan is the reference in the testing
// library.
#include "numeric/kernels/jaro_winkler.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "numeric/kernels/compared_masks.h"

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
// the masks' words cost more than the next positions, for CJK texts above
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

// Zeroes `count` 16-bit keys (a multiple of 4) with one 8-byte store per
// four, for a table whose keys are read back one by one right away: a
// narrow load is not served from a wider vector store on every processor,
// and waits for it to reach the cache. (The zero is hidden from the
// compiler at each step, which would otherwise merge the stores into vector
// ones.)
inline void ZeroKeys(uint16_t* keys, size_t count) {
  uint64_t zero = 0;
#pragma GCC unroll 4
  for (size_t i = 0; i < count; i += 4) {
    std::memcpy(keys + i, &zero, sizeof zero);
#if defined(__GNUC__)
    asm("" : "+r"(zero));
#endif
  }
}

// Whether a table of masks gives one row to every unit that b lacks
// (AbsentRow()), which the matching then passes over with a branch: for a
// b of wide units (a CJK text), whose units an unrelated a mostly lacks and
// a similar one mostly holds, so that the branch is rarely mispredicted.
template <typename Rows, typename = void>
struct SkipsAbsentUnits : std::false_type {};
template <typename Rows>
struct SkipsAbsentUnits<Rows, std::enable_if_t<Rows::kSkipsAbsentUnits>> : std::true_type {};

// b of kWords words (up to kMaskWords), its masks in `rows`, kWords words
// per unit. Beside them, `window`: the positions of b within the window of
// unit i of a, [i - w, i + w], cut to [0, kWords * 64); it moves one position
// right per unit of a, which is a shift by one across its words, taking in
// position 0 while i < w. And `avail`: the positions of b from the prefix on
// that are not yet taken. The position that a unit of a takes is the lowest
// set bit of mask & window & avail, found across the words without branches;
// only `avail` carries from one unit of a to the next through the pick.
template <size_t kWords, typename Rows>
JaroCounts JaroMatchByMasks(const Rows& rows, UnitSpan a, UnitSpan b, uint64_t w, size_t prefix) {
  constexpr uint64_t kBits = kWords * kWordBits;
  const uint64_t lb = b.size();
  uint64_t avail[kWords];
  uint64_t window[kWords];
  {
    const uint64_t lo = std::min<uint64_t>(prefix > w ? prefix - w : 0, kBits);
    const uint64_t hi = std::min<uint64_t>(uint64_t{prefix} + w + 1, kBits);
#pragma GCC unroll 4
    for (size_t k = 0; k < kWords; ++k) {
      avail[k] = WordRange(k, prefix, lb);
      window[k] = WordRange(k, lo, hi);
    }
  }
  uint32_t matchedA[kBits + 1];  // a's matched units past the prefix, in order (and one spare)
  int64_t matches = 0;
  // One unit of a; the window takes in position 0 while it grows (i < w).
  auto step = [&](size_t i, auto grows) {
    const uint32_t unit = a.data()[i];
    // One-word tables give the mask itself, wider ones a row of words.
    uint64_t word = 0;
    const uint64_t* mask = &word;
    if constexpr (kWords == 1) {
      word = rows.Of(unit);
    } else {
      mask = rows.Row(unit);
    }
    // A unit with no equal unit of b in the window (most units of an
    // unrelated a) leaves `avail` as it is: with one word it is passed over
    // by a branch on the mask alone, so that only units with candidates wait
    // for the last pick.
    bool present = true;
    if constexpr (kWords == 1) present = (word & window[0]) != 0;
    if constexpr (SkipsAbsentUnits<Rows>::value) present = mask != rows.AbsentRow();
    if (present) {
      bool taken = false;  // once a word had a candidate
#pragma GCC unroll 4
      for (size_t k = 0; k < kWords; ++k) {
        const uint64_t candidates = mask[k] & window[k] & avail[k];
        avail[k] ^= taken ? 0 : candidates & (~candidates + 1);
        taken |= candidates != 0;
      }
      matchedA[matches] = unit;
      matches += taken;
    }
#pragma GCC unroll 4
    for (size_t k = kWords - 1; k > 0; --k) window[k] = window[k] << 1 | window[k - 1] >> (kWordBits - 1);
    window[0] = window[0] << 1 | static_cast<uint64_t>(decltype(grows)::value);
  };
  // From unit lb + w of a on, the window lies beyond b.
  const uint64_t end = std::min<uint64_t>(a.size(), lb + w);
  size_t i = prefix;
  for (const uint64_t growing = std::min<uint64_t>(end, w); i < growing; ++i) step(i, std::true_type{});
  for (; i < end; ++i) step(i, std::false_type{});
  JaroCounts counts;
  counts.matches = static_cast<int64_t>(prefix) + matches;
  // b's taken positions past the prefix, in order, against a's matched units.
  int64_t k = 0;
#pragma GCC unroll 4
  for (size_t word = 0; word < kWords; ++word) {
    for (uint64_t bits = ~avail[word] & WordRange(word, prefix, lb); bits != 0; bits &= bits - 1, ++k) {
      counts.transpositions += matchedA[k] != b.data()[word * kWordBits + __builtin_ctzll(bits)];
    }
  }
  return counts;
}

// The bit masks of a text of up to kWords * 64 units whose units all lie
// below 256 (a Latin text): as in a unit index, the units share their bits
// above a block of `span` units from `base`, and a unit of the block has the
// row unit - base + 1, with no table; any other unit has the zero row 0.
template <size_t kWords>
class BlockMasks {
 public:
  // `all` and `any`: the bits that all units of `text` share, and those that
  // any has (below 256).
  BlockMasks(UnitSpan text, uint32_t all, uint32_t any) {
    span_ = 1;
    while (span_ <= (all ^ any)) span_ *= 2;
    base_ = all & ~(span_ - 1);
    ZeroWords(masks_, (size_t{span_} + 1) * kWords);
    for (size_t i = 0; i < text.size(); ++i) {
      masks_[(text.data()[i] - base_ + 1) * kWords + i / kWordBits] |= uint64_t{1} << (i % kWordBits);
    }
  }
  const uint64_t* Row(uint32_t unit) const {
    const uint32_t offset = unit - base_;
    return masks_ + (offset < span_ ? offset + 1 : 0) * kWords;
  }

 private:
  uint32_t base_;
  uint32_t span_;
  uint64_t masks_[(kDirectUnits + 1) * kWords];
};

// The bit masks of a text of up to kWords * 64 units below 0xFFFF (a CJK
// text), kept by slot of an open-addressing table of 2^kSlotBits 16-bit keys,
// unit + 1 each, 0 for a free slot: the keys are all that is zero-filled, and
// the masks of slot s (row s + 1) are written when a unit takes it, never
// read otherwise. Row 0 stays zero for the units that the text lacks.
template <size_t kWords>
class HashedMasks {
 public:
  static constexpr size_t kMostUnits = kWords * kWordBits;
  static constexpr uint32_t kSlotBits = 9;
  static constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
  static_assert(kSlots >= 4 * kMostUnits, "at most a quarter full, so that most lookups end at their first slot");
  // Units from this on have no key; a lookup of one finds no row.
  static constexpr uint32_t kUnitLimit = 0xFFFF;
  static constexpr bool kSkipsAbsentUnits = true;

  // False, with nothing else to be relied on, when a unit of `text` reaches
  // kUnitLimit.
  bool Build(UnitSpan text) {
    ZeroKeys(keys_, kSlots);
    ZeroWords(masks_, kWords);
    // Word by word, so that a new row is written whole with no test of
    // which word its first bit lies in.
    for (size_t word = 0; word < kWords; ++word) {
      const size_t end = std::min<size_t>(text.size(), (word + 1) * kWordBits);
      for (size_t i = word * kWordBits; i < end; ++i) {
        const uint32_t unit = text.data()[i];
        if (unit >= kUnitLimit) return false;
        const uint32_t key = unit + 1;
        const uint64_t bit = uint64_t{1} << (i % kWordBits);
        uint32_t slot = Slot(unit);
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) % kSlots;
        uint64_t* row = masks_ + (size_t{slot} + 1) * kWords;
        if (keys_[slot] == 0) {
          // A new row is written whole, never read back before its first bit.
          keys_[slot] = static_cast<uint16_t>(key);
          for (size_t k = 0; k < kWords; ++k) row[k] = bit & (uint64_t{0} - (k == word));
        } else {
          row[word] |= bit;
        }
      }
    }
    return true;
  }
  // The first two probes without a branch on what they find (the table is
  // at most a quarter full, so they nearly always settle it). The key of a
  // unit from kUnitLimit on (0x10000 to 2^32) is held by no slot. A unit in
  // the second slot has its first slot taken, so a free first slot ends the
  // lookup.
  const uint64_t* Row(uint32_t unit) const {
    const uint64_t key = uint64_t{unit} + 1;
    const uint32_t slot = Slot(unit);
    const uint32_t next = (slot + 1) % kSlots;
    const uint32_t first = keys_[slot];
    const uint32_t second = keys_[next];
    const bool inFirst = first == key;
    const bool inSecond = second == key;
    // One branch, rarely taken, for a lookup that both probes leave open.
    if ((first != 0) & (second != 0) & !inFirst & !inSecond) return Probe(key, (next + 1) % kSlots);
    const uint32_t row = inFirst ? slot + 1 : inSecond ? next + 1 : 0;
    return masks_ + size_t{row} * kWords;
  }
  const uint64_t* AbsentRow() const { return masks_; }

 private:
  static uint32_t Slot(uint32_t unit) { return (unit * kHashMultiplier) >> (32 - kSlotBits); }

  const uint64_t* Probe(uint64_t key, uint32_t slot) const {
    for (;; slot = (slot + 1) % kSlots) {
      if (keys_[slot] == 0) return masks_;
      if (keys_[slot] == key) return masks_ + (size_t{slot} + 1) * kWords;
    }
  }

  uint16_t keys_[kSlots];
  uint64_t masks_[(kSlots + 1) * kWords];
};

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

// b of kWords words, its masks in a block for a Latin b, else hashed; by a
// unit index for a b with a unit from 0xFFFF on (never a character).
template <size_t kWords>
[[gnu::noinline]] std::optional<JaroCounts> JaroMatchByBlockOrHashedMasks(UnitSpan a, UnitSpan b, uint64_t window,
                                                                          size_t prefix) {
  // The bits that all units of b share, and those that any has, two units
  // a step.
  uint64_t allPairs = ~uint64_t{0};
  uint64_t anyPairs = 0;
  size_t i = 0;
  for (; i + 2 <= b.size(); i += 2) {
    uint64_t pair;
    std::memcpy(&pair, b.data() + i, sizeof pair);
    allPairs &= pair;
    anyPairs |= pair;
  }
  uint32_t all = static_cast<uint32_t>(allPairs) & static_cast<uint32_t>(allPairs >> 32);
  uint32_t any = static_cast<uint32_t>(anyPairs) | static_cast<uint32_t>(anyPairs >> 32);
  if (i < b.size()) {
    all &= b.data()[i];
    any |= b.data()[i];
  }
  if (any < kDirectUnits) return JaroMatchByMasks<kWords>(BlockMasks<kWords>(b, all, any), a, b, window, prefix);
  HashedMasks<kWords> masks;
  if (any > HashedMasks<kWords>::kUnitLimit || !masks.Build(b)) {
    return JaroMatchByIndexedMasks<kWords>(a, b, window, prefix);
  }
  return JaroMatchByMasks<kWords>(masks, a, b, window, prefix);
}

// b of up to 64 units, its masks by unit.
[[gnu::noinline]] JaroCounts JaroMatchByWordMasks(UnitSpan a, UnitSpan b, uint64_t window, size_t prefix) {
  return JaroMatchByMasks<1>(WordMasks(b), a, b, window, prefix);
}

#if defined(ZQT_X86)
// b of up to kUnits units, its masks by comparison.
template <size_t kUnits>
[[gnu::noinline, gnu::flatten]] ZQT_TARGET_AVX2 JaroCounts JaroMatchByComparedMasks(UnitSpan a, UnitSpan b,
                                                                                    uint64_t window, size_t prefix) {
  return JaroMatchByMasks<1>(ComparedMasks<kUnits>(b), a, b, window, prefix);
}
#endif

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
  strings::WorkBuffer bufferA;
  strings::WorkBuffer bufferB;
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

// Longer b: for each position of b the next one that holds the same unit,
// and a cursor per unit of b at the first position of it not yet passed
// over, all from one pass over b.
// Aligned to a cache line, so that its loops keep their alignment however much
// code the linker places before it: placed 16 bytes off one, it ran a tenth
// slower.
[[gnu::noinline, gnu::aligned(64)]] std::optional<JaroCounts> JaroMatchByPositions(UnitSpan a, UnitSpan b,
                                                                                   uint64_t window, size_t prefix) {
  // The cursors (for as many rows as b can have), the next positions, the
  // matched units of a in a's order (at most lb; first the row of each unit
  // of b) and one flag byte per unit of b, within one work buffer for any b
  // that the table takes.
  static_assert((MostRows(kMostIndexedUnits) + 2 * kMostIndexedUnits) * sizeof(uint32_t) + kMostIndexedUnits <=
                    strings::WorkBuffer::kMaxBytes,
                "the match buffer fits wherever the table does");
  const uint32_t lb = static_cast<uint32_t>(b.size());
  const uint64_t rowBound = MostRows(lb);
  const uint64_t wordCount = rowBound + 2 * uint64_t{lb};
  strings::WorkBuffer buffer;
  auto* cursors = reinterpret_cast<uint32_t*>(buffer.AllocateForOverwrite(wordCount * sizeof(uint32_t) + lb));
  if (!cursors) return std::nullopt;
  uint32_t* next = cursors + rowBound;
  uint32_t* matchedA = next + lb;
  auto* matchedB = reinterpret_cast<uint8_t*>(matchedA + lb);
  std::memset(matchedB, 0, lb);
  struct RowsOf {
    uint32_t* rowOf;
    void Direct(uint32_t) {}
    void AddDirect(size_t i, uint32_t row) { rowOf[i] = row; }
    void AddHashed(size_t i, uint32_t row, uint32_t) { rowOf[i] = row; }
  } tables{matchedA};
  UnitIndex index;
  if (!index.Build(b, tables)) return std::nullopt;
  // Position lb stands for none; row 0 (the units that b lacks) has none.
  for (uint32_t row = 0; row <= index.rows(); ++row) cursors[row] = lb;
  for (uint32_t j = lb; j-- > 0;) {
    const uint32_t row = matchedA[j];
    next[j] = cursors[row];
    cursors[row] = j;
  }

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
    if (lo >= lb) break;
    const uint64_t hi = std::min<uint64_t>(i + window + 1, lb);
    uint32_t& cursor = cursors[index.Row(a.data()[i])];
    const uint64_t reach = std::max<uint64_t>(lo, prefix);
    while (cursor < reach) cursor = next[cursor];  // reach <= lb, so it ends at lb at the latest
    if (cursor < hi) {
      matchedB[cursor] = 1;
      matchedA[matches++] = a.data()[i];
      cursor = next[cursor];
    }
  }
  counts.matches = static_cast<int64_t>(prefix) + matches;

  int64_t k = 0;
  for (size_t j = prefix; j < lb; ++j) {
    if (!matchedB[j]) continue;
    if (matchedA[k] != b.data()[j]) ++counts.transpositions;
    ++k;
  }
  return counts;
}

// The counts with a and b agreeing on their first `prefix` units.
std::optional<JaroCounts> JaroMatchPast(UnitSpan a, UnitSpan b, size_t prefix, [[maybe_unused]] Isa isa) {
  JaroCounts counts;
  if (a.size() == 0 || b.size() == 0) return counts;
  const uint64_t longer = std::max(a.size(), b.size());
  const uint64_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;
  // A b too long for the unit table is still measured, however slowly.
  if (b.size() > kMostIndexedUnits) return JaroMatchScan(a, b, window);

#if defined(ZQT_X86)
  // Texts that begin alike are likely alike throughout, and the scan of a
  // narrow window finds their matches at once; comparisons are quicker for
  // the rest.
  const bool scanFirst = prefix > 0 && window <= kScanWindow;
  if (instruction_sets::AllowsX86Wide32(isa) && b.size() <= kWordBits && !scanFirst) {
    if (b.size() <= 8) return JaroMatchByComparedMasks<8>(a, b, window, prefix);
    if (b.size() <= 16) return JaroMatchByComparedMasks<16>(a, b, window, prefix);
    if (b.size() <= 32) return JaroMatchByComparedMasks<32>(a, b, window, prefix);
    return JaroMatchByComparedMasks<64>(a, b, window, prefix);
  }
#endif
  if (b.size() <= kWordBits && window <= kScanWindow) return JaroMatchShortScan(a, b, window, prefix);
  if (b.size() <= ShortMasks::kMostUnits) return JaroMatchByMasks<1>(ShortMasks(b), a, b, window, prefix);
  if (b.size() <= WordMasks::kMostUnits) return JaroMatchByWordMasks(a, b, window, prefix);
  if (b.size() <= kMaskWords * kWordBits) return JaroMatchByBlockOrHashedMasks<kMaskWords>(a, b, window, prefix);
  return JaroMatchByPositions(a, b, window, prefix);
}

}  // namespace

std::optional<JaroCounts> JaroMatch(UnitSpan a, UnitSpan b, Isa isa) {
  return JaroMatchPast(a, b, CommonPrefix(a, b), isa);
}

std::optional<double> JaroWinklerSimilarity(UnitSpan a, UnitSpan b, Isa isa) {
  if (a.size() == 0) return b.size() == 0 ? 1.0 : 0.0;
  const size_t prefix = CommonPrefix(a, b);
  const std::optional<JaroCounts> counts = JaroMatchPast(a, b, prefix, isa);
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
    // The product is rounded before the sum: the build contracts no a * b + c
    // into one fused multiply-add (-ffp-contract=off), which would round once.
    if (boosted > 0) jaro = jaro + (static_cast<double>(boosted) * kPrefixScale) * (1.0 - jaro);
  }
  return jaro;
}

}  // namespace similarity
