// Span<T>: a read or write view of `size` contiguous elements, the C++17
// stand-in for std::span that the plug-in's own functions pass instead of
// pointer-and-length pairs. Host ABI signatures keep the host's own types.
#pragma once

#include <cstddef>
#include <cstdint>

namespace strings {

template <typename T>
class Span {
 public:
  constexpr Span() = default;
  constexpr Span(T* data, size_t size) : data_(data), size_(size) {}
  template <size_t N>
  constexpr Span(T (&array)[N]) : data_(array), size_(N) {}
  // A read-only span from a writable one.
  template <typename U, typename = decltype(static_cast<T*>(static_cast<U*>(nullptr)))>
  constexpr Span(Span<U> other) : data_(other.data()), size_(other.size()) {}

  constexpr T* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr T& operator[](size_t i) const { return data_[i]; }
  constexpr T* begin() const { return data_; }
  constexpr T* end() const { return data_ + size_; }

  // The elements from `offset` on, at most `count` of them; empty past the end.
  constexpr Span subspan(size_t offset, size_t count = SIZE_MAX) const {
    if (offset >= size_) return Span(data_ + size_, 0);
    const size_t rest = size_ - offset;
    return Span(data_ + offset, count < rest ? count : rest);
  }
  constexpr Span first(size_t count) const { return subspan(0, count); }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

using ByteSpan = Span<const uint8_t>;
using MutableByteSpan = Span<uint8_t>;

}  // namespace strings
