// The host-visible quoted-printable methods (transforms in
// kernels/quoted_printable_codec.h), with the line length that persists
// between encoder calls.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// EncodingToQuotedPrintableZQT(s, LineLen): the bytes of s (its tag is not
// looked at) as quoted-printable text with CR LF line breaks, soft line breaks
// keeping lines to LINELEN - 2 characters; tagged EncodingASCII. A LineLen of
// 2 or more first becomes the line length LINELEN for this and later calls,
// also when s is nil; a smaller one uses the value left by the last call that
// set it (72 when the library is loaded). Nil for nil or empty s, when the
// first block (byte length + 1024 bytes) is beyond the signed 32-bit range or
// cannot be had, and when the block cannot grow (to what is needed + 1024
// bytes); the block is released on every path.
// Example: ("a=b", 72) gives "a=3Db=" CR LF.
REALstring EncodingToQuotedPrintable2(REALstring s, int32_t LineLen);
// EncodingToQuotedPrintableZQT(s): EncodingToQuotedPrintable2(s, 72), which
// also sets LINELEN back to 72.
REALstring EncodingToQuotedPrintable1(REALstring s);

// DecodingFromQuotedPrintableZQT(s): the bytes of s with escapes decoded,
// soft line breaks removed and every hard line break as one LF; tagged
// EncodingASCII whatever bytes result. Nil for nil or empty s, or when the
// block (byte length + 1024 bytes) is beyond the signed 32-bit range or cannot
// be had; released on every path. Example: "=41=4a" CR LF gives "AJ" LF.
REALstring DecodingToQuotedPrintable(REALstring s);
