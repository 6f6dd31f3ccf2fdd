// The host-visible hexadecimal methods: bytes as hex text and back
// (kernels/hex_codec.h), and the hex dump of a string laid out in groups and
// lines (kernels/hex_dump.h).
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// EncodingToHexZQT(s): two upper-case digits per byte of s, high nibble first
// (its tag is not looked at); tagged EncodingASCII. Nil for nil or empty s,
// for 2^30 bytes or more (the text must stay below 2^31 bytes), and when the
// 2n-byte work buffer cannot be had. Releases the buffer.
// Example: 'A' 'B' gives "4142"; 0x00 0xFF gives "00FF".
REALstring EncodingToHex(REALstring s);

// DecodingFromHexZQT(s): one byte from each pair of bytes of s, a non-digit
// counting as 0 in either place and a last odd byte ignored; tagged
// EncodingNone. Nil for nil s or fewer than 2 bytes, and when the n/2-byte
// work buffer cannot be had. Releases the buffer.
// Example: "4a4A" gives "JJ"; "414" gives "A"; "g1" gives 0x01.
REALstring DecodingToHex(REALstring s);

// HexstringZQT(input, hexlen, linelen, linestart, lineend, spacer, filler):
// the hex text of input in groups of hexlen characters, linelen groups to a
// line; every line is linestart, the groups with spacer between them, and
// lineend. The last line is complete: it is padded with the bytes of filler
// in turn ("0" when filler is nil or empty). The result ends before the first
// zero byte that linestart, lineend, spacer or filler put into it; tagged
// EncodingASCII. Nil for nil or empty input, hexlen or linelen not above 0,
// when the padded text (2n + |filler| × hexlen × linelen bytes) or the output
// (the whole layout plus one byte) would exceed 2^31 - 1 bytes, when the
// output's work buffer cannot be had, and for an empty result. Releases the
// buffer.
// Example: (41 42 43, 2, 4, "[", "]", " ", "") gives "[41 42 43 00]".
REALstring Hexstring(REALstring input, int32_t hexlen, int32_t linelen, REALstring linestart,
                     REALstring lineend, REALstring spacer, REALstring filler);
