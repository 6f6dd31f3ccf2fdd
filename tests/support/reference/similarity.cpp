// The full-matrix distance and the window scan, written plainly.
#include "tests/support/reference/similarity.h"

#include <algorithm>
#include <vector>

namespace reference {

// Compares two sequences of 32-bit units: OsaDistance fills a full edit-cost matrix, and JaroMatch
// counts greedy matches within a window and then the matches that are out of order. Neither
// normalises its result into a score.
int64_t OsaDistance(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const size_t la = a.size(), lb = b.size();
  std::vector<int32_t> cell((la + 1) * (lb + 1));
  auto at = [&](size_t row, size_t column) -> int32_t& { return cell[row * (la + 1) + column]; };
  for (size_t i = 0; i <= la; ++i) at(0, i) = static_cast<int32_t>(i);
  for (size_t j = 0; j <= lb; ++j) at(j, 0) = static_cast<int32_t>(j);
  for (size_t i = 1; i <= la; ++i) {
    for (size_t j = 1; j <= lb; ++j) {
      const int32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int32_t v = std::min({at(j, i - 1) + 1, at(j - 1, i) + 1, at(j - 1, i - 1) + cost});
      // Two swapped neighbours cost one edit: for "ab" and "ba" the cell two back holds 0, so the
      // result is 1 instead of 2.
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, at(j - 2, i - 2) + cost);
      }
      at(j, i) = v;
    }
  }
  return at(lb, la);
}

similarity::JaroCounts JaroMatch(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  similarity::JaroCounts counts;
  if (la == 0) return counts;
  // Lengths 6 and 4 give 6 / 2 - 1 = 2; the clamp turns -1 into 0 for single units.
  const int64_t window = std::max<int64_t>(std::max(la, lb) / 2 - 1, 0);
  std::vector<uint8_t> flagA(la), flagB(lb);
  for (int64_t i = 0; i < la; ++i) {
    for (int64_t j = std::max<int64_t>(0, i - window); j < std::min(i + window + 1, lb); ++j) {
      if (!flagB[j] && b[j] == a[i]) {
        flagA[i] = flagB[j] = 1;
        ++counts.matches;
        break;
      }
    }
  }
  int64_t k = 0;
  for (int64_t i = 0; i < la; ++i) {
    // Each match flags one unit on both sides, so k finds a partner for every flagged unit of a.
    if (!flagA[i]) continue;
    while (!flagB[k]) ++k;
    if (a[i] != b[k]) ++counts.transpositions;
    ++k;
  }
  return counts;
}

}  // namespace reference
