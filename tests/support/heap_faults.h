// A test allocator for the plug-in's heap seam (platform/heap.h): while a
// ScopedHeap lives, every work buffer of the plug-in comes from it, so that a
// test can count the allocations, see whether any block is still alive, and
// refuse allocations by a FaultPlan.
#pragma once

#include <cstdint>

#include "platform/fault_plan.h"

namespace test {

class ScopedHeap {
 public:
  // Installs the counting allocator; the C library's comes back afterwards.
  // One at a time.
  ScopedHeap();
  ~ScopedHeap();
  ScopedHeap(const ScopedHeap&) = delete;
  ScopedHeap& operator=(const ScopedHeap&) = delete;

  // Refuses allocations as the plan says, counted from now.
  void Fail(FaultPlan plan);
  void Disarm();

  // Allocations asked for (refused ones included) and blocks not yet
  // released, since the heap was installed.
  int64_t allocations() const;
  int64_t live() const;
};

}  // namespace test
