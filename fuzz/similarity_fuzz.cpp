// Fuzzes the similarity kernels against the plain references, on every
// supported instruction set: the distance, on every path it can take, against
// the full cost matrix, and the Jaro counts against the window scan.
// Units come from a small alphabet read from the input (so that texts share
// units and transpose), which may hold any 32-bit value (often one below 2^16).
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/similarity.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "similarity_fuzz", what); }

// The full matrix of the reference takes la x lb cells.
constexpr size_t kLongest = 600;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  uint32_t alphabet[16];
  const size_t letters = 1 + in.Below(16);
  for (size_t i = 0; i < letters; ++i) {
    if (!in.Bool()) {
      alphabet[i] = in.Byte();
      continue;
    }
    // Half of the wide units below 2^16, as a UTF-16 text's are, for the
    // tables that key b's units by 16 bits.
    const uint32_t wide = in.Raw32();
    alphabet[i] = wide >> 31 ? wide & 0xFFFF : wide;
  }
  std::vector<uint32_t> a(in.Below(256) * 3 % kLongest), b;
  for (uint32_t& u : a) u = alphabet[in.Below(letters)];
  while (in.remaining() > 0 && b.size() < kLongest) b.push_back(alphabet[in.Below(letters)]);
  const similarity::UnitSpan spanA(a.data(), a.size()), spanB(b.data(), b.size());

  const int64_t plainDistance = reference::OsaDistance(a, b);
  const similarity::JaroCounts plain = reference::JaroMatch(a, b);
  using similarity::OsaPath;
  test::ForEachSupportedIsa([&](test::Isa isa) {
    for (OsaPath path : {OsaPath::kAuto, OsaPath::kDense, OsaPath::kSparse, OsaPath::kDenseNarrowBands,
                         OsaPath::kSparseNarrowBands, OsaPath::kDenseBlockBands, OsaPath::kSparseBlockBands}) {
      const std::optional<int64_t> distance = similarity::OsaDistance(spanA, spanB, path, isa);
      Check(distance && *distance == plainDistance, "a path of the distance differs from the full matrix");
    }
    Check(similarity::OsaDistance(spanB, spanA, OsaPath::kAuto, isa) == plainDistance, "the distance is not symmetric");
    const std::optional<similarity::JaroCounts> counts = similarity::JaroMatch(spanA, spanB, isa);
    Check(counts && counts->matches == plain.matches && counts->transpositions == plain.transpositions,
          "the Jaro counts differ from the window scan");
  });
  const std::optional<double> jaroWinkler = similarity::JaroWinklerSimilarity(spanA, spanB);
  Check(jaroWinkler && *jaroWinkler >= 0.0 && *jaroWinkler <= 1.0, "a similarity outside 0 to 1");
  return 0;
}
