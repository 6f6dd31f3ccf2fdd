// Names near a misspelt one, for the runner's messages: the registered
// methods for an unknown method, the commands for an unknown command, the
// host entry points for an unknown --without name. Near means few edits
// apart (insertions, deletions, substitutions and swaps of neighbours),
// letters compared without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zqt {

// The edits between `a` and `b` (optimal string alignment: each insertion,
// deletion, substitution or swap of two neighbouring characters is one),
// ASCII letters folded to one case. EditDistance("strzqt", "StrZQT") is 0,
// EditDistance("CountOccurrencesZQT", "CountOccurancesZQT") is 2.
size_t EditDistance(std::string_view a, std::string_view b);

// The candidates nearest to `name`: those at the smallest edit distance,
// when it is at most a quarter of the shorter name's length (at least 1; a
// name of fewer than three characters is near nothing), in the candidates'
// order, at most three, each once. Empty when none is that near, or when
// `name` is itself a candidate.
std::vector<std::string> NearestNames(std::string_view name, const std::vector<std::string_view>& candidates);

// " (did you mean A?)", " (did you mean A or B?)", " (did you mean A, B or
// C?)"; "" for no names.
std::string DidYouMean(const std::vector<std::string>& names);

}  // namespace zqt
