// Counting the non-overlapping occurrences of a byte sequence in a text, left
// to right: a match is counted and the scan resumes behind it. A one-byte
// sequence is counted 16 bytes at a time (8 without SSE2); longer sequences
// are found by a filter on their first, second and last byte, 16 start
// positions at a time, whose candidates are checked with memcmp, and fall
// back to the Two-Way search as soon as the checks cost more than a few times
// the text they cover, so that the count takes linear time on every input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/span.h"

namespace bytes {

// The number of non-overlapping occurrences of `find` in `text`: 0 when
// `find` is empty or longer than `text`. Matching is byte for byte.
// Example: "aa" in "aaaaa" gives 2; "a" in "banana" gives 3.
size_t CountOccurrences(ByteSpan text, ByteSpan find);

// How often `byte` occurs in `text`.
size_t CountByte(ByteSpan text, uint8_t byte);

// The forms behind the two functions above, for the tests that hold them
// against each other and against the plain scan: the 8-byte form of
// CountByte, and the Two-Way search alone, from the first position on (with
// its table of shifts by the text byte under the sequence's last byte).
size_t CountBytePortable(ByteSpan text, uint8_t byte);
size_t CountOccurrencesTwoWay(ByteSpan text, ByteSpan find);

}  // namespace bytes
