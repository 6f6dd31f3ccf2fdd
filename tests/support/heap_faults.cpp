// The counting, failing allocator behind ScopedHeap; see heap_faults.h.
#include "tests/support/heap_faults.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/heap.h"

namespace test {
namespace {

FaultSwitch gSwitch;
int64_t gLive = 0;
bool gInstalled = false;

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

constexpr heap::Allocator kCounting = {Allocate, Release};

}  // namespace

ScopedHeap::ScopedHeap() {
  if (gInstalled) throw std::logic_error("one ScopedHeap at a time");
  gInstalled = true;
  gSwitch.Reset();
  gLive = 0;
  heap::SetAllocator(&kCounting);
}

ScopedHeap::~ScopedHeap() {
  heap::SetAllocator(nullptr);
  gSwitch.Reset();
  gInstalled = false;
}

void ScopedHeap::Fail(FaultPlan plan) { gSwitch.Arm(plan); }
void ScopedHeap::Disarm() { gSwitch.Disarm(); }
int64_t ScopedHeap::allocations() const { return gSwitch.calls(); }
int64_t ScopedHeap::live() const { return gLive; }

}  // namespace test
