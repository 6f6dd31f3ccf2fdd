// The texts of the number formatting methods, host-free: a double in fixed
// notation cut at 15 counted digits, and in exponent notation cut at 498
// characters. Both write into a caller's 500-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace number_text {

// The text buffer of both methods.
inline constexpr size_t kTextBytes = 500;

// d with 99 fraction digits, trailing zeros trimmed down to one, then
// truncated (never rounded) to 15 counted digits. Counted are the characters
// before the point other than '0' (a minus sign counts), then the fraction
// digits from its first non-zero one; at 15 or more before the point the point
// and fraction go. Infinities and NaN come out as the C formatter writes them.
// Returns the text's length; the text is zero-terminated and never empty.
// Examples: 1.5 gives "1.50", 3.3 gives "3.29999999999999", -3.3 gives
// "-3.2999999999999", 100.5 gives "100.50", -0.0 gives "-0.0".
size_t FixedText(double d, char (&text)[kTextBytes]);

// d in exponent notation with `digits` digits after the point, at most 498
// characters: a longer rendering keeps its first 498 characters, losing the
// exponent; a negative digits value gives six digits. Returns the length.
// Examples: (1234.5, 2) gives "1.23e+03", (1.5, 0) gives "2e+00".
size_t ScientificText(double d, int32_t digits, char (&text)[kTextBytes]);

}  // namespace number_text
