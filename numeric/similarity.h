// String similarity over the widened UTF-16 units of two texts: the optimal
// string alignment (Levenshtein with adjacent transpositions) and Jaro-Winkler.
#pragma once

#include <cstdint>

#include "host/host_abi.h"

// Both methods compare the widened UTF-16 units of their arguments (a leading
// byte-order mark dropped, nil counting as empty) for exact equality.

// LevenshteinDistanceZQT(a, b): 1.0 / (min(la, lb) / D), D the edit distance
// with adjacent transpositions; 1.0 when either is empty. When the cost matrix
// would exceed 2^31 - 1 bytes or a work buffer cannot be had, raises
// "OutOfMemoryException" and returns 1.0.
// Example: "ca" against "abc" gives 1.5 (distance 3 over 2).
double levenshteinDistanceZQT(REALstring a, REALstring b);

// The Jaro-Winkler similarity of a and b, 0.0 to 1.0: 1.0 when both are empty,
// 0.0 when only one is. When a work buffer cannot be had, raises
// "OutOfMemoryException" and returns 1.0.
double proximityToString(REALstring a, REALstring b);

// JaroWinklerDistanceZQT(a, b): 1.0 - proximityToString(a, b); 0.0 with the
// out-of-memory exception.
double jaroWinklerDistanceZQT(REALstring a, REALstring b);
