// The code-page transforms: UTF-16 units to the bytes of a single-byte code
// page and back, over caller-sized buffers, and the size arithmetic of the
// decoder's output block. Each transform takes the instruction set to run
// with (platform/instruction_sets.h): kScalar one unit or byte at a time,
// kSSSE3 8 units or 16 bytes a step (SSE2 code), kAVX2 the same but for the
// decoder of a code page that remaps bytes, which takes 32 a step, kAVX512
// the same but for the decoder, which takes 32 bytes a step whatever the
// page, kNEON 8 units or 16 bytes a step. Host-free; EncodingTo and DecodingTo run them on
// the process's set over the host's strings, and tests, benchmarks and
// fuzzers reach every path directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encodings/kernels/code_page_tables.h"
#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace code_pages {

// Writes, for each UTF-16 unit (host byte order; read bytewise, so any
// alignment serves), the lowest byte of `page` that stands for it, and drops
// a unit for which no byte does (surrogate halves, U+FEFF, units beyond the
// code page). `out` has room for units.size() bytes. Returns the bytes
// written. `isa` is one that instruction_sets::Supports.
// Example: u"\u00E9\u20AC\u0100" with kCP1252 gives E9 80; with kISO8859, E9.
size_t EncodeCodePageUnits(strings::Span<const uint16_t> units, const CodePage& page, uint8_t* out,
                           instruction_sets::Isa isa = instruction_sets::BestIsa());

// Writes the unit of `page` that each byte stands for, in host byte order, to
// `out` (room for 2 x bytes.size() bytes, any alignment). Every byte gives one
// unit. `isa` as for EncodeCodePageUnits.
// Example: 80 41 with kCP1252 gives 20AC 0041.
void DecodeCodePageBytes(strings::ByteSpan bytes, const CodePage& page, void* out,
                         instruction_sets::Isa isa = instruction_sets::BestIsa());

// The decoder's block, as first sized for `byteCount` bytes of input.
inline constexpr int64_t kFirstBlockSlack = 1024;
// Each growth asks for this much beyond the bytes already written.
inline constexpr int64_t kGrowthSlack = 1025;
// No block request of this size or more is made; it counts as a failure.
inline constexpr int64_t kBlockRequestLimit = 0x7FFFFFF1;

// The largest block size asked for when `byteCount` bytes are decoded into a
// block that starts at byteCount + 1024 bytes and, whenever the next unit
// would not fit, grows to the bytes written + 1025: byteCount + 1024 when the
// first block suffices (up to 1024 bytes), else the last growth request. Such
// a decoding fails exactly when this reaches kBlockRequestLimit. Exact in
// 64-bit for every byte count below 2^62.
// Example: 1025 bytes ask for 2049, then 3073 at the 1025th byte.
constexpr int64_t StepwiseGrowthPeak(int64_t byteCount) {
  const int64_t first = byteCount + kFirstBlockSlack;
  // The last unit starts at 2 x byteCount - 2; it fits when 2 x byteCount <= first.
  if (2 * byteCount <= first) return first;
  // The first growth comes at the first even write offset w with w + 2 > first;
  // each growth leaves an odd size w + 1025, so later ones come every 1024 bytes.
  const int64_t firstOffset = (first - 1) + ((first - 1) & 1);
  const int64_t lastUnit = 2 * byteCount - 2;
  const int64_t lastOffset = firstOffset + (lastUnit - firstOffset) / 1024 * 1024;
  return lastOffset + kGrowthSlack;
}

}  // namespace code_pages
