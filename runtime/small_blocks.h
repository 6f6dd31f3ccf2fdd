// The slab of small blocks in which the runtime keeps every short string and
// string-data copy (runtime_strings.cpp): slots of kBytes bytes in one
// allocation made on first use and kept for the process, each with a byte
// that tells what it holds. So whether a handle is a live short string is a
// range test and one load, and making and releasing one costs no allocation
// and no change to a hash table; a call makes and releases a few. Each thread
// has a slab of its own (in its shard, runtime_internal.h), which it alone
// takes from and gives back to; other threads read where its slots are and
// what they hold (atomics, read and written with plain loads and stores).
// Only the runtime's own files include this header.
#pragma once

#include <array>
#include <atomic>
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
    kDeadString,  // a string that died on another thread, still counted: its thread gives it back
    kDeadData,    // likewise a copy disposed on another thread
  };

  SmallBlocks() = default;
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  ~SmallBlocks() { std::free(own_); }

  // A block of kBytes bytes, marked kReserved, or null when every slot is
  // taken (or the slab cannot be had): the caller then takes its memory
  // elsewhere.
  void* Take() {
    uint8_t* block = free_;
    if (block) {
      std::memcpy(&free_, block, sizeof free_);  // a free block holds the next
    } else {
      if (fresh_ == kSlots || (!own_ && !MakeSlab())) return nullptr;
      block = own_ + fresh_++ * kBytes;
    }
    Set(IndexOf(block), Content::kReserved);
    return block;
  }

  // A block of kBytes bytes already holding `what` (kString or kStringData),
  // counted, for a caller that fills it at once; null as for Take.
  void* TakeFor(Content what) {
    uint8_t* block = free_;
    if (block) {
      std::memcpy(&free_, block, sizeof free_);
    } else {
      if (fresh_ == kSlots || (!own_ && !MakeSlab())) return nullptr;
      block = own_ + fresh_++ * kBytes;
    }
    Set(IndexOf(block), what);
    Add(what, 1);
    return block;
  }

  // Whether a block given back is there for the taking (PopFor).
  bool HasFree() const { return free_ != nullptr; }
  // TakeFor when HasFree.
  void* PopFor(Content what) {
    uint8_t* block = free_;
    std::memcpy(&free_, block, sizeof free_);
    Set(IndexOf(block), what);
    Add(what, 1);
    return block;
  }

  // Gives back a block that holds `what` (kString or kStringData).
  void GiveFrom(void* block, Content what) {
    auto* b = static_cast<uint8_t*>(block);
    Set(IndexOf(b), Content::kNothing);
    Add(what, -1);
    std::memcpy(b, &free_, sizeof free_);
    free_ = b;
  }

  // Marks a block that Take gave as holding a string or a copy (kString or
  // kStringData), and counts it.
  void Fill(void* block, Content what) {
    Set(IndexOf(static_cast<uint8_t*>(block)), what);
    Add(what, 1);
  }

  // Gives back a block of the slab, whatever it holds.
  void Give(void* block) {
    auto* b = static_cast<uint8_t*>(block);
    const size_t i = IndexOf(b);
    const Content c = contents_[i].load(std::memory_order_relaxed);
    if (c == Content::kString || c == Content::kStringData) Add(c, -1);
    if (c == Content::kDeadData) Add(Content::kStringData, -1);
    Set(i, Content::kNothing);
    std::memcpy(b, &free_, sizeof free_);
    free_ = b;
  }

  // Marks a string that died on another thread (kDeadString), or a copy
  // disposed there (kDeadData); the slab's own thread gives it back later
  // (GiveFrom with kString or kStringData). The block's byte is written by
  // that other thread alone until then.
  void MarkDead(void* block, Content dead) {
    Set(static_cast<size_t>(static_cast<uint8_t*>(block) - Base()) / kBytes, dead);
  }

  // Whether `p` lies in the slab (at a block's start or not); for the
  // slab's thread (or, for an orphan's, a thread that holds the lock).
  bool Owns(const void* p) const { return own_ != nullptr && Offset(own_, p) < kSlots * kBytes; }
  // Whether `p` is the start of a block of the slab that holds `what`; never
  // reads the block. For the slab's thread, as Owns.
  bool Holds(const void* p, Content what) const { return HoldsIn(own_, p, what); }
  // The same two, for any thread.
  bool OwnsSeenFromAnotherThread(const void* p) const {
    uint8_t* base = Base();
    return base != nullptr && Offset(base, p) < kSlots * kBytes;
  }
  bool HoldsSeenFromAnotherThread(const void* p, Content what) const { return HoldsIn(Base(), p, what); }

  // Blocks that hold `what` (kString or kStringData); any thread may ask.
  size_t Count(Content what) const { return count_[static_cast<size_t>(what)].load(std::memory_order_relaxed); }

 private:
  // Acquire, so that a thread that sees the slab sees its contents as made.
  uint8_t* Base() const { return base_.load(std::memory_order_acquire); }
  static uintptr_t Offset(const uint8_t* base, const void* p) {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base);
  }
  bool HoldsIn(const uint8_t* base, const void* p, Content what) const {
    const uintptr_t offset = Offset(base, p);
    return base != nullptr && offset < kSlots * kBytes && offset % kBytes == 0 &&
           contents_[offset / kBytes].load(std::memory_order_relaxed) == what;
  }
  size_t IndexOf(const uint8_t* block) const { return static_cast<size_t>(block - own_) / kBytes; }
  void Set(size_t i, Content what) { contents_[i].store(what, std::memory_order_relaxed); }
  // The owner's count, written by it alone with a plain load and store.
  void Add(Content what, ptrdiff_t n) {
    std::atomic<size_t>& c = count_[static_cast<size_t>(what)];
    c.store(c.load(std::memory_order_relaxed) + static_cast<size_t>(n), std::memory_order_relaxed);
  }

  [[gnu::cold, gnu::noinline]] bool MakeSlab() {
    own_ = static_cast<uint8_t*>(std::malloc(kSlots * kBytes));
    base_.store(own_, std::memory_order_release);
    return own_ != nullptr;
  }

  // Where the slab is: for other threads (atomic), and for its own (a plain
  // copy, which its loads may share).
  std::atomic<uint8_t*> base_{nullptr};
  uint8_t* own_ = nullptr;
  uint8_t* free_ = nullptr;  // blocks given back, each holding the next
  size_t fresh_ = 0;         // blocks from here on were never taken
  std::array<std::atomic<Content>, kSlots> contents_{};
  std::array<std::atomic<size_t>, 6> count_{};  // indexed by Content; kString and kStringData only
};

}  // namespace runtime::internal
