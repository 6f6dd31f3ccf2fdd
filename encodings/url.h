// The host-visible URL escape methods: percent-escaping a string's bytes and
// reading the escapes back (transforms in kernels/url_escape.h).
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// EncodingToURLZQT(s, options): the bytes of s (its tag is not looked at)
// percent-escaped as url::EncodeURL writes them for `options`
// (kernels/url_escape.h: the safe bytes, and SPACE and '+' by options & 3).
// Tagged EncodingASCII; nil for nil or empty s, and when the 3n + 10 byte
// work buffer is beyond 2^31 - 1 bytes or cannot be had. Releases the buffer.
// Example: ("a b+c", 1) gives "a+b%2Bc".
REALstring EncodingToURL2(REALstring s, int32_t options);
// EncodingToURLZQT(s): EncodingToURL2(s, 0).
REALstring EncodingToURL1(REALstring s);

// DecodingFromURLZQT(s, options): the bytes of s with their escapes read back
// as url::DecodeURL reads them for `options` (kernels/url_escape.h).
// Tagged EncodingNone; nil for nil or empty s, or when the n-byte work buffer
// cannot be had. Releases the buffer.
// Example: ("a+b%41%g1", 1) gives 'a', SPACE, 'b', 'A', 0x01.
REALstring DecodingToURL2(REALstring s, int32_t options);
// DecodingFromURLZQT(s): DecodingToURL2(s, 0), so '+' stays '+'.
REALstring DecodingToURL1(REALstring s);
