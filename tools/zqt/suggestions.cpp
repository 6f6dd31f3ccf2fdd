// The optimal string alignment distance over three rows, and the choice of
// the nearest candidates.
#include "tools/zqt/suggestions.h"

#include <algorithm>

namespace zqt {
namespace {

char Folded(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
  // Rows of the distance matrix: the one before the previous (for swaps),
  // the previous and the current.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = Folded(a[i - 1]) == Folded(b[j - 1]);
      size_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) && Folded(a[i - 2]) == Folded(b[j - 1])) {
        d = std::min(d, before[j - 2] + 1);
      }
      current[j] = d;
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string_view>& candidates) {
  constexpr size_t kMostNames = 3;
  std::vector<std::string> nearest;
  size_t best = SIZE_MAX;
  for (std::string_view candidate : candidates) {
    if (candidate == name) return {};
    // Names of one or two characters are too short to be near anything.
    const size_t shorter = std::min(name.size(), candidate.size());
    if (shorter < 3) continue;
    const size_t bound = std::max<size_t>(1, shorter / 4);
    const size_t d = EditDistance(name, candidate);
    if (d > bound || d > best) continue;
    if (d < best) {
      best = d;
      nearest.clear();
    }
    if (nearest.size() < kMostNames && std::find(nearest.begin(), nearest.end(), candidate) == nearest.end()) {
      nearest.emplace_back(candidate);
    }
  }
  return nearest;
}

std::string DidYouMean(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string out = " (did you mean ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out + "?)";
}

}  // namespace zqt
