// Plain references for the similarity kernels: the optimal string alignment
// distance over the full cost matrix, and Jaro matching by scanning the
// window, each exactly as the methods define them.
#pragma once

#include <cstdint>
#include <span>

#include "numeric/kernels/jaro_winkler.h"

namespace reference {

// The cost matrix: lb + 1 rows of la + 1 columns, the outer loop over a, the
// transposition rule reading two rows back. Memory grows with la * lb.
int64_t OsaDistance(std::span<const uint32_t> a, std::span<const uint32_t> b);

// Jaro matching by scanning the window with one flag byte per unit.
similarity::JaroCounts JaroMatch(std::span<const uint32_t> a, std::span<const uint32_t> b);

}  // namespace reference
