// The test allocator behind the plug-in's heap seam: it counts the work
// buffers alive and fails allocations by a FaultPlan, the same kind of control
// as the runtime's host calls and the memory blocks, or by size, so that a
// test can see a size check pass without being granted gigabytes. Installed
// once, for the whole process, by the first call of any function here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault_plan.h"

namespace test::heap {

// Installs the test allocator (idempotent). Every function below installs it.
void Install();

// Fails allocations by `plan`, counted from this call on.
void Fail(FaultPlan plan);
// Refuses every allocation of more than `bytes` bytes from now on, whatever
// the plan; 0 lifts the limit. Refused allocations are counted by Calls.
// Example: RefuseAbove(1 << 20) lets a fuzzer reach every size check without
// being granted more than a mebibyte.
void RefuseAbove(size_t bytes);
// Disarms the plan, lifts the size limit, and sets the count of allocations
// and the last request to zero.
void ClearFailures();
// Allocations asked for since the last ClearFailures, failed ones included.
int64_t Calls();
// The size of the last allocation asked for since the last ClearFailures,
// granted or not; 0 when none was.
size_t LastRequest();
// Allocations made and not yet released.
int64_t Live();

}  // namespace test::heap
