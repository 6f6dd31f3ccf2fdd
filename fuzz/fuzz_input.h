// FuzzInput: the fuzzers' reader of one input. It hands out bytes, integers,
// doubles and byte strings from the front of the input, and once the input is
// used up it hands out zeros and empty strings, so that every input is a
// complete call. Integers and doubles come either as one of the values that
// reach the interesting paths (0, -1, the 2^31 boundaries; NaN, infinities,
// subnormals) or as raw bits, so that short inputs reach the boundaries and
// mutations reach everything else. Also the fuzzers' Check, which names the
// broken invariant on stderr and aborts, so that libFuzzer keeps the input.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace fuzz {

// Aborts with `what` when `condition` is false.
inline void Check(bool condition, const char* target, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
  }
}

inline constexpr int32_t kInterestingIntegers[] = {
    0,
    1,
    -1,
    2,
    3,
    4,
    5,
    7,
    16,
    40,
    46,
    72,
    255,
    256,
    321,
    600,
    -2,
    INT32_MAX,
    INT32_MIN,
    INT32_MAX - 1,
    INT32_MIN + 1,
    1 << 30,
    (1 << 30) - 1,
    65536,
    65535,
};

inline const double kInterestingDoubles[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    1234.5,
    0.1,
    1.0 / 3.0,
    3.3,
    -3.3,
    100.5,
    1e-5,
    1e20,
    1e-100,
    123456789012345.6,
    111111111111111.0,
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    DBL_MIN / 2,  // a subnormal with more bits set
    DBL_MIN,
    DBL_MAX,
    -DBL_MAX,
    0.5,
    9.5,
    2.5e-300,
};

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - at_; }

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bool() { return Byte() & 1; }
  // A value below `bound` (at least 1) from one byte.
  size_t Below(size_t bound) { return Byte() % bound; }

  // `n` bytes (fewer when the input runs out).
  std::string_view Bytes(size_t n) {
    if (n > remaining()) n = remaining();
    std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  // A byte string whose length is read first: one byte, or, after 0xFF, two
  // more bytes, so that strings of up to 64 KiB are reachable.
  std::string_view Text() {
    size_t n = Byte();
    if (n == 0xFF) n = size_t{Byte()} << 8 | Byte();
    return Bytes(n);
  }
  std::string_view Rest() { return Bytes(remaining()); }

  uint32_t Raw32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  uint64_t Raw64() { return uint64_t{Raw32()} << 32 | Raw32(); }

  // An interesting value for a selector byte below the table's size, raw
  // bits after it; small values for the selector's last range.
  int32_t Integer() {
    const uint8_t selector = Byte();
    constexpr size_t kTable = sizeof kInterestingIntegers / sizeof kInterestingIntegers[0];
    if (selector < kTable) return kInterestingIntegers[selector];
    if (selector < 192) return static_cast<int32_t>(selector) - 128;  // -103 to 63
    int32_t v;
    const uint32_t bits = Raw32();
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  double Double() {
    const uint8_t selector = Byte();
    constexpr size_t kTable = sizeof kInterestingDoubles / sizeof kInterestingDoubles[0];
    if (selector < kTable) return kInterestingDoubles[selector];
    double d;
    const uint64_t bits = Raw64();
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
