// Every instruction set that this build and processor can run, for the tests
// and fuzzers that hold each wide path of a kernel to its plain (kScalar)
// path. Sets that ZQT_ISA leaves out still run here: the cap is for the
// default path of the whole process, not for these comparisons.
#pragma once

#include <vector>

#include "platform/instruction_sets.h"

namespace test {

using instruction_sets::Isa;

// The supported sets, kScalar first.
inline std::vector<Isa> SupportedIsas() {
  std::vector<Isa> isas;
  for (Isa isa : instruction_sets::kAllIsas)
    if (instruction_sets::Supports(isa)) isas.push_back(isa);
  return isas;
}

// Calls `f(isa)` for every supported set, kScalar first.
// Example: ForEachSupportedIsa([&](Isa isa) { EXPECT_EQ(Fast(in, isa), Plain(in)); });
template <class F>
void ForEachSupportedIsa(F&& f) {
  for (Isa isa : instruction_sets::kAllIsas)
    if (instruction_sets::Supports(isa)) f(isa);
}

}  // namespace test
