// Number formatting: doubles as fixed-point and exponent text.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// StrZQT(d): d with 99 fraction digits, trailing zeros trimmed down to one,
// then truncated (never rounded) to 15 counted digits; tagged EncodingASCII.
// Counted are the characters before the point other than '0' (a minus sign
// counts), then the fraction digits from its first non-zero one; at 15 or more
// before the point the point and fraction go. Infinities and NaN come out as
// the C formatter writes them ("inf", "-nan"). The text is never empty.
// Examples: 1.5 gives "1.50", 3.3 gives "3.29999999999999", -3.3 gives
// "-3.2999999999999", 100.5 gives "100.50", -0.0 gives "-0.0".
REALstring StrZQT(double d);

// ScientificStrZQT(d, digits): d in exponent notation with `digits` digits
// after the point, at most 498 characters; tagged EncodingASCII. A longer
// rendering keeps its first 498 characters, losing the exponent (digits 493
// and up for a positive value with a two-digit exponent); a negative digits
// value gives six digits. The text is never empty.
// Examples: (1234.5, 2) gives "1.23e+03", (1.5, 0) gives "2e+00".
REALstring ScientificStrZQT(double d, int32_t digits);
