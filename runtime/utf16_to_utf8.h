// UTF-16 units outside the surrogates to UTF-8: the runtime's fast road for
// the text that most conversions from UTF-16 carry. Pure; the conversions
// run it first and leave ICU the rest from the first surrogate on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime::conversions {

struct BmpRun {
  size_t read;     // units converted: up to the first surrogate, or all
  size_t written;  // bytes of UTF-8 they became
};

// Writes the UTF-8 form (one to three bytes each) of `units` from the first
// up to, not including, the first unit in D800-DFFF (paired or not); the
// units may lie at any address. `out` has room for 3 x count bytes; bytes
// beyond `written` may be overwritten.
// Example: u"a\u00E9\u20AC\uD83D\uDE00" reads 3 units and writes 61 C3 A9
// E2 82 AC.
BmpRun WriteBmpAsUtf8(const uint16_t* units, size_t count, uint8_t* out);

// The same one unit at a time: the portable path, which the wide one falls
// back to and is tested against.
BmpRun WriteBmpAsUtf8Scalar(const uint16_t* units, size_t count, uint8_t* out);

}  // namespace runtime::conversions
