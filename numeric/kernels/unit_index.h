// UnitIndex: row numbers for the 32-bit units of a text (by arithmetic for a
// text of units below 256, through an open-addressing hash table for any
// other), small keyed tables of one-word masks, the bit mask rows of a text
// and the positions of each row's unit in it. Shared by the two similarity
// kernels (osa_distance.h, jaro_winkler.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "strings/span.h"
#include "strings/work_buffer.h"

namespace similarity {

using UnitSpan = strings::Span<const uint32_t>;

inline constexpr uint64_t kWordBits = 64;
// A text whose units are all below this is indexed without hashing.
inline constexpr uint32_t kDirectUnits = 256;
// Hashed texts of up to this many units are indexed in storage on the stack.
inline constexpr size_t kInlineWideUnits = 256;
// The hash table has at least four times as many slots as the text has
// units while it fits on the stack, so that most lookups end at their first
// slot, and twice as many beyond, so that it stays in the caches.
inline constexpr int kFewestSlotBits = 4;
inline constexpr size_t kSlotsPerInlineUnit = 4;
inline constexpr size_t kSlotsPerUnit = 2;
inline constexpr size_t kInlineSlots = kSlotsPerInlineUnit * kInlineWideUnits;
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

// Zeroes `count` words with one 8-byte store each, for a table whose words
// are read back one by one right away: a load cannot take its data from the
// library's wide, overlapping stores and waits for them to reach the cache,
// dozens of cycles for each first read. (The zero is hidden from the compiler,
// which would otherwise turn the loop into a memset.)
inline void ZeroWords(uint64_t* words, size_t count) {
  uint64_t zero = 0;
#if defined(__GNUC__)
  asm("" : "+r"(zero));
#endif
  for (size_t i = 0; i < count; ++i) words[i] = zero;
}

// The longest hashed text that a UnitIndex takes: its hash table, two words
// per slot and at least kSlotsPerUnit slots per unit, must fit one work buffer.
inline constexpr uint64_t MostIndexedUnits() {
  uint64_t slots = uint64_t{1} << kFewestSlotBits;
  while (2 * (2 * slots) * sizeof(uint32_t) <= strings::WorkBuffer::kMaxBytes) slots *= 2;
  return slots / kSlotsPerUnit;
}
inline constexpr uint64_t kMostIndexedUnits = MostIndexedUnits();
static_assert(kMostIndexedUnits == uint64_t{1} << 26, "2^27 slots of two words are the largest table");

// Row numbers for the units of a text, so that tables indexed by row keep one
// entry per unit. The units of a text that has none from 256 on (a Latin
// text) lie in a block of `span` units from `base` (span a power of two, base
// its multiple: the bits that all of them share, so 32 units for lower-case
// Latin letters): a unit in that block has row unit - base + 1, held by the
// text or not, with no table at all. Each unit of any other text (a CJK text,
// or Latin with one wider unit) has a row of its own, in order of first
// occurrence, through an open-addressing hash table. Any other unit has row
// 0, so a table keeps a zero row 0 for the units that the text lacks. A text
// needs a work buffer only when it is hashed and longer than
// kInlineWideUnits (a Latin text never does).
class UnitIndex {
  // A hash table slot: a unit and its row, one cache line fetch per probe;
  // row 0 marks a free slot, so zero-filled means empty.
  struct Entry {
    uint32_t unit;
    uint32_t row;
  };

 public:
  // What a build reports, for tables built beside it: Direct(rows) once the
  // block's rows 1 .. rows are known (none for a hashed text) and before any
  // unit is added, then for each unit of the text in order AddDirect(i, row)
  // for a unit of the block or AddHashed(i, row, fresh) for a hashed one,
  // fresh being the row that the next new hashed unit would take (row ==
  // fresh for its first occurrence), so that a table can clear it ahead
  // without branching on which it is.
  struct NoTables {
    void Direct(uint32_t) {}
    void AddDirect(size_t, uint32_t) {}
    void AddHashed(size_t, uint32_t, uint32_t) {}
  };

