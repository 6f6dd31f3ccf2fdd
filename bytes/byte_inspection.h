// Host methods that look at the bytes of strings: counting a byte sequence,
// replacing bytes outside printable ASCII, comparing two strings by bytes or
// by characters, and testing whether a string is ASCII. All but the
// character comparison read the raw bytes and ignore the encoding tags; nil
// counts as the empty string throughout.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// CountOccurancesZQT(s, find): the number of non-overlapping occurrences of
// find in s, byte for byte, the scan resuming behind each match; 0 when find
// is nil or empty or longer than s.
// Example: "aa" in "aaaa" gives 2, "aa" in "aaa" gives 1.
int32_t CountOccurancesZQT(REALstring s, REALstring find);

// ReplaceNonPrintableCharactersZQT(s, replacevalue): a copy of s in which
// every byte outside 32 to 127 is replaced by the low 8 bits of replacevalue,
// tagged EncodingASCII whatever that byte is; nil for nil or empty s, or when
// the work buffer cannot be had.
// Example: "a\tb" with 46 gives "a.b"; with 321 a replaced byte is 'A'.
REALstring ReplaceNonPrintableCharactersZQT(REALstring s, int32_t replacevalue);

// StrCompBytesZQT(a, b): -1 when a sorts first by unsigned bytes (a proper
// prefix first), 1 when b does, 0 when the bytes are the same; tags play no
// part. Example: "ab" against "abc" gives -1; nil against "" gives 0.
int32_t StrCompBytesZQT(REALstring a, REALstring b);

// StrCompCharactersZQT(a, b): when the host reports the same encoding code
// for a and b, StrCompBytesZQT(a, b); otherwise the same rule over the two
// strings' UTF-8 forms (text views; a form that cannot be had is empty), so
// texts in different encodings compare by code point.
// Example: "é" as UTF-8 against "é" as UTF-16 gives 0.
int32_t StrCompCharsZQT(REALstring a, REALstring b);

// IsASCIIStringZQT(s): true when s has bytes and every one is below 128.
RBBoolean IsASCIIString1(REALstring s);

// IsASCIIStringZQT(s, mode): false for nil or empty s; otherwise true when
// every byte is below 128 (mode 0), from 32 to 127 (mode 1) or 32 or above
// (mode 2); false for every other mode.
// Example: a tab passes mode 0 and fails modes 1 and 2.
RBBoolean IsASCIIString2(REALstring s, int32_t mode);
