// GrowableBlock: a relocatable memory block owned by one call, with the growth
// rule that every writer of blocks in the plug-in shares (the builders, the
// quoted-printable output, the code-page decoder): when the bytes needed do not
// fit, ask for a larger size; a request of 0x7FFFFFF1 or more, or a resize that
// does not take, releases the block, and the output with it. The block is
// released when the GrowableBlock goes out of scope.
#pragma once

#include <cstdint>

#include "platform/memory_blocks.h"

namespace strings {

class GrowableBlock {
 public:
  // Growth never asks for a block of this size or more: such a request is
  // refused without reaching the allocator, and the output is lost.
  static constexpr int64_t kRequestLimit = 0x7FFFFFF1;

  GrowableBlock() = default;
  ~GrowableBlock() { Release(); }
  GrowableBlock(const GrowableBlock&) = delete;
  GrowableBlock& operator=(const GrowableBlock&) = delete;

  // A new block of `size` bytes (NewHandle); false, and no block, for a
  // negative size or a refusal. The capacity is the size asked for, not read
  // back: a granted block has at least that.
  bool Create(int64_t size);

  // True when the block has at least `need` bytes. Otherwise asks for
  // `request` bytes (SetHandleSize) and reads the size back; when the request
  // reaches kRequestLimit, or the size read back is still below `need`,
  // releases the block and returns false. False also without a block. Both
  // values are computed by the caller in 64-bit, so they cannot have wrapped.
  bool Reserve(int64_t need, int64_t request) {
    if (capacity_ >= need && block_) return true;
    return Grow(need, request);
  }

  bool has_block() const { return block_ != nullptr; }
  // The block's size as last recorded; 0 without a block.
  int32_t capacity() const { return capacity_; }
  Handle handle() const { return block_; }
  // The block's data, read through the handle: valid until the next Reserve
  // or Release, since a resize may move them. Null without a block.
  uint8_t* data() const { return block_ ? reinterpret_cast<uint8_t*>(*block_) : nullptr; }

  // Releases the block (DisposeHandle); nothing without one.
  void Release() {
    if (block_) DisposeHandle(block_);
    block_ = nullptr;
    capacity_ = 0;
  }

 private:
  bool Grow(int64_t need, int64_t request);

  Handle block_ = nullptr;
  int32_t capacity_ = 0;
};

// Pins a block (HLock) for as long as the guard lives; the data address is
// read through the handle only after the pin.
class PinnedBlock {
 public:
  explicit PinnedBlock(Handle block) : block_(block) { HLock(block_); }
  ~PinnedBlock() { HUnlock(block_); }
  PinnedBlock(const PinnedBlock&) = delete;
  PinnedBlock& operator=(const PinnedBlock&) = delete;

  uint8_t* data() const { return reinterpret_cast<uint8_t*>(*block_); }

 private:
  Handle block_;
};

}  // namespace strings
