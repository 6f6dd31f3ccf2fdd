// Bytes judged by their ASCII class: whether every byte of a text is 7-bit
// ASCII, printable ASCII or no control byte, and a copy of a text with every
// byte outside printable ASCII replaced. Both take the instruction set to run
// with (platform/instruction_sets.h): kScalar takes 8 bytes at a time in a
// 64-bit word, kSSSE3 and kAVX2 16 at a time (SSE2 code), kNEON 16 at a
// time; the byte-at-a-time rules are the references in
// tests/support/reference/byte_inspection.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace bytes {

// The condition that every byte of a text must meet.
enum class AsciiCondition {
  kSevenBit,   // below 128
  kPrintable,  // 32 to 127 inclusive; byte 127 passes
  kNoControl,  // 32 or above; bytes 128 to 255 pass
};

// True when every byte of `text` meets `condition`; true for an empty text
// (the host methods answer false for it themselves). Stops within a few
// vectors of the first byte that fails. `isa` is one that
// instruction_sets::Supports.
// Example: "a\tb" meets kSevenBit but neither kPrintable nor kNoControl.
bool AllBytesMeet(strings::ByteSpan text, AsciiCondition condition,
                  instruction_sets::Isa isa = instruction_sets::BestIsa());

// Writes text.size() bytes to `out`: each byte of `text` from 32 to 127 as it
// is, every other byte replaced by `replacement`. `out` does not overlap
// `text`. `isa` as for AllBytesMeet.
// Example: "a\xC3\xA9\n" with '.' gives "a...".
void ReplaceNonPrintableBytes(strings::ByteSpan text, uint8_t replacement, uint8_t* out,
                              instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace bytes
