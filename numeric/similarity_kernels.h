// The pure algorithms behind the similarity methods, over spans of 32-bit
// units: the optimal string alignment distance (bit-parallel, any length), the
// Jaro match and transposition counts (linear time), and the arithmetic that
// turns them into the host's numbers. The host-facing functions in
// similarity.h only read the widened units of their arguments and call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace similarity {

// A read-only run of units; `data` may be null when `size` is 0.
struct UnitSpan {
  const uint32_t* data = nullptr;
  size_t size = 0;
};

// The edit distance with adjacent transpositions (optimal string alignment:
// insertion, deletion and substitution cost 1, a swap of two adjacent units
// costs 1, and no substring is edited again after a swap), so "ca" against
// "abc" is 3. Symmetric; an empty side gives the other side's length. Works in
// time proportional to la * lb / 64 and memory proportional to the shorter
// length times its number of distinct units / 64. nullopt when a work buffer
// cannot be had.
//
// How the pattern's bit masks are kept: one row of words per distinct unit of
// the shorter side (dense), or assembled for each unit of the longer side from
// its positions in the shorter one (sparse, for thousands of distinct units).
// kAuto takes one machine word for up to 64 units and picks dense or sparse by
// size beyond; tests name the others to reach each path on any input.
enum class MaskRows { kAuto, kDense, kSparse };
std::optional<int64_t> OsaDistance(UnitSpan a, UnitSpan b, MaskRows rows = MaskRows::kAuto);

// The LevenshteinDistanceZQT number of two non-empty texts from the shorter
// length and their distance, as the two divisions 1.0 / (shorter / distance):
// 0.0 for a distance of 0; 'x' against 49 other units gives 49.00000000000001,
// one bit above 49 / 1.
double LevenshteinScore(int64_t shorter, int64_t distance);

// The LevenshteinDistanceZQT number of a and b: 1.0 when either is empty;
// nullopt when the cost matrix that the number is defined over,
// (la + 1) * (lb + 1) 32-bit cells, would exceed 2^31 - 1 bytes (no such
// matrix is ever made), or when a work buffer cannot be had.
// Example: "saturday" against "sunday" gives 0.5 (distance 3 over 6).
std::optional<double> LevenshteinDistance(UnitSpan a, UnitSpan b);

// The Jaro counts: `matches` pairs a unit of a with the first unmatched equal
// unit of b within max(la, lb) / 2 - 1 positions (at least 0), taking a's
// units in order; `transpositions` counts the positions at which the matched
// units of a and of b, each in string order, differ.
struct JaroCounts {
  int64_t matches = 0;
  int64_t transpositions = 0;
};
// nullopt when a work buffer cannot be had. Either side may be empty.
std::optional<JaroCounts> JaroMatch(UnitSpan a, UnitSpan b);

// The Jaro-Winkler similarity, 0.0 to 1.0: 1.0 when both are empty, 0.0 when
// exactly one is or nothing matches; the prefix boost (at most 4 units, scale
// 0.1) applies only to a Jaro value strictly above 0.7. nullopt when a work
// buffer cannot be had.
// Example: "MARTHA" against "MARHTA" gives 0.9611111111111111.
std::optional<double> JaroWinklerSimilarity(UnitSpan a, UnitSpan b);

// Test controls for the zero-filled work buffers of the kernels above. Short
// texts (64 units or fewer on the side that is indexed) need none.
// The next `after` work buffers are granted, then one is refused.
void FailWorkBuffer(int after = 0);
void ClearWorkBufferFailures();
// Work buffers currently held; 0 between calls.
int64_t LiveWorkBuffers();

}  // namespace similarity
