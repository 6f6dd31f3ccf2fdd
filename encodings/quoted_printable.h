// The host-visible quoted-printable methods (transforms in
// kernels/quoted_printable_codec.h), with the line length that persists
// between encoder calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

// An encoder input of at most this many bytes is encoded on the stack, with
// no memory block (its output fits one that never grows).
inline constexpr size_t kQuotedPrintableStackInput = 64;

// EncodingToQuotedPrintableZQT(s, LineLen): the bytes of s (its tag is not
// looked at) as quoted_printable::EncodeQuotedPrintable writes them with the
// line length LINELEN (kernels/quoted_printable_codec.h: CR LF line breaks,
// lines of at most LINELEN - 2 characters); tagged EncodingASCII. A LineLen of
// 2 or more is this call's line length and is stored as LINELEN for later
// calls, also when s is nil; a smaller one uses the value stored last (72
// when the library is loaded). With calls on several threads at once, a
// call with a LineLen of 2 or more still writes with its own, and one with a
// smaller LineLen takes whichever was stored last when it starts. Nil for nil
// or empty s, for an input within 1024 bytes of 2^31, and when the output's
// memory block (for an input of more than kQuotedPrintableStackInput bytes)
// cannot be had or cannot grow; the block is released on every path.
// Example: ("a=b", 72) gives "a=3Db=" CR LF.
REALstring EncodingToQuotedPrintable2(REALstring s, int32_t LineLen);
// EncodingToQuotedPrintableZQT(s): EncodingToQuotedPrintable2(s, 72), which
// also sets LINELEN back to 72.
REALstring EncodingToQuotedPrintable1(REALstring s);

// DecodingFromQuotedPrintableZQT(s): the bytes of s as
// quoted_printable::DecodeQuotedPrintable reads them
// (kernels/quoted_printable_codec.h: escapes decoded, soft line breaks
// removed, every hard line break one LF); tagged EncodingASCII whatever bytes
// result. Nil for nil or empty s, for an input within 1024 bytes of 2^31, and
// when the memory for the output (a memory block beyond 256 input bytes)
// cannot be had; released on every path.
// Example: "=41=4a" CR LF gives "AJ" LF.
REALstring DecodingToQuotedPrintable(REALstring s);
