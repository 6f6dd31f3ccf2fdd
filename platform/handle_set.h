// A set of live handles, asked on every call that takes one: the runtime's
// strings, objects and string-data copies, and the memory blocks. One
// open-addressed table of addresses, probed linearly from a multiplicative
// hash, so that a lookup reads one or two slots and inserting or erasing
// allocates nothing until the table grows; the handle found last is kept
// aside with its slot, since a caller usually asks about one handle several
// times in a row (and then erases it without a second probe).
// It never reads through an address it holds: a dead handle is simply not
// found. Header-only, plain C++17, so that the block library and the runtime
// share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class HandleSet {
 public:
  HandleSet() = default;
  HandleSet(const HandleSet&) = delete;
  HandleSet& operator=(const HandleSet&) = delete;

  // Whether `p` is in the set; false for null.
  bool contains(const void* p) const {
    if (p == last_ && p) return true;
    if (!p || size_ == 0) return false;
    for (size_t i = Home(p);; i = (i + 1) & mask_) {
      if (slots_[i] == p) {
        last_ = p;
        lastSlot_ = i;
        return true;
      }
      if (!slots_[i]) return false;
    }
  }

  // Adds `p`, which must not be null nor in the set yet. False when the table
  // had to grow and memory was short; the set is then as it was.
  bool insert(const void* p) {
    // At most half full, so that probe runs stay short and one slot is
    // always empty.
    if ((size_ + 1) * 2 > capacity() && !Grow()) return false;
    lastSlot_ = Place(p);
    ++size_;
    last_ = p;
    return true;
  }

  // Removes `p`; false when it was not in the set.
  bool erase(const void* p) {
    if (!p || size_ == 0) return false;
    size_t hole = lastSlot_;
    if (p != last_) {
      hole = Home(p);
      while (slots_[hole] != p) {
        if (!slots_[hole]) return false;
        hole = (hole + 1) & mask_;
      }
    }
    // Backward shift: every later entry of the run whose home does not lie
    // in the circular range (hole, its slot] moves into the hole, so that no
    // lookup meets an empty slot before its entry.
    for (size_t next = (hole + 1) & mask_; slots_[next]; next = (next + 1) & mask_) {
      const size_t home = Home(slots_[next]);
      const bool staysAfterHole = hole <= next ? (hole < home && home <= next)
                                               : (hole < home || home <= next);
      if (staysAfterHole) continue;
      slots_[hole] = slots_[next];
      if (slots_[hole] == last_) lastSlot_ = hole;
      hole = next;
    }
    slots_[hole] = nullptr;
    --size_;
    if (p == last_) last_ = nullptr;
    return true;
  }

  size_t size() const { return size_; }

 private:
  static constexpr size_t kFirstCapacity = 64;

  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  // The top bits of the address times 2^64 / golden ratio: aligned
  // addresses, whose low bits are all zero, still spread over the table.
  size_t Home(const void* p) const {
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // Puts `p` into the first empty slot of its run; that slot.
  size_t Place(const void* p) {
    size_t i = Home(p);
    while (slots_[i]) i = (i + 1) & mask_;
    slots_[i] = p;
    return i;
  }

  // Out of line, so that insert keeps a small frame.
  [[gnu::noinline]] bool Grow() {
    const size_t old = capacity();
    const size_t grown = old ? old * 2 : kFirstCapacity;
    std::unique_ptr<const void*[]> slots(new (std::nothrow) const void* [grown] {});
    if (!slots) return false;
    std::unique_ptr<const void*[]> previous = std::move(slots_);
    slots_ = std::move(slots);
    mask_ = grown - 1;
    shift_ = 64;
    for (size_t c = grown; c > 1; c >>= 1) --shift_;
    for (size_t i = 0; i < old; ++i) {
      if (previous[i]) Place(previous[i]);
    }
    return true;
  }

  std::unique_ptr<const void*[]> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
  // The handle inserted or found last, while it is in the set, and its slot
  // (kept up to date when an erase moves it); null when none is.
  mutable const void* last_ = nullptr;
  mutable size_t lastSlot_ = 0;
};
