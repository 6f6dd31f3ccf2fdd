// The host methods of byte_combination.h: sizes are checked in 64-bit before
// the one zero-filled work buffer is allocated, a kernel of
// bytes/kernels/bitwise_key.h (or a copy, or the generator) fills it, and the
// result is built from it; the buffer goes when the function returns.
#include "bytes/byte_combination.h"

#include <cstdlib>
#include <cstring>

#include "bytes/kernels/bitwise_key.h"
#include "host/host_operations.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace {

// Work buffers stay below 2^31 bytes.
constexpr uint64_t kSizeLimit = uint64_t{1} << 31;
// The bitwise methods' buffer has room for whole 4-byte stores past the
// result, the concatenation's for ten bytes more than the total.
constexpr uint64_t kBitwiseSlack = 5;
constexpr uint64_t kConcatSlack = 10;
constexpr int kConcatArguments = 6;
// Random text bytes: 32 + r mod 96, so 32 to 127.
constexpr int kFirstRandomText = 32;
constexpr int kRandomTextBytes = 96;

// The common frame of the four bitwise methods: nil a or nil or empty key,
// the size limit, the buffer, the kernel, the result.
template <typename Kernel>
REALstring CombineStrings(REALstring a, REALstring b, Kernel kernel) {
  if (!a || !b) return nullptr;
  const strings::ByteSpan text = strings::ArgumentBytes(a);
  const strings::ByteSpan key = strings::ArgumentBytes(b);
  // An empty key has no byte to repeat (and i mod 0 has no value).
  if (key.empty() || text.empty()) return nullptr;
  const uint64_t bufferBytes = uint64_t{text.size()} + kBitwiseSlack;
  if (bufferBytes >= kSizeLimit) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(bufferBytes);
  if (!out) return nullptr;
  kernel(text, key, out);
  return REALBuildUnicodeString(out, static_cast<int32_t>(text.size()), EncodingNone);
}

REALstring CombineWithOp(REALstring a, REALstring b, bytes::BitwiseOp op) {
  return CombineStrings(a, b, [op](strings::ByteSpan text, strings::ByteSpan key, uint8_t* out) {
    bytes::CombineWithKey(op, text, key, out);
  });
}

}  // namespace

REALstring StringAND(REALstring a, REALstring b) { return CombineWithOp(a, b, bytes::BitwiseOp::kAnd); }
REALstring StringOR(REALstring a, REALstring b) { return CombineWithOp(a, b, bytes::BitwiseOp::kOr); }
REALstring StringXOR(REALstring a, REALstring b) { return CombineWithOp(a, b, bytes::BitwiseOp::kXor); }

REALstring StringXOR2(REALstring a, REALstring b) {
  return CombineStrings(a, b, [](strings::ByteSpan text, strings::ByteSpan key, uint8_t* out) {
    bytes::XorWithKeyAndPosition(text, key, out);
  });
}

REALstring ConcatBinaryStringsZQT(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e, REALstring f) {
  const REALstring parts[kConcatArguments] = {a, b, c, d, e, f};
  // Six lengths below 2^31 each: the sum cannot wrap in 64 bits.
  uint64_t total = 0;
  for (REALstring part : parts) total += strings::ArgumentBytes(part).size();
  if (total == 0 || total + kConcatSlack >= kSizeLimit) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(total + kConcatSlack);
  if (!out) return nullptr;
  size_t at = 0;
  for (REALstring part : parts) {
    const strings::ByteSpan bytes = strings::ArgumentBytes(part);
    if (bytes.empty()) continue;
    std::memcpy(out + at, bytes.data(), bytes.size());
    at += bytes.size();
  }
  return REALBuildUnicodeString(out, static_cast<int32_t>(total), EncodingNone);
}

REALstring ConcatBinaryStringsZQT6(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e, REALstring f) {
  return ConcatBinaryStringsZQT(a, b, c, d, e, f);
}
REALstring ConcatBinaryStringsZQT5(REALstring a, REALstring b, REALstring c, REALstring d, REALstring e) {
  return ConcatBinaryStringsZQT(a, b, c, d, e, nullptr);
}
REALstring ConcatBinaryStringsZQT4(REALstring a, REALstring b, REALstring c, REALstring d) {
  return ConcatBinaryStringsZQT(a, b, c, d, nullptr, nullptr);
}
REALstring ConcatBinaryStringsZQT3(REALstring a, REALstring b, REALstring c) {
  return ConcatBinaryStringsZQT(a, b, c, nullptr, nullptr, nullptr);
}
REALstring ConcatBinaryStringsZQT2(REALstring a, REALstring b) {
  return ConcatBinaryStringsZQT(a, b, nullptr, nullptr, nullptr, nullptr);
}

REALstring RandomBytesStringZQT(int32_t Length, RBBoolean ASCII) {
  if (Length < 1) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(static_cast<uint64_t>(Length));
  if (!out) return nullptr;
  // One draw per byte, in order, so that a host that seeds the generator can
  // replay the string.
  if (ASCII) {
    for (int32_t i = 0; i < Length; ++i)
      out[i] = static_cast<uint8_t>(kFirstRandomText + std::rand() % kRandomTextBytes);
  } else {
    for (int32_t i = 0; i < Length; ++i) out[i] = static_cast<uint8_t>(std::rand());
  }
  return REALBuildUnicodeString(out, Length, ASCII ? EncodingASCII : EncodingNone);
}
