// The host-visible URL escape methods: percent-escaping a string's bytes and
// reading the escapes back (transforms in kernels/url_escape.h).
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// EncodingToURLZQT(s, options): the bytes of s (its tag is not looked at) with
// every byte but '0'-'9', 'A'-'Z', 'a'-'z', '!', '*', '-', '.', '_' and '@'
// written as '%' and two upper-case digits; options & 3 decides SPACE and '+'
// (0: "%20" and "+"; 1: "+" and "%2B"; 2: "%20" and "%2B"; 3: "%20" and "+").
// Tagged EncodingASCII; nil for nil or empty s, and when the 3n + 10 byte
// work buffer is beyond 2^31 - 1 bytes or cannot be had. Releases the buffer.
// Example: ("a b+c", 1) gives "a+b%2Bc".
REALstring EncodingToURL2(REALstring s, int32_t options);
// EncodingToURLZQT(s): EncodingToURL2(s, 0).
REALstring EncodingToURL1(REALstring s);

// DecodingFromURLZQT(s, options): the bytes of s with every '%' and the two
// bytes after it replaced by one byte (a non-digit or the end counting as 0),
// and '+' as SPACE when bit 0 of options is set. Tagged EncodingNone; nil for
// nil or empty s, or when the n-byte work buffer cannot be had. Releases the
// buffer. Example: ("a+b%41%g1", 1) gives 'a', SPACE, 'b', 'A', 0x01.
REALstring DecodingToURL2(REALstring s, int32_t options);
// DecodingFromURLZQT(s): DecodingToURL2(s, 0), so '+' stays '+'.
REALstring DecodingToURL1(REALstring s);
