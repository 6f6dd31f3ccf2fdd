// The hex dump layout as a pure transform into caller-sized buffers: the hex
// text of the input, padded with filler, cut into groups of hexlen characters
// and lines of linelen groups, with a text at the start and the end of every
// line and between groups. Hexstring (hex.h) runs it; tests, benchmarks and
// fuzzers reach it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace hex {

struct Layout {
  int32_t hexlen = 0;           // hex characters per group (3 splits a byte's digits)
  int32_t linelen = 0;          // groups per line
  strings::ByteSpan linestart;  // written at the start of every line
  strings::ByteSpan lineend;    // written at the end of every line, the last included
  strings::ByteSpan spacer;     // written between two groups of a line
  strings::ByteSpan filler;     // repeated to pad the last line; empty: "0"
};

// The sizes that bound a dump of n input bytes, with g = hexlen × linelen
// characters on a line and L = ceiling(2n / g) lines:
struct BufferSizes {
  uint64_t padded = 0;  // 2n + |filler| × g: the hex text and g copies of the filler
  uint64_t output = 0;  // L × (|linestart| + g + (linelen - 1) × |spacer| + |lineend|) + 1
};

// The largest buffer a dump takes, 2^31 - 1 bytes.
inline constexpr uint64_t kMaxBufferBytes = INT32_MAX;

// The sizes for `n` input bytes, or false when n is 2^32 or more, hexlen or
// linelen is not above 0, or g or either size exceeds kMaxBufferBytes. Every
// product is formed in 64 bits after the factors are bounded, so nothing
// wraps, on a 32-bit target too. Example: n 3, hexlen 2, linelen 4, "[", "]",
// " ", no filler: padded 6 + 8 = 14, output 1 × (1 + 8 + 3 + 1) + 1 = 14.
bool ComputeBufferSizes(uint64_t n, const Layout& layout, BufferSizes* sizes);

// Writes the dump of `input` into `out` and returns its length up to the
// first zero byte (a zero in linestart, lineend, spacer or filler cuts it
// where it is first written; hex digits hold none); 0 for an empty input.
// `sizes` are those that ComputeBufferSizes gave for this input and layout
// (it must have returned true), and `out` holds sizes.output bytes. The
// padded text is not stored: its characters are made where they go, so
// sizes.padded bounds the layout but needs no buffer. The last line is always
// complete: its characters beyond the hex text are filler bytes, taken in
// turn from the filler's start. The digits of runs of bytes are written by
// hex::EncodeHex on `isa`, one that instruction_sets::Supports.
// Example: 41 42 43 with hexlen 2, linelen 4, "[", "]", " " and filler "xy"
// gives "[41 42 43 xy]"; with hexlen 3 and linelen 2, "[414 243]".
size_t WriteHexDump(strings::ByteSpan input, const Layout& layout, const BufferSizes& sizes, uint8_t* out,
                    instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace hex
