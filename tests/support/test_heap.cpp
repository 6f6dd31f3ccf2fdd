// The counting, failing allocator that tests install behind the plug-in's
// heap seam.
#include "tests/support/test_heap.h"

#include <atomic>
#include <cstdlib>

#include "platform/heap.h"

namespace test::heap {
namespace {

// Atomics, so that plug-in calls on several threads may allocate at once (a
// test reads them between calls).
FaultSwitch gSwitch;
std::atomic<int64_t> gCalls{0};
std::atomic<int64_t> gLive{0};
std::atomic<size_t> gLimit{0};  // 0: none
std::atomic<size_t> gLastRequest{0};

void* Allocate(size_t bytes) {
  gLastRequest = bytes;
  // The plan counts every call, also one that the limit refuses.
  ++gCalls;
  const bool fails = gSwitch.Fires();
  const size_t limit = gLimit;
  if (fails || (limit != 0 && bytes > limit)) return nullptr;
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
  gSwitch.Disarm();
  gCalls = 0;
  gLimit = 0;
  gLastRequest = 0;
}

int64_t Calls() {
  Install();
  return gCalls;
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
