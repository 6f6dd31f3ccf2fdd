// UnitIndex: dense ids for the distinct 32-bit units of a text, through an
// open-addressing hash table, and the positions of each id's unit in the text.
// Shared by the two similarity kernels (osa_distance.h, jaro_winkler.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/span.h"
#include "strings/work_buffer.h"

namespace similarity {

using UnitSpan = Span<const uint32_t>;

inline constexpr uint64_t kWordBits = 64;
// Texts of up to this many units are indexed in storage on the stack.
inline constexpr size_t kInlineUnits = 64;
inline constexpr size_t kInlineSlots = 2 * kInlineUnits;
// The table has at least twice as many slots as the text has units.
inline constexpr int kFewestSlotBits = 4;
// Fibonacci hashing: the top bits of unit * 2^32 / golden ratio.
inline constexpr uint32_t kHashMultiplier = 0x9E3779B1u;

inline uint64_t WordsFor(uint64_t units) { return (units + kWordBits - 1) / kWordBits; }

// The longest text that a UnitIndex takes: its table, two words per slot and
// at least two slots per unit, must fit one work buffer.
inline constexpr uint64_t MostIndexedUnits() {
  uint64_t slots = uint64_t{1} << kFewestSlotBits;
  while (2 * (2 * slots) * sizeof(uint32_t) <= WorkBuffer::kMaxBytes) slots *= 2;
  return slots / 2;
}
inline constexpr uint64_t kMostIndexedUnits = MostIndexedUnits();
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
inline void FillPositions(const UnitIndex& index, UnitSpan text, uint32_t* offsets, uint32_t* positions,
                   uint32_t* fill) {
  const uint32_t distinct = index.distinct();
  for (size_t i = 0; i < text.size(); ++i) ++offsets[index.Find(text.data()[i]) + 1];
  for (uint32_t id = 0; id < distinct; ++id) offsets[id + 1] += offsets[id];
  std::memcpy(fill, offsets, distinct * sizeof(uint32_t));
  for (size_t i = 0; i < text.size(); ++i) {
    positions[fill[index.Find(text.data()[i])]++] = static_cast<uint32_t>(i);
  }
}

}  // namespace similarity