  // False when the hash table's work buffer cannot be had, or a hashed text
  // is longer than kMostIndexedUnits.
  template <typename Tables>
  bool Build(UnitSpan text, Tables& tables) {
    // The bits that all units share, and those that any has.
    uint32_t all = ~uint32_t{0};
    uint32_t any = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      all &= text.data()[i];
      any |= text.data()[i];
    }
    // A text of units below 256 (a Latin text) is indexed by its block alone;
    // any other text by the hash table alone.
    const uint64_t hashed = any < kDirectUnits ? 0 : text.size();
    if (hashed > kMostIndexedUnits) return false;
    span_ = 0;
    base_ = 0;
    if (hashed == 0 && text.size() > 0) {
      span_ = 1;
      while (span_ <= (all ^ any)) span_ *= 2;  // any < 256, so at most 256
      base_ = all & ~(span_ - 1);
    }
    tables.Direct(span_);

    int bits = kFewestSlotBits;
    const uint64_t slotsPerUnit = hashed <= kInlineWideUnits ? kSlotsPerInlineUnit : kSlotsPerUnit;
    while ((uint64_t{1} << bits) < slotsPerUnit * hashed) ++bits;
    const uint64_t slots = uint64_t{1} << bits;
    shift_ = 32 - bits;
    slotMask_ = static_cast<uint32_t>(slots - 1);
    Entry* entries = inlineEntries_;
    if (hashed == 0) {
      entries = nullptr;
      entries_ = kNoEntries;  // every lookup ends at its first slot
    } else if (slots <= kInlineSlots) {
      ZeroFill(inlineEntries_, slots * sizeof(Entry));
    } else {
      entries = reinterpret_cast<Entry*>(table_.Allocate(slots * sizeof(Entry)));
      if (!entries) return false;
    }
    if (entries) entries_ = entries;
    uint32_t last = span_;  // the last row given so far
    const uint32_t base = base_;
    const uint32_t blockSpan = span_;
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t unit = text.data()[i];
      if (unit - base < blockSpan) {
        tables.AddDirect(i, unit - base + 1);
        continue;
      }
      const uint32_t fresh = last + 1;
      uint32_t* slot = WideSlot(entries, unit);
      const uint32_t seen = *slot;
      // The count of rows given depends on the probe alone, not on the row
      // chosen, so consecutive units do not wait for one another.
      const bool isNew = seen == 0;
      const uint32_t row = isNew ? fresh : seen;
      last += isNew;
      *slot = row;
      tables.AddHashed(i, row, fresh);
    }
    rows_count_ = last;
    return true;
  }
  bool Build(UnitSpan text) {
    NoTables none;
    return Build(text, none);
  }

  // The row of `unit`: 1 .. rows() when the text holds it (or it lies in the
  // block), else 0.
  uint32_t Row(uint32_t unit) const { return unit - base_ < span_ ? unit - base_ + 1 : WideRow(unit); }

  // The largest row.
  uint32_t rows() const { return rows_count_; }

 private:
  uint32_t Slot(uint32_t unit) const { return static_cast<uint32_t>(unit * kHashMultiplier) >> shift_; }

  uint32_t WideRow(uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      const Entry entry = entries_[slot];
      if (entry.row == 0 || entry.unit == unit) return entry.row;
    }
  }

  // The row of a hashed unit, its entry claimed when free.
  uint32_t* WideSlot(Entry* entries, uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) & slotMask_) {
      Entry& entry = entries[slot];
      if (entry.row == 0) {
        entry.unit = unit;
        return &entry.row;
      }
      if (entry.unit == unit) return &entry.row;
    }
  }

  static constexpr Entry kNoEntries[uint64_t{1} << kFewestSlotBits] = {};

  uint32_t base_ = 0;
  uint32_t span_ = 0;
  int shift_ = 0;
  uint32_t slotMask_ = 0;
  uint32_t rows_count_ = 0;
  const Entry* entries_ = nullptr;
  strings::WorkBuffer table_;
  Entry inlineEntries_[kInlineSlots];
};

// A bound on the rows of an index of `units` units, plus one: the block's (at
// most 256), or the hashed units' with the row that the next new one would
// take.
inline constexpr uint64_t MostRows(uint64_t units) { return (units > kDirectUnits ? units : kDirectUnits) + 1; }

