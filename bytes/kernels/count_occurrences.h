// Counting the non-overlapping occurrences of a byte sequence in a text, left
// to right: a match is counted and the scan resumes behind it. A one-byte
// sequence is counted 32 or 16 bytes at a time (8 on the plain path). On the
// wide paths, sequences of 2 and 3 bytes are found by comparing all their
// bytes at 64 or 32 start positions at a time (AVX2 or SSE2; NEON 64);
// longer ones by a filter on their two least common bytes, 128 or 64
// positions at a time (AVX2, or SSE2 and NEON), whose candidates are checked
// in full, falling back to the Two-Way search as soon as failed checks cost
// more than a few times the text they cover, so that the count takes linear
// time on every input. The plain path
// (Isa::kScalar) is Two-Way alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace bytes {

// The number of non-overlapping occurrences of `find` in `text`: 0 when
// `find` is empty or longer than `text`. Matching is byte for byte. `isa`
// (supported by the processor) chooses the path; every path gives the same
// count. Example: "aa" in "aaaaa" gives 2; "a" in "banana" gives 3.
size_t CountOccurrences(strings::ByteSpan text, strings::ByteSpan find,
                        instruction_sets::Isa isa = instruction_sets::BestIsa());

// How often `byte` occurs in `text`, on the path `isa` chooses.
size_t CountByte(strings::ByteSpan text, uint8_t byte, instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace bytes
