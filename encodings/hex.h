// The host-visible hexadecimal methods: bytes as hex text and back
// (kernels/hex_codec.h), and the hex dump of a string laid out in groups and
// lines (kernels/hex_dump.h).
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// EncodingToHexZQT(s): the bytes of s (its tag is not looked at) as
// hex::EncodeHex writes them (kernels/hex_codec.h: two upper-case
// digits per byte); tagged EncodingASCII. Nil for nil or empty s, for 2^30
// bytes or more (the text must stay below 2^31 bytes), and when the 2n-byte
// work buffer cannot be had. Releases the buffer.
// Example: 'A' 'B' gives "4142"; 0x00 0xFF gives "00FF".
REALstring EncodingToHex(REALstring s);

// DecodingFromHexZQT(s): the bytes of s read as hex::DecodeHex reads
// them (kernels/hex_codec.h: one byte from each pair, a non-digit counting as
// 0, a last odd byte ignored); tagged EncodingNone. Nil for nil s or fewer
// than 2 bytes, and when the n/2-byte work buffer cannot be had. Releases the
// buffer.
// Example: "4a4A" gives "JJ"; "414" gives "A"; "g1" gives 0x01.
REALstring DecodingToHex(REALstring s);

// HexstringZQT(input, hexlen, linelen, linestart, lineend, spacer, filler):
// the hex dump of the bytes of input as hex::WriteHexDump lays it out
// (kernels/hex_dump.h: groups of hexlen characters with spacer between them,
// linelen groups to a line between linestart and lineend, the last line
// padded with filler); a nil text counts as empty, an empty filler as "0".
// Tagged EncodingASCII. Nil for
// nil or empty input, hexlen or linelen not above 0, when the padded text
// (2n + |filler| × hexlen × linelen bytes) or the output (the whole layout
// plus one byte) would exceed 2^31 - 1 bytes, when the output's work buffer
// cannot be had, and for an empty result. Releases the buffer.
// Example: (41 42 43, 2, 4, "[", "]", " ", "") gives "[41 42 43 00]".
REALstring Hexstring(REALstring input, int32_t hexlen, int32_t linelen, REALstring linestart, REALstring lineend,
                     REALstring spacer, REALstring filler);
