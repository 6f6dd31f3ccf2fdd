// The optimal string alignment distance (Levenshtein with adjacent
// transpositions) over spans of 32-bit units, computed bit-parallel, and the
// arithmetic that turns it into the LevenshteinDistanceZQT number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "numeric/kernels/unit_index.h"
#include "platform/instruction_sets.h"

namespace similarity {

using instruction_sets::BestIsa;
using instruction_sets::Isa;

// How the distance is computed once the common prefix and suffix are set
// aside (they never change it). kAuto takes one machine word for a shorter
// side of up to 64 units; beyond, it first tries a band of diagonals around
// the alignment one word wide, which holds any distance up to 61 (longer
// sides are often near-equal), then the whole matrix in words on the stack up
// to 256 units, or past that masks kept either as one row of words per
// distinct unit of the shorter side (dense) or assembled for each unit of the
// longer side from its positions (sparse, for thousands of distinct units or
// units that occur only a few times each, as in a CJK text), in multi-word
// bands of growing width while they are cheap. The other paths
// are for tests, to reach each form on any input: dense or sparse masks over
// the whole matrix, in one-word bands of every width from the narrowest (then
// the whole matrix), or in multi-word bands of every width.
enum class OsaPath {
  kAuto,
  kDense,
  kSparse,
  kDenseNarrowBands,
  kSparseNarrowBands,
  kDenseBlockBands,
  kSparseBlockBands,
};

// The edit distance with adjacent transpositions (optimal string alignment:
// insertion, deletion and substitution cost 1, a swap of two adjacent units
// costs 1, and no substring is edited again after a swap), so "ca" against
// "abc" is 3. Symmetric; an empty side gives the other side's length. Works in
// time proportional to la * lb / 64 at most, and memory proportional to the
// shorter length times its number of distinct units / 64, bounded by a few
// MiB of dense masks, beyond which the sparse form takes memory in proportion
// to the lengths. nullopt when a work buffer cannot be had.
// With `isa` kAVX2, a pattern of up to 64 units is matched through vector
// comparisons (compared_masks.h); every other set takes the plain path, as
// kScalar does. `isa` must be supported.
std::optional<int64_t> OsaDistance(UnitSpan a, UnitSpan b, OsaPath path = OsaPath::kAuto, Isa isa = BestIsa());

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
std::optional<double> LevenshteinDistance(UnitSpan a, UnitSpan b, Isa isa = BestIsa());

}  // namespace similarity
