// HTML character references: encoding text with named and decimal references,
// decoding named, decimal and hexadecimal references, and telling whether a
// string can stand in HTML unchanged.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// StringIsHTMLreadyZQT(s): true for nil; false unless s is tagged Mac Roman,
// Windows Latin-1, ASCII or UTF-8; false when a stored byte is '"', '&', '\'',
// '<', '>' or 0x80 and above.
RBBoolean StringIsHTMLready(REALstring s);

// EncodingToHTMLZQT(s): the UTF-16 units of s (a leading byte-order mark
// dropped) with named references for the table's units, "&#39;" for the
// apostrophe and decimal references for other units from 0x80; UTF-8 result,
// nil for nil or empty. Example: "a<b" gives "a&lt;b".
REALstring EncodingToHTML(REALstring s);

// DecodingFromHTMLZQT(s): named, "&#dd;" and "&#xhh;" references (bodies of at
// most 6 units) replaced by the unit they stand for, a rejected reference left
// as text; a leading byte-order mark is kept. UTF-8 result, nil for nil or
// empty. Example: "&lt;&#x41;&#X41;" gives "<A&#X41;".
REALstring DecodingToHTML(REALstring s);
