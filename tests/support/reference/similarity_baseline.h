// Today's similarity kernels, kept for comparison (see similarity_baseline.cpp):
// benchmarks time the plug-in's kernels against these in one run, and a test
// checks them against the plain references. Same contracts as
// numeric/kernels/osa_distance.h and numeric/kernels/jaro_winkler.h.
#pragma once

#include <cstdint>
#include <optional>

#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"

namespace baseline {

enum class MaskRows { kAuto, kDense, kSparse };
std::optional<int64_t> OsaDistance(similarity::UnitSpan a, similarity::UnitSpan b,
                                   MaskRows rows = MaskRows::kAuto);
double LevenshteinScore(int64_t shorter, int64_t distance);
std::optional<double> LevenshteinDistance(similarity::UnitSpan a, similarity::UnitSpan b);

std::optional<similarity::JaroCounts> JaroMatch(similarity::UnitSpan a, similarity::UnitSpan b);
std::optional<double> JaroWinklerSimilarity(similarity::UnitSpan a, similarity::UnitSpan b);

}  // namespace baseline
