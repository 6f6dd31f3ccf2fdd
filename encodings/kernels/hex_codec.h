// Hexadecimal text as pure transforms over bytes into caller-sized buffers:
// two upper-case digits per byte, and bytes from pairs of digits. Each takes
// the instruction set to run with (platform/instruction_sets.h): kScalar is
// the table-driven plain path, kSSSE3 and kAVX2 the 16- and 32-byte x86
// paths, kNEON the 16-byte aarch64 path. EncodingToHex, DecodingToHex and
// Hexstring (hex.h) run them on the process's set; tests, benchmarks and
// fuzzers reach every path directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace hex {

// Writes the 2 × in.size() upper-case digits of `in` to `out` (room for
// 2 × in.size() bytes), the high nibble of each byte first; nothing for an
// empty `in`. `isa` is one that instruction_sets::Supports. Example:
// {0x41, 0x00, 0xFF} gives "4100FF".
void EncodeHex(strings::ByteSpan in, uint8_t* out, instruction_sets::Isa isa = instruction_sets::BestIsa());

// Reads digits.size() / 2 bytes from pairs of digits into `out` (room for
// that many bytes) and returns their number. '0'-'9', 'A'-'F' and 'a'-'f' are
// digits; any other byte counts as 0 in either place; a last odd byte is
// ignored. `isa` as for EncodeHex. Example: "4a4Bzzg1" gives 0x4A 0x4B 0x00
// 0x01; "414" gives 'A'.
size_t DecodeHex(strings::ByteSpan digits, uint8_t* out, instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace hex
