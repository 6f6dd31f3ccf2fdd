// The registry of everything alive, and the stop on a fault of the caller.
#include "runtime/runtime_accounting.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/runtime_internal.h"

namespace runtime {
namespace internal {

State& S() {
  // Never destroyed, so that strings still alive at exit stay reachable and
  // nothing runs after the tests' own static destructors.
  static State& state = *new State;
  return state;
}

void Stop(const char* operation, const char* fault, const void* handle) {
  if (StopHook hook = S().stopHook) {
    S().stopHook = nullptr;   // a fault inside the hook must not loop
    hook();
  }
  std::fprintf(stderr, "zqt runtime: %s: %s (%p)\n", operation, fault, handle);
  std::fflush(stderr);
  std::abort();
}

void RequireLiveString(REALstring s, const char* operation) {
  if (!S().strings.contains(s)) Stop(operation, "not a live host string", s);
}

void RequireLiveObject(REALobject o, const char* operation) {
  if (!S().objects.contains(o)) Stop(operation, "not a live host object", o);
}

}  // namespace internal

LiveCounts Live() {
  const internal::State& state = internal::S();
  return {static_cast<int64_t>(state.strings.size()), static_cast<int64_t>(state.objects.size()),
          static_cast<int64_t>(state.stringData.size())};
}

void SetStopHook(StopHook hook) { internal::S().stopHook = hook; }

}  // namespace runtime
