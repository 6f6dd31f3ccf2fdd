// Number formatting: doubles as fixed-point and exponent text.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// StrZQT(d): d with 99 fraction digits, trailing zeros trimmed down to one,
// then truncated (never rounded) to 15 counted digits; tagged EncodingASCII.
// Examples: 1.5 gives "1.50", 3.3 gives "3.29999999999999".
REALstring StrZQT(double d);

// ScientificStrZQT(d, digits): d in exponent notation with `digits` digits
// after the point, at most 498 characters; tagged EncodingASCII.
// Example: (1234.5, 2) gives "1.23e+03".
REALstring ScientificStrZQT(double d, int32_t digits);
