// Bytes judged by their ASCII class: whether every byte of a text is 7-bit
// ASCII, printable ASCII or no control byte, and a copy of a text with every
// byte outside printable ASCII replaced. Both run 16 bytes at a time with
// SSE2 and 8 bytes at a time without it; the byte-at-a-time rules are the
// references in tests/support/reference/byte_inspection.h.
#pragma once

#include <cstddef>
#include <cstdint>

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
// vectors of the first byte that fails.
// Example: "a\tb" meets kSevenBit but neither kPrintable nor kNoControl.
bool AllBytesMeet(ByteSpan text, AsciiCondition condition);

// Writes text.size() bytes to `out`: each byte of `text` from 32 to 127 as it
// is, every other byte replaced by `replacement`. `out` does not overlap
// `text`.
// Example: "a\xC3\xA9\n" with '.' gives "a...".
void ReplaceNonPrintableBytes(ByteSpan text, uint8_t replacement, uint8_t* out);

// The 8-byte forms of the two functions above, for the differential tests.
bool AllBytesMeetPortable(ByteSpan text, AsciiCondition condition);
void ReplaceNonPrintableBytesPortable(ByteSpan text, uint8_t replacement, uint8_t* out);

}  // namespace bytes
