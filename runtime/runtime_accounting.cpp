// The count of everything alive, and the stop on a fault of the caller.
#include "runtime/runtime_accounting.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/runtime_internal.h"

namespace runtime {
namespace internal {

void Stop(const char* operation, const char* fault, const void* handle) {
  if (StopHook hook = S().stopHook) {
    S().stopHook = nullptr;   // a fault inside the hook must not loop
    hook();
  }
  std::fprintf(stderr, "zqt runtime: %s: %s (%p)\n", operation, fault, handle);
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal

LiveCounts Live() {
  const internal::State& state = internal::S();
  return {static_cast<int64_t>(state.strings.size()), static_cast<int64_t>(state.objects.size()),
          static_cast<int64_t>(state.stringData.size())};
}

void SetStopHook(StopHook hook) { internal::S().stopHook = hook; }

}  // namespace runtime
