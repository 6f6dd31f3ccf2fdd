// The blocks of the C library that a thread freed last, kept for its next
// strings and string-data copies that are too long for the slab of small
// blocks (small_blocks.h) but at most kMostBytes in all: a call on a text of
// a few KiB makes and frees two or three such blocks (an intermediate string,
// a conversion's block), each too large for the C library's own per-thread
// cache, and so each a walk of its bins. Each thread has its own (in its
// shard, runtime_internal.h), which it alone takes from and gives to; a block
// freed on another thread goes straight back to the C library. Only the
// runtime's own files include this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace runtime::internal {

class FreedBlocks {
 public:
  // The blocks kept: larger ones, and any beyond the kEntries freed last, go
  // back to the C library.
  static constexpr size_t kMostBytes = 16 * 1024;
  static constexpr size_t kEntries = 8;

  FreedBlocks() = default;
  FreedBlocks(const FreedBlocks&) = delete;
  FreedBlocks& operator=(const FreedBlocks&) = delete;
  ~FreedBlocks() { Clear(); }

  // A block of at least `bytes` bytes: the smallest kept one that holds
  // them without being more than twice as large, else the C library's (null
  // when memory is short).
  void* Take(size_t bytes) {
    size_t best = count_;
    for (size_t i = 0; i < count_; ++i) {
      if (entries_[i].bytes >= bytes && (best == count_ || entries_[i].bytes < entries_[best].bytes)) best = i;
    }
    if (best == count_ || entries_[best].bytes / 2 > bytes) return std::malloc(bytes);
    void* block = entries_[best].block;
    // The others keep their order, oldest first.
    std::memmove(&entries_[best], &entries_[best + 1], (count_ - best - 1) * sizeof(Entry));
    --count_;
    return block;
  }

  // Takes back a block of the C library that was asked for `asked` bytes
  // (at least; what it holds when the library can tell): kept when it is at
  // most kMostBytes, the oldest kept going back to the C library when there
  // are kEntries already.
  void Give(void* block, size_t asked) {
    const size_t bytes = UsableBytes(block, asked);
    if (bytes > kMostBytes) return std::free(block);
    if (count_ == kEntries) {
      std::free(entries_[0].block);
      std::memmove(&entries_[0], &entries_[1], (kEntries - 1) * sizeof(Entry));
      --count_;
    }
    entries_[count_++] = {block, bytes};
  }

  // Gives every kept block back to the C library (when the thread ends).
  void Clear() {
    for (size_t i = 0; i < count_; ++i) std::free(entries_[i].block);
    count_ = 0;
  }

  // Blocks kept, for tests.
  size_t size() const { return count_; }

 private:
  struct Entry {
    void* block;
    size_t bytes;
  };

  // What a block of the C library holds: glibc tells (at least what was
  // asked, often a little more); elsewhere what was asked.
  static size_t UsableBytes(void* block, size_t asked) {
#if defined(__GLIBC__)
    (void)asked;
    return malloc_usable_size(block);
#else
    return asked;
#endif
  }

  std::array<Entry, kEntries> entries_{};
  size_t count_ = 0;
};

}  // namespace runtime::internal
