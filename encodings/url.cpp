// The host-visible URL escape methods: each reads its argument's bytes, runs
// the kernel of kernels/url_escape.h into a work buffer and makes the result.
#include "encodings/url.h"

#include <cstdint>

#include "encodings/kernels/url_escape.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace {

// The encoder's work buffer: three bytes per input byte and ten to spare.
constexpr uint64_t EncoderBufferSize(uint64_t n) { return 3 * n + 10; }
static_assert(EncoderBufferSize(0) >= url::EncodeURLCapacity(0));

}  // namespace

REALstring EncodingToURL2(REALstring s, int32_t options) {
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  if (in.empty()) return nullptr;
  // Computed in 64 bits and refused beyond 2^31 - 1 by Allocate.
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(EncoderBufferSize(in.size()));
  if (!out) return nullptr;
  const size_t written = url::EncodeURL(in, options, out);
  return REALBuildUnicodeString(out, int32_t(written), EncodingASCII);
}

REALstring EncodingToURL1(REALstring s) { return EncodingToURL2(s, 0); }

REALstring DecodingToURL2(REALstring s, int32_t options) {
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  if (in.empty()) return nullptr;
  // Every step reads at least one byte and writes exactly one.
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(in.size());
  if (!out) return nullptr;
  const size_t written = url::DecodeURL(in, options, out);
  return REALBuildUnicodeString(out, int32_t(written), EncodingNone);
}

REALstring DecodingToURL1(REALstring s) { return DecodingToURL2(s, 0); }
