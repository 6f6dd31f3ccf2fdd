// Single-byte code pages: text to the bytes of ISO-8859-1 or Windows-1252 and
// back. One encoder and one decoder serve both; the four host-visible methods
// differ only in the code page they pass.
#pragma once

#include "encodings/kernels/code_page_tables.h"
#include "host/host_abi.h"

// The bytes of `page` for the text of s, whatever its encoding: the host's
// UTF-16 copy of s, each unit replaced by the lowest byte that stands for it,
// a unit without one (a character outside the code page, either surrogate
// half, U+FEFF) dropped without a trace. Tagged EncodingNone; nil for nil,
// empty text, a copy shorter than one unit (a trailing odd byte is ignored),
// text of dropped units only, text the host cannot convert, or a failed block
// or result. Releases the copy and the block on every path.
// Example: "caf\u00E9 \u20AC5 \u4E2D" gives 63 61 66 E9 20 80 35 20 with kCP1252.
REALstring EncodingTo(REALstring s, const code_pages::CodePage& page);

// The stored bytes of s, whatever its tag says, each read as the unit that it
// stands for in `page`; a UTF-8 result (every byte gives one character, the
// undefined Windows-1252 bytes U+0000). Nil for nil, empty, a failed block or
// result, and for an argument too long for the decoder's block (the largest
// that decodes has 1,073,741,807 bytes). Releases the block on every path.
// Example: 80 E9 gives "\u20AC\u00E9" (E2 82 AC C3 A9) with kCP1252.
REALstring DecodingTo(REALstring s, const code_pages::CodePage& page);

// EncodingToISO8859ZQT(s): EncodingTo(s, ISO-8859-1).
REALstring EncodingToISO8859(REALstring s);
// DecodingFromISO8859ZQT(s): DecodingTo(s, ISO-8859-1).
REALstring DecodingToISO8859(REALstring s);
// EncodingToCP1252ZQT(s): EncodingTo(s, Windows-1252).
REALstring EncodingToCP1252(REALstring s);
// DecodingFromCP1252ZQT(s): DecodingTo(s, Windows-1252).
REALstring DecodingToCP1252(REALstring s);
