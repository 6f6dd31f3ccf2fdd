// The host methods LevenshteinDistanceZQT and JaroWinklerDistanceZQT: the
// widened UTF-16 units of both arguments, read through views, handed to the
// kernels of numeric/kernels/; out of memory becomes a host exception.
#include "numeric/similarity.h"

#include <optional>

#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "strings/result_strings.h"
#include "strings/text_views.h"

namespace {

constexpr char kOutOfMemoryClass[] = "OutOfMemoryException";
constexpr char kOutOfMemoryMessage[] = "Failed to allocate memory for temporary buffer.";

// The widened units of a view: empty for nil and for a view that cannot
// produce them.
similarity::UnitSpan WidenedUnits(strings::rbText& view) {
  const int32_t count = view.LengthWChar();
  return {view.GetWChar(), count > 0 ? static_cast<size_t>(count) : 0};
}

// Runs a kernel over the widened units of a and b (the view of a is made
// first); when its work buffers cannot be had, raises the out-of-memory
// exception and gives 1.0. Both views are released on every path.
template <typename Kernel>
double OverWidenedUnits(REALstring a, REALstring b, Kernel kernel) {
  strings::rbText viewA(a);
  strings::rbText viewB(b);
  const similarity::UnitSpan unitsA = WidenedUnits(viewA);
  const similarity::UnitSpan unitsB = WidenedUnits(viewB);
  if (const std::optional<double> result = kernel(unitsA, unitsB)) return *result;
  RaiseException(kOutOfMemoryClass, kOutOfMemoryMessage);
  return 1.0;
}

}  // namespace

double levenshteinDistanceZQT(REALstring a, REALstring b) {
  return OverWidenedUnits(
      a, b, [](similarity::UnitSpan x, similarity::UnitSpan y) { return similarity::LevenshteinDistance(x, y); });
}

double proximityToString(REALstring a, REALstring b) {
  return OverWidenedUnits(
      a, b, [](similarity::UnitSpan x, similarity::UnitSpan y) { return similarity::JaroWinklerSimilarity(x, y); });
}

double jaroWinklerDistanceZQT(REALstring a, REALstring b) { return 1.0 - proximityToString(a, b); }
