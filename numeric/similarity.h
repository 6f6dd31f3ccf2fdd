// String similarity over the widened UTF-16 units of two texts: the optimal
// string alignment (Levenshtein with adjacent transpositions) and Jaro-Winkler.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// LevenshteinDistanceZQT(a, b): 1.0 / (min(la, lb) / D), D the edit distance
// with adjacent transpositions; 1.0 when either is empty. When the cost matrix
// would exceed 2^31 - 1 bytes, raises "OutOfMemoryException" and returns 1.0.
double levenshteinDistanceZQT(REALstring a, REALstring b);

// The Jaro-Winkler similarity of a and b, 0.0 to 1.0.
double proximityToString(REALstring a, REALstring b);

// JaroWinklerDistanceZQT(a, b): 1.0 - proximityToString(a, b).
double jaroWinklerDistanceZQT(REALstring a, REALstring b);
