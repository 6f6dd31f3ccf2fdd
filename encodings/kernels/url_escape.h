// URL escapes as pure transforms over bytes into a caller-sized buffer: the
// encoder writes every byte outside a fixed safe set as '%' and two upper-case
// hexadecimal digits, the decoder reads such escapes back. EncodingToURL and
// DecodingToURL (url.h) run them over a host string's bytes; tests,
// benchmarks and fuzzers reach them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/span.h"

namespace url {

// Whether the encoder writes `b` as itself whatever the options: '0'-'9',
// 'A'-'Z', 'a'-'z', '!', '*', '-', '.', '_' and '@'.
bool IsSafe(uint8_t b);

// The room EncodeURL needs for `n` input bytes: three per byte, and one more
// byte that it may touch, but not count, beyond the last escape.
constexpr uint64_t EncodeURLCapacity(uint64_t n) { return 3 * n + 1; }

// Writes `in` as URL text into `out`, which holds EncodeURLCapacity(in.size())
// bytes, and returns the number of bytes written. Safe bytes stay as they are;
// every other byte becomes '%' and two upper-case digits, except SPACE and '+',
// which follow the two lowest bits of `options` (the other bits are ignored):
//   options & 3:   0       1      2      3
//   SPACE         "%20"   "+"    "%20"  "%20"
//   '+'           "+"     "%2B"  "%2B"  "+"
// Nothing is ever rejected; the text's encoding plays no part (UTF-8 'é' is
// "%C3%A9"). Example: "a b+c/~" with options 1 gives "a+b%2Bc%2F%7E".
size_t EncodeURL(strings::ByteSpan in, int32_t options, uint8_t* out);

// Reads the URL text `in` into `out`, which holds in.size() bytes, and returns
// the number of bytes written. Every step writes one byte: a '%' takes the two
// bytes after it as the high and low digit, whatever they are, and consumes
// three bytes; a non-digit (0-9, A-F, a-f are digits) or a position past the
// end counts as 0. With bit 0 of `options` set, '+' becomes SPACE; every other
// byte is copied. Examples: "%41%4a" gives "AJ", "%g1" gives 0x01, "%%41"
// gives 0x04 '1', a lone '%' at the end gives 0x00.
size_t DecodeURL(strings::ByteSpan in, int32_t options, uint8_t* out);

}  // namespace url
