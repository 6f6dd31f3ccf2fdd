// See heap_faults.h.
#include "tests/support/heap_faults.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/heap.h"

namespace test {
namespace {

// Serves the plug-in's heap requests from zero-filled C library memory, asking one process-wide
// fault switch before each request whether to refuse it. The constructor clears the switch and the
// live count before it installs the allocator, and the destructor puts the default back.
// HeapFaults objects hold no data of their own, so the constructor throws when one is already
// installed; two would share the same switch and counts.
struct State {
  bool installed = false;
  FaultSwitch faults;
  int64_t live = 0;
};

State& TheState() {
  static State state;
  return state;
}

void* Allocate(size_t bytes) {
  State& s = TheState();
  // A refused request returns before the live count moves, so Live() counts just the blocks really
  // handed out, while the switch keeps the number of calls.
  if (s.faults.Fires()) return nullptr;
  void* p = std::calloc(bytes, 1);
  if (p) ++s.live;
  return p;
}

void Release(void* p) {
  --TheState().live;
  std::free(p);
}

constexpr heap::Allocator kCounting = {Allocate, Release};

}  // namespace

HeapFaults::HeapFaults() {
  State& s = TheState();
  if (s.installed) throw std::logic_error("one HeapFaults at a time");
  s.installed = true;
  s.faults.Reset();
  s.live = 0;
  heap::SetAllocator(&kCounting);
}

HeapFaults::~HeapFaults() {
  heap::SetAllocator(nullptr);
  TheState().installed = false;
}

void HeapFaults::Arm(FaultPlan plan) { TheState().faults.Arm(plan); }
void HeapFaults::Disarm() { TheState().faults.Disarm(); }
int64_t HeapFaults::Calls() const { return TheState().faults.calls(); }
int64_t HeapFaults::Live() const { return TheState().live; }

}  // namespace test
