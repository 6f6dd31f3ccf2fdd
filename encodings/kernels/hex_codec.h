// Hexadecimal text as pure transforms over bytes into caller-sized buffers:
// two upper-case digits per byte, and bytes from pairs of digits. A table-
// driven scalar path is the reference; on x86 processors SSSE3 and AVX2 paths
// are chosen at run time. EncodingToHex, DecodingToHex and Hexstring (hex.h)
// run them; tests, benchmarks and fuzzers reach every path directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace hex_codec {

// The instruction sets a transform can run with (platform/instruction_sets.h).
using instruction_sets::BestIsa;
using instruction_sets::Isa;
using instruction_sets::Supports;

// Writes the 2 × in.size() upper-case digits of `in` to `out` (room for
// 2 × in.size() bytes), the high nibble of each byte first; nothing for an
// empty `in`. Example: {0x41, 0x00, 0xFF} gives "4100FF".
void EncodeHex(ByteSpan in, uint8_t* out);
// The same on a given path, which must be supported.
void EncodeHex(ByteSpan in, uint8_t* out, Isa isa);

// Reads digits.size() / 2 bytes from pairs of digits into `out` (room for
// that many bytes) and returns their number. '0'-'9', 'A'-'F' and 'a'-'f' are
// digits; any other byte counts as 0 in either place; a last odd byte is
// ignored. Example: "4a4Bzzg1" gives 0x4A 0x4B 0x00 0x01; "414" gives 'A'.
size_t DecodeHex(ByteSpan digits, uint8_t* out);
// The same on a given path, which must be supported.
size_t DecodeHex(ByteSpan digits, uint8_t* out, Isa isa);

}  // namespace hex_codec
