// The slab of small blocks in which the runtime keeps every short string and
// string-data copy (runtime_strings.cpp): slots of kBytes bytes in one
// allocation made on first use and kept for the process, each with a byte
// that tells what it holds. So whether a handle is a live short string is a
// range test and one load, and making and releasing one costs no allocation
// and no change to a hash table; a call makes and releases a few. Only the
// runtime's own files include this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace runtime::internal {

class SmallBlocks {
 public:
  // A block's size: a string's struct, its bytes and its zero byte in all.
  static constexpr size_t kBytes = 128;
  static constexpr size_t kSlots = 4096;

  enum class Content : uint8_t {
    kNothing,     // free
    kReserved,    // taken, not yet a string or a copy (a conversion is written in it)
    kString,      // a live host string, its struct at the block's start
    kStringData,  // a live string-data copy
  };

  SmallBlocks() = default;
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  // A block of kBytes bytes, marked kReserved, or null when every slot is
  // taken (or the slab cannot be had): the caller then takes its memory
  // elsewhere.
  void* Take() {
    uint8_t* block = free_;
    if (block) {
      std::memcpy(&free_, block, sizeof free_);  // a free block holds the next
    } else {
      if (fresh_ == kSlots || (!base_ && !MakeSlab())) return nullptr;
      block = base_ + fresh_++ * kBytes;
    }
    contents_[IndexOf(block)] = Content::kReserved;
    return block;
  }

  // A block of kBytes bytes already holding `what` (kString or kStringData),
  // counted, for a caller that fills it at once; null as for Take.
  void* TakeFor(Content what) {
    uint8_t* block = free_;
    if (block) {
      std::memcpy(&free_, block, sizeof free_);
    } else {
      if (fresh_ == kSlots || (!base_ && !MakeSlab())) return nullptr;
      block = base_ + fresh_++ * kBytes;
    }
    contents_[IndexOf(block)] = what;
    ++count_[static_cast<size_t>(what)];
    return block;
  }

  // Whether a block given back is there for the taking (PopFor).
  bool HasFree() const { return free_ != nullptr; }
  // TakeFor when HasFree.
  void* PopFor(Content what) {
    uint8_t* block = free_;
    std::memcpy(&free_, block, sizeof free_);
    contents_[IndexOf(block)] = what;
    ++count_[static_cast<size_t>(what)];
    return block;
  }

  // Gives back a block that holds `what` (kString or kStringData).
  void GiveFrom(void* block, Content what) {
    auto* b = static_cast<uint8_t*>(block);
    contents_[IndexOf(b)] = Content::kNothing;
    --count_[static_cast<size_t>(what)];
    std::memcpy(b, &free_, sizeof free_);
    free_ = b;
  }

  // Marks a block that Take gave as holding a string or a copy (kString or
  // kStringData), and counts it.
  void Fill(void* block, Content what) {
    contents_[IndexOf(static_cast<uint8_t*>(block))] = what;
    ++count_[static_cast<size_t>(what)];
  }

  // Gives back a block of the slab, whatever it holds.
  void Give(void* block) {
    auto* b = static_cast<uint8_t*>(block);
    Content& c = contents_[IndexOf(b)];
    if (c == Content::kString || c == Content::kStringData) --count_[static_cast<size_t>(c)];
    c = Content::kNothing;
    std::memcpy(b, &free_, sizeof free_);
    free_ = b;
  }

  // Whether `p` lies in the slab (at a block's start or not).
  bool Owns(const void* p) const { return base_ != nullptr && Offset(p) < kSlots * kBytes; }
  // Whether `p` is the start of a block of the slab that holds `what`; never
  // reads the block.
  bool Holds(const void* p, Content what) const {
    const uintptr_t offset = Offset(p);
    return base_ != nullptr && offset < kSlots * kBytes && offset % kBytes == 0 && contents_[offset / kBytes] == what;
  }

  // Blocks that hold `what` (kString or kStringData).
  size_t Count(Content what) const { return count_[static_cast<size_t>(what)]; }

 private:
  uintptr_t Offset(const void* p) const { return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base_); }
  size_t IndexOf(const uint8_t* block) const { return static_cast<size_t>(block - base_) / kBytes; }

  [[gnu::cold, gnu::noinline]] bool MakeSlab() {
    base_ = static_cast<uint8_t*>(std::malloc(kSlots * kBytes));
    return base_ != nullptr;
  }

  uint8_t* base_ = nullptr;
  uint8_t* free_ = nullptr;  // blocks given back, each holding the next
  size_t fresh_ = 0;         // blocks from here on were never taken
  std::array<Content, kSlots> contents_{};
  std::array<size_t, 4> count_{};  // indexed by Content; kString and kStringData only
};

}  // namespace runtime::internal