// Builds `index` over `text` and the bit mask rows of its units: row r of
// `masks`, kStride words from masks + r * kStride, has bit i set where unit i
// of the text has row r. Row 0 stays zero, and so do the words of each row
// past the text's length. `masks` has room for (MostRows(text.size()) + 1) *
// kStride words. False when the index cannot be built.
template <size_t kStride>
bool BuildMaskRows(UnitIndex& index, UnitSpan text, uint64_t* masks) {
  struct MaskTables {
    uint64_t* masks;
    // Row 0 and the block's rows start out zero.
    void Direct(uint32_t rows) { ZeroWords(masks, (size_t{rows} + 1) * kStride); }
    void AddDirect(size_t i, uint32_t row) { masks[row * kStride + i / kWordBits] |= uint64_t{1} << (i % kWordBits); }
    void AddHashed(size_t i, uint32_t row, uint32_t fresh) {
      // The row that the next new unit takes is cleared ahead, so that the
      // first occurrence of a unit needs no branch of its own.
      for (size_t w = 0; w < kStride; ++w) masks[fresh * kStride + w] = 0;
      AddDirect(i, row);
    }
  } tables{masks};
  return index.Build(text, tables);
}

// The bit masks of a text of up to kMostUnits units (at most 64), kept in a
// small open-addressing table keyed by unit, of 2^kSlotBits slots: one pass
// over the text and one probe for most lookups, quicker than a unit index
// for one word of positions. A slot whose mask is 0 is free.
template <size_t kUnits, uint32_t kSlotBits>
class KeyedMasks {
 public:
  static constexpr size_t kMostUnits = kUnits;
  static_assert(kMostUnits <= kWordBits, "one word of positions");
  static constexpr uint32_t kSlots = uint32_t{1} << kSlotBits;
  static_assert(kSlots >= 2 * kMostUnits, "at most half full");

  explicit KeyedMasks(UnitSpan text) {
    ZeroWords(masks_, kSlots);
    for (size_t i = 0; i < text.size(); ++i) {
      const uint32_t unit = text.data()[i];
      uint32_t slot = Slot(unit);
      while (masks_[slot] != 0 && keys_[slot] != unit) slot = (slot + 1) % kSlots;
      keys_[slot] = unit;
      masks_[slot] |= uint64_t{1} << i;
    }
  }
  // The positions of the text that hold `unit`; Row gives them as a row of
  // one word, for code that reads rows.
  uint64_t Of(uint32_t unit) const { return *Row(unit); }
  const uint64_t* Row(uint32_t unit) const {
    for (uint32_t slot = Slot(unit);; slot = (slot + 1) % kSlots) {
      if (masks_[slot] == 0 || keys_[slot] == unit) return &masks_[slot];
    }
  }

 private:
  static uint32_t Slot(uint32_t unit) { return (unit * kHashMultiplier) >> (32 - kSlotBits); }

  uint32_t keys_[kSlots];
  uint64_t masks_[kSlots];
};

// Up to 16 units at most half full, and up to 64 at most a quarter full.
using ShortMasks = KeyedMasks<16, 5>;
using WordMasks = KeyedMasks<kWordBits, 8>;

// For each row of `index`, the positions of its unit in `text`, ascending:
// positions[offsets[row]] up to positions[offsets[row + 1]]. `offsets` has
// rows() + 2 zeroed entries (row 0 holds no positions), `positions`
// text.size() entries, `fill` rows() + 1 entries of scratch.
inline void FillPositions(const UnitIndex& index, UnitSpan text, uint32_t* offsets, uint32_t* positions,
                          uint32_t* fill) {
  const uint32_t rows = index.rows();
  for (size_t i = 0; i < text.size(); ++i) ++offsets[index.Row(text.data()[i]) + 1];
  for (uint32_t row = 1; row <= rows; ++row) offsets[row + 1] += offsets[row];
  std::memcpy(fill, offsets, (rows + 1) * sizeof(uint32_t));
  for (size_t i = 0; i < text.size(); ++i) {
    positions[fill[index.Row(text.data()[i])]++] = static_cast<uint32_t>(i);
  }
}

}  // namespace similarity
