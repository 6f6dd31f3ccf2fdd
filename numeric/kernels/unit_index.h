// UnitIndex: dense row numbers for the distinct 32-bit units of a text, units
// below 256 through a direct table and wider ones through an open-addressing
// hash table, and the positions of each row's unit in the text. Shared by the
// two similarity kernels (osa_distance.h, jaro_winkler.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/span.h"
#include "strings/work_buffer.h"

namespace similarity {

using UnitSpan = Span<const uint32_t>;

inline constexpr uint64_t kWordBits = 64;
// Units below this many are looked up in a direct table, without hashing.
inline constexpr uint32_t kDirectUnits = 256;
// Texts with up to this many units from kDirectUnits on are indexed in
// storage on the stack.
inline constexpr size_t kInlineWideUnits = 256;
// The hash table has at least four times as many slots as the text has wide
// units, so that most lookups end at their first slot.
inline constexpr int kFewestSlotBits = 4;
inline constexpr size_t kSlotsPerUnit = 4;
inline constexpr size_t kInlineSlots = kSlotsPerUnit * kInlineWideUnits;
static_assert(kInlineSlots >= size_t{1} << kFewestSlotBits, "the smallest table is inline");
// Fibonacci hashing: the top bits of unit * 2^32 / golden ratio.
inline constexpr uint32_t kHashMultiplier = 0x9E3779B1u;

inline uint64_t WordsFor(uint64_t units) { return (units + kWordBits - 1) / kWordBits; }

// Zero-fills `bytes` bytes through the C library's memset. The empty asm
// hides the size from the compiler, which would otherwise expand a memset of
// a size it can bound into a string instruction (rep stosq) that takes more
// time than indexing a short text on some processors (60 to 80 ns for 1 KiB,
// against 13 ns for the library's vector stores).
inline void ZeroFill(void* data, size_t bytes) {
#if defined(__GNUC__)
  asm("" : "+r"(bytes));
#endif
  std::memset(data, 0, bytes);
}

// The most wide units that a UnitIndex takes: its hash table, two words per
// slot and at least kSlotsPerUnit slots per unit, must fit one work buffer.
inline constexpr uint64_t MostIndexedUnits() {
  uint64_t slots = uint64_t{1} << kFewestSlotBits;
  while (2 * (2 * slots) * sizeof(uint32_t) <= WorkBuffer::kMaxBytes) slots *= 2;
  return slots / kSlotsPerUnit;
}
inline constexpr uint64_t kMostIndexedUnits = MostIndexedUnits();
static_assert(kMostIndexedUnits == uint64_t{1} << 25, "2^27 slots of two words are the largest table");

// Rows 1 .. distinct for the distinct units of a text, in order of first
// occurrence; row 0 stands for every unit that the text lacks, so that a table
// indexed by row keeps a zero row 0 for them. Units below the text's largest
// unit under 256 are looked up directly; the others, so every unit of a CJK
// text, through the hash table. A text needs a work buffer only for more than
// kInlineWideUnits hashed units (a Latin text never does).
class UnitIndex {
 public:
  // False when the hash table's work buffer cannot be had, or the text holds
  // more than kMostIndexedUnits units from 256 on. `visit(i, row, isNew)` is
  // called for each unit of the text in order, isNew when it is the row's
  // first occurrence.
  template <typename Visit>
  bool Build(UnitSpan text, Visit visit) {
    // Units below 256 are ORed together: the direct table is cleared up to the
    // power of two above all of them.
    uint32_t small = 0;
    uint64_t wide = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t unit = text.data()[i];
      const bool isWide = unit >= kDirectUnits;
      small |= isWide ? 0 : unit | 1;
      wide += isWide;
    }
    if (wide > kMostIndexedUnits) return false;
    uint32_t directEnd = 0;
    while (directEnd < small) directEnd = 2 * directEnd + 1;
    directEnd_ = small == 0 ? 0 : directEnd + 1;
    if (directEnd_ > 0) ZeroFill(direct_, directEnd_ * sizeof(uint32_t));
    int bits = kFewestSlotBits;
    while ((uint64_t{1} << bits) < kSlotsPerUnit * wide) ++bits;
    const uint64_t slots = uint64_t{1} << bits;
    shift_ = 32 - bits;
    slotMask_ = static_cast<uint32_t>(slots - 1);
    uint32_t* keys = inlineKeys_;
    uint32_t* rows = inlineRows_;
    if (wide == 0) {
      rows = nullptr;
      rows_ = kNoRows;  // every lookup ends at its first slot
    } else if (slots <= kInlineSlots) {
      ZeroFill(inlineRows_, slots * sizeof(uint32_t));
    } else {
      keys = reinterpret_cast<uint32_t*>(table_.Allocate(2 * slots * sizeof(uint32_t)));
      if (!keys) return false;
      rows = keys + slots;
    }
    keys_ = keys;
    if (rows) rows_ = rows;
    uint32_t distinct = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t unit = text.data()[i];
      uint32_t* row = unit < kDirectUnits ? &direct_[unit] : WideSlot(keys, rows, unit);
      const bool isNew = *row == 0;
      if (isNew) *row = ++distinct;
      visit(i, *row, isNew);
    }
    distinct_ = distinct;
    return true;
  }
  bool Build(UnitSpan text) {
    return Build(text, [](size_t, uint32_t, bool) {});
  }

  // The row of `unit`, 1 .. distinct(), or 0 when the text does not hold it.
  uint32_t Row(uint32_t unit) const { return unit < directEnd_ ? direct_[unit] : WideRow(unit); }

  uint32_t distinct() const { return distinct_; }

 private:
  uint32_t Slot(uint32_t unit) const { return static_cast<uint32_t>(unit * kHashMultiplier) >> shift_; }

  uint32_t WideRow(uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      const uint32_t row = rows_[slot];
      if (row == 0 || keys_[slot] == unit) return row;
    }
  }

  // The row slot of a unit from 256 on, claimed for it when free.
  uint32_t* WideSlot(uint32_t* keys, uint32_t* rows, uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      if (rows[slot] == 0) {
        keys[slot] = unit;
        return &rows[slot];
      }
      if (keys[slot] == unit) return &rows[slot];
    }
  }

  static constexpr uint32_t kNoRows[uint64_t{1} << kFewestSlotBits] = {};

  uint32_t directEnd_ = 0;
  int shift_ = 0;
  uint32_t slotMask_ = 0;
  uint32_t distinct_ = 0;
  const uint32_t* keys_ = nullptr;
  const uint32_t* rows_ = nullptr;  // 0 marks a free slot, so zero-filled means empty
  WorkBuffer table_;
  uint32_t direct_[kDirectUnits];
  uint32_t inlineKeys_[kInlineSlots];
  uint32_t inlineRows_[kInlineSlots];
};

// For each row of `index`, the positions of its unit in `text`, ascending:
// positions[offsets[row]] up to positions[offsets[row + 1]]. `offsets` has
// distinct + 2 zeroed entries (row 0 holds no positions), `positions`
// text.size() entries, `fill` distinct + 1 entries of scratch.
inline void FillPositions(const UnitIndex& index, UnitSpan text, uint32_t* offsets, uint32_t* positions,
                          uint32_t* fill) {
  const uint32_t distinct = index.distinct();
  for (size_t i = 0; i < text.size(); ++i) ++offsets[index.Row(text.data()[i]) + 1];
  for (uint32_t row = 1; row <= distinct; ++row) offsets[row + 1] += offsets[row];
  std::memcpy(fill, offsets, (distinct + 1) * sizeof(uint32_t));
  for (size_t i = 0; i < text.size(); ++i) {
    positions[fill[index.Row(text.data()[i])]++] = static_cast<uint32_t>(i);
  }
}

}  // namespace similarity
