// The host-visible hexadecimal methods: each reads its arguments' bytes,
// checks the sizes it will need in 64 bits, runs a kernel into a work buffer
// (which the kernel fills; the hex dump's is zero-filled) and makes the result.
#include "encodings/hex.h"

#include <cstdint>

#include "encodings/kernels/hex_codec.h"
#include "encodings/kernels/hex_dump.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace {

// From 2^30 bytes on, the text of 2 bytes per byte would reach 2^31.
constexpr uint64_t kMaxEncodedBytes = (uint64_t{1} << 30) - 1;

}  // namespace

REALstring EncodingToHex(REALstring s) {
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  if (in.empty() || in.size() > kMaxEncodedBytes) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* text = buffer.AllocateForOverwrite(2 * uint64_t(in.size()));
  if (!text) return nullptr;
  hex::EncodeHex(in, text);
  return REALBuildUnicodeString(text, int32_t(2 * in.size()), EncodingASCII);
}

REALstring DecodingToHex(REALstring s) {
  const strings::ByteSpan digits = strings::ArgumentBytes(s);
  if (digits.size() < 2) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* bytes = buffer.AllocateForOverwrite(digits.size() / 2);
  if (!bytes) return nullptr;
  const size_t m = hex::DecodeHex(digits, bytes);
  return REALBuildUnicodeString(bytes, int32_t(m), EncodingNone);
}

REALstring Hexstring(REALstring input, int32_t hexlen, int32_t linelen, REALstring linestart, REALstring lineend,
                     REALstring spacer, REALstring filler) {
  if (linelen <= 0 || hexlen <= 0 || !input) return nullptr;
  const strings::ByteSpan in = strings::ArgumentBytes(input);
  // No lines: the result would be empty, whatever the other arguments.
  if (in.empty()) return nullptr;
  const hex::Layout layout{hexlen,
                           linelen,
                           strings::ArgumentBytes(linestart),
                           strings::ArgumentBytes(lineend),
                           strings::ArgumentBytes(spacer),
                           strings::ArgumentBytes(filler)};
  hex::BufferSizes sizes;
  if (!hex::ComputeBufferSizes(in.size(), layout, &sizes)) return nullptr;
  // The padded text is bounded like the output but made where it goes, so it
  // takes no buffer of its own.
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.Allocate(sizes.output);
  if (!out) return nullptr;
  const size_t length = hex::WriteHexDump(in, layout, sizes, out);
  return REALBuildUnicodeString(out, int32_t(length), EncodingASCII);
}
