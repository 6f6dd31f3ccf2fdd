// Failure injection for the plug-in's heap seam: while a HeapFaults lives,
// every work buffer of the plug-in is allocated through a counting allocator
// that fails the calls an armed FaultPlan names. One at a time per process.
#pragma once

#include <cstdint>

#include "platform/fault_plan.h"

namespace test {

class HeapFaults {
 public:
  HeapFaults();    // installs the counting allocator
  ~HeapFaults();   // puts the C library's back
  HeapFaults(const HeapFaults&) = delete;
  HeapFaults& operator=(const HeapFaults&) = delete;

  void Arm(FaultPlan plan);
  void Disarm();
  // Allocations asked for since construction, failed ones included.
  int64_t Calls() const;
  // Allocations made and not yet released.
  int64_t Live() const;
};

}  // namespace test
