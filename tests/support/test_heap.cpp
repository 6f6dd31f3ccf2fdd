// The counting, failing allocator that tests install behind the plug-in's
// heap seam.
#include "tests/support/test_heap.h"

#include <cstdlib>

#include "platform/heap.h"

namespace test::heap {
namespace {

FaultSwitch gSwitch;
int64_t gLive = 0;

void* Allocate(size_t bytes) {
  if (gSwitch.Fires()) return nullptr;
  void* p = std::calloc(bytes, 1);
  if (p) ++gLive;
  return p;
}

void Release(void* p) {
  std::free(p);
  --gLive;
}

constexpr ::heap::Allocator kTestAllocator = {Allocate, Release};

}  // namespace

void Install() {
  static const bool installed = (::heap::SetAllocator(&kTestAllocator), true);
  (void)installed;
}

void Fail(FaultPlan plan) {
  Install();
  gSwitch.Arm(plan);
}

void ClearFailures() {
  Install();
  gSwitch.Reset();
}

int64_t Calls() {
  Install();
  return gSwitch.calls();
}

int64_t Live() {
  Install();
  return gLive;
}

}  // namespace test::heap
