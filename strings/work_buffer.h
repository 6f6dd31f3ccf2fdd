// WorkBuffer: a buffer (zero-filled unless asked otherwise) that belongs to one call and is released
// when the buffer goes out of scope, on every path. A buffer of up to 256
// bytes is kept inside the WorkBuffer itself, so short values cost no heap
// call; a larger one comes through the plug-in's heap seam (platform/heap.h),
// so that tests can fail any of them in turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

namespace strings {

class WorkBuffer {
 public:
  // No work buffer of the plug-in is larger than a signed 32-bit size; every
  // size is checked in 64-bit before allocating, so a 32-bit process behaves
  // the same.
  static constexpr uint64_t kMaxBytes = INT32_MAX;
  // Buffers of up to this many bytes are kept inside, on the caller's stack.
  static constexpr uint64_t kInlineBytes = 256;

  WorkBuffer() = default;
  ~WorkBuffer() { Release(); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  // `bytes` zero bytes, aligned for any scalar, or null when `bytes` is 0 or
  // above kMaxBytes, or the heap refuses. Releases what the buffer held before.
  uint8_t* Allocate(uint64_t bytes) {
    Release();
    if (bytes == 0 || bytes > kMaxBytes) return nullptr;
    if (bytes <= kInlineBytes) {
      __builtin_memset(inline_, 0, static_cast<size_t>(bytes));
      data_ = inline_;
      return data_;
    }
    data_ = static_cast<uint8_t*>(heap::AllocateZeroed(static_cast<size_t>(bytes)));
    return data_;
  }

  // `bytes` bytes under the same limits, whose contents are unspecified: for
  // a caller that writes every byte it hands on or reads, so that nothing is
  // filled twice.
  uint8_t* AllocateForOverwrite(uint64_t bytes) {
    Release();
    if (bytes == 0 || bytes > kMaxBytes) return nullptr;
    if (bytes <= kInlineBytes) {
      data_ = inline_;
      return data_;
    }
    data_ = static_cast<uint8_t*>(heap::AllocateForOverwrite(static_cast<size_t>(bytes)));
    return data_;
  }

  // `count` zeroed elements of T, under the same limits; the byte count
  // cannot wrap.
  template <typename T>
  T* AllocateArray(uint64_t count) {
    if (count > kMaxBytes / sizeof(T)) {
      Release();
      return nullptr;
    }
    return reinterpret_cast<T*>(Allocate(count * sizeof(T)));
  }

  uint8_t* data() const { return data_; }

  void Release() {
    // (Null first, so that a buffer that holds nothing costs no call.)
    if (data_ && data_ != inline_) heap::Release(data_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_ = nullptr;
  alignas(16) uint8_t inline_[kInlineBytes];
};

}  // namespace strings
