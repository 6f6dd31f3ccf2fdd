// A byte sequence combined with a repeating key by AND, OR or XOR, and the
// XOR that also mixes in the byte position. A key shorter than a few hundred
// bytes is first repeated into a pattern whose length is a multiple of the
// key's, so that the text and the pattern are combined a word at a time
// whatever the key's length: 8 bytes on the plain path (kScalar), 16 on the
// x86 path (kSSSE3 and kAVX2, SSE2 code); kNEON runs the plain path, which
// the compiler already turns into NEON code (bitwise_key.cpp). The last
// bytes that do not fill a word, and texts shorter than 64 bytes and longer
// than their key, are combined one by one. No load reads past either input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace bytes {

enum class BitwiseOp { kAnd, kOr, kXor };

// Writes a.size() bytes to `out`: out[i] = a[i] op key[i mod key.size()].
// `key` is not empty; the part of it beyond a.size() is not read. `out` does
// not overlap `a` or `key`. `isa` is one that instruction_sets::Supports.
// Example: kXor of "abcdef" with "ab" XORs bytes 0, 2, 4 with 'a' and 1, 3,
// 5 with 'b'.
void CombineWithKey(BitwiseOp op, strings::ByteSpan a, strings::ByteSpan key, uint8_t* out,
                    instruction_sets::Isa isa = instruction_sets::BestIsa());

// Writes a.size() bytes to `out`: out[i] = a[i] ^ (i mod 256) ^
// key[i mod key.size()]; `key` is not empty. Applied twice with the same key,
// it gives `a` back. `isa` as for CombineWithKey.
void XorWithKeyAndPosition(strings::ByteSpan a, strings::ByteSpan key, uint8_t* out,
                           instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace bytes
