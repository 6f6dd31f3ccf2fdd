// WorkBuffer: a zero-filled heap buffer that belongs to one call and is
// released when the buffer goes out of scope, on every path. Allocation goes
// through the plug-in's heap seam (platform/heap.h), so that tests can fail
// any work buffer in turn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/heap.h"

class WorkBuffer {
 public:
  // No work buffer of the plug-in is larger than a signed 32-bit size; every
  // size is checked in 64-bit before allocating, so a 32-bit process behaves
  // the same.
  static constexpr uint64_t kMaxBytes = INT32_MAX;

  WorkBuffer() = default;
  ~WorkBuffer() { Release(); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  // `bytes` zero bytes, or null when `bytes` is 0 or above kMaxBytes, or the
  // heap refuses. Releases what the buffer held before.
  uint8_t* Allocate(uint64_t bytes) {
    Release();
    if (bytes == 0 || bytes > kMaxBytes) return nullptr;
    data_ = static_cast<uint8_t*>(heap::AllocateZeroed(static_cast<size_t>(bytes)));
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
    heap::Release(data_);
    data_ = nullptr;
  }

 private:
  uint8_t* data_ = nullptr;
};
