// The host-visible Unicode methods: the host's conversions of a string to
// UTF-8 and to UTF-16, and byte-order marks, recognised at the start of a
// string or produced.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// NativeStringZQT(s): the host's conversion of s to UTF-8; nil when it fails.
REALstring RBNativeString(REALstring s);
// UnicodeStringZQT(s): the host's conversion of s to UTF-16; nil when it fails.
REALstring RBUnicodeString(REALstring s);

// The kinds of byte-order mark: 0 none, 1 UTF-8 (EF BB BF), 3 UTF-16
// big-endian (FE FF), 4 UTF-16 little-endian (FF FE), 6 UTF-32 big-endian
// (00 00 FE FF), 7 UTF-32 little-endian (FF FE 00 00); 2 and 5 are produced as
// 4 and 7.

// DetectUnicodeMarkersZQT(s): the kind of the mark that s starts with, from its
// bytes alone (the tag is not looked at); 0 for nil or no mark. The longest
// mark wins: FF FE 00 00 is 7, not 4.
int32_t DetectUnicodeMarkers(REALstring s);

// GetUnicodeMarkersZQT(kind): the mark's bytes built with their code (UTF-16 and
// UTF-32 marks therefore reach the host as UTF-8); nil for kinds outside 1 to 7.
REALstring GetUnicodeMarkers(int32_t kind);
