// Well-formed UTF-16 to UTF-8: the runtime's fast road for the text that
// most conversions from UTF-16 carry. Pure; the conversions run it and leave
// ICU each lone surrogate it stops at (runtime/conversions.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"

namespace runtime::conversions {

using instruction_sets::BestIsa;
using instruction_sets::Isa;

// How far a conversion got: source units read, target units written (bytes
// of UTF-8, 16-bit units of UTF-16).
struct Converted {
  size_t read;
  size_t written;
};

// Writes the UTF-8 form of `units` from the first up to, not including, the
// first lone surrogate (a low one without a high one before it, or a high one
// without a low one after it, also at the end), or all of them: one to three
// bytes a unit outside the surrogates, four a pair. The units may lie at any
// address. `out` has room for 3 x count bytes; bytes beyond `written` may be
// overwritten. Every supported `isa` gives the same result; kScalar is the
// plain loop, the reference of the others.
// Example: u"a\u00E9\u20AC\uD83D\uDE00\uDC00b" reads 5 units and writes 61 C3
// A9 E2 82 AC F0 9F 98 80.
Converted WriteUtf16AsUtf8(const uint16_t* units, size_t count, uint8_t* out, Isa isa = BestIsa());

}  // namespace runtime::conversions
