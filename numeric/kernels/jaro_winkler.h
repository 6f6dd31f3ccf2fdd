// Jaro-Winkler similarity over spans of 32-bit units: the Jaro match and
// transposition counts, in linear time, and the similarity computed from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "numeric/kernels/unit_index.h"
#include "platform/instruction_sets.h"

namespace similarity {

using instruction_sets::BestIsa;
using instruction_sets::Isa;

// The Jaro counts: `matches` pairs a unit of a with the first unmatched equal
// unit of b within max(la, lb) / 2 - 1 positions (at least 0), taking a's
// units in order; `transpositions` counts the positions at which the matched
// units of a and of b, each in string order, differ.
struct JaroCounts {
  int64_t matches = 0;
  int64_t transpositions = 0;
};
// nullopt when a work buffer cannot be had. Either side may be empty. With
// `isa` kAVX2, a b of up to 64 units is matched through vector comparisons
// (compared_masks.h); every other set takes the plain path, as kScalar
// does. `isa` must be supported.
std::optional<JaroCounts> JaroMatch(UnitSpan a, UnitSpan b, Isa isa = BestIsa());

// The Jaro-Winkler similarity, 0.0 to 1.0: 1.0 when both are empty, 0.0 when
// exactly one is or nothing matches; the prefix boost (at most 4 units, scale
// 0.1) applies only to a Jaro value strictly above 0.7. nullopt when a work
// buffer cannot be had.
// Example: "MARTHA" against "MARHTA" gives 0.9611111111111111.
std::optional<double> JaroWinklerSimilarity(UnitSpan a, UnitSpan b, Isa isa = BestIsa());

}  // namespace similarity
