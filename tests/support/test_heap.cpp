// The counting, failing allocator that tests install behind the plug-in's
// heap seam.
#include "tests/support/test_heap.h"

#include <cstdlib>

#include "platform/heap.h"

namespace test::heap {
namespace {

FaultSwitch gSwitch;
int64_t gLive = 0;
size_t gLimit = 0;  // 0: none
size_t gLastRequest = 0;

void* Allocate(size_t bytes) {
  gLastRequest = bytes;
  // The plan counts every call, also one that the limit refuses.
  const bool fails = gSwitch.Fires();
  if (fails || (gLimit != 0 && bytes > gLimit)) return nullptr;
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

void RefuseAbove(size_t bytes) {
  Install();
  gLimit = bytes;
}

void ClearFailures() {
  Install();
  gSwitch.Reset();
  gLimit = 0;
  gLastRequest = 0;
}

int64_t Calls() {
  Install();
  return gSwitch.calls();
}

size_t LastRequest() {
  Install();
  return gLastRequest;
}

int64_t Live() {
  Install();
  return gLive;
}

}  // namespace test::heap
