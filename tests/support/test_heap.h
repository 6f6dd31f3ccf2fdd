// The test allocator behind the plug-in's heap seam: it counts the work
// buffers alive and fails allocations by a FaultPlan, the same kind of control
// as the runtime's host calls and the memory blocks. Installed once, for the
// whole process, by the first call of any function here.
#pragma once

#include <cstdint>

#include "platform/fault_plan.h"

namespace test::heap {

// Installs the test allocator (idempotent). Every function below installs it.
void Install();

// Fails allocations by `plan`, counted from this call on.
void Fail(FaultPlan plan);
// Disarms the plan and sets the count of allocations to zero.
void ClearFailures();
// Allocations asked for since the last ClearFailures, failed ones included.
int64_t Calls();
// Allocations made and not yet released.
int64_t Live();

}  // namespace test::heap
