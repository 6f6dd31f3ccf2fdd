// Well-formed UTF-8 to UTF-16: the runtime's fast road for the text that
// most conversions from UTF-8 carry. Pure; the conversions run it and leave
// ICU each ill-formed sequence it stops at (runtime/conversions.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "runtime/utf16_to_utf8.h"

namespace runtime::conversions {

// Writes the UTF-16 form (host byte order) of `bytes` from the first up to,
// not including, the first byte that starts no well-formed character (a
// continuation byte, C0, C1, F5-FF, an overlong form, an encoded surrogate,
// a value past U+10FFFF, or a character cut short, also by the end), or all
// of them: one unit for one to three bytes, a pair for four. `read` counts
// bytes, `written` units. `out` may lie at any address and has room for
// `count` units; units beyond `written` may be overwritten. Every supported
// `isa` gives the same result; kScalar is the plain loop, the reference of
// the others.
// Example: "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82" reads 7 bytes and writes the
// units 0061 00E9 D83D DE00.
Converted WriteUtf8AsUtf16(const uint8_t* bytes, size_t count, uint16_t* out, Isa isa = BestIsa());

}  // namespace runtime::conversions
