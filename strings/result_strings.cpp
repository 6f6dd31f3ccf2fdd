// Result strings: computed bytes become host strings here, and exceptions are
// raised by class name.
#include "strings/result_strings.h"

#include <cstring>

#include "host/host_operations.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace {

// UTF-32 input shorter than this is narrowed in a fixed buffer on the stack.
constexpr int32_t kFixedNarrowingInput = 800;
constexpr size_t kFixedNarrowingBytes = 400;

// Builds an intermediate string from UTF-16 bytes and hands back the host's
// UTF-8 conversion of it; the intermediate is released either way.
inline REALstring BuildFromUTF16(strings::ByteSpan units) {
  // The span never exceeds the int32_t length it was made from.
  REALstring intermediate = originalREALBuildString(units.data(), static_cast<int32_t>(units.size()));
  if (!intermediate) return nullptr;
  REALSetStringEncoding(intermediate, EncodingUTF16);
  REALstring converted = REALConvertString(intermediate, EncodingUTF8);
  REALUnlockString(intermediate);
  return converted;
}

// UTF-32 is narrowed to UTF-16 first: below kFixedNarrowingInput bytes in
// a fixed buffer on the stack, from there on in a zero-filled heap buffer.
// Kept out of line, so that the other codes do not pay for its frame.
[[gnu::noinline]] REALstring BuildFromUTF32(const void* data, int32_t length) {
  const int32_t n = length / 4;  // trailing 1 to 3 bytes are ignored
  unsigned char fixed[kFixedNarrowingBytes] = {};
  strings::WorkBuffer heap;
  unsigned char* narrow = fixed;
  if (length >= kFixedNarrowingInput) {
    // 2n + 4 fits a signed 32-bit size for any length below 2^31.
    narrow = heap.Allocate(2 * static_cast<uint64_t>(n) + 4);
    if (!narrow) return nullptr;
  }
  const unsigned char* wide = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t unit;
    std::memcpy(&unit, wide + 4 * static_cast<size_t>(i), sizeof unit);
    // Code points above U+FFFF keep only their low 16 bits; no surrogates.
    const uint16_t low = static_cast<uint16_t>(unit);
    std::memcpy(narrow + 2 * static_cast<size_t>(i), &low, sizeof low);
  }
  return BuildFromUTF16(strings::ByteSpan(narrow, 2 * static_cast<size_t>(n)));
}

}  // namespace

namespace result_strings_detail {

REALstring BuildFromUnicodeUnits(const void* data, int32_t length, uint32_t encoding) {
  if (encoding == EncodingUTF32) return BuildFromUTF32(data, length);
  return BuildFromUTF16(strings::ByteSpan(static_cast<const uint8_t*>(data), static_cast<size_t>(length)));
}

}  // namespace result_strings_detail

void RaiseException(const char* className, const char* message) {
  REALobject exception = REALnewInstance(className);
  if (!exception) exception = REALnewInstance("NilObjectException");
  if (!exception) return;

  REALstring text = nullptr;
  if (message) {
    const size_t length = std::strlen(message);
    text =
        REALBuildUnicodeString(message, length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length), EncodingASCII);
  }
  // The host's raise returns; the message is set on the raised object after it.
  REALRaiseException(exception);
  REALSetPropValue(exception, "Message", text);
  if (text) REALUnlockString(text);
}
