// The count of everything alive, and the stop on a fault of the caller.
#include "runtime/runtime_accounting.h"

#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
  using Content = internal::SmallBlocks::Content;
  return {static_cast<int64_t>(state.strings.size() + state.small.Count(Content::kString)),
          static_cast<int64_t>(state.objects.size()),
          static_cast<int64_t>(state.stringData.size() + state.small.Count(Content::kStringData))};
}

void SetStopHook(StopHook hook) { internal::S().stopHook = hook; }

}  // namespace runtime

namespace runtime::internal {

State& MakeState() {
  // Made once, also when two threads ask first together.
  static State& state = *new State;
  gState.store(&state, std::memory_order_release);
  return state;
}

// The host keeps its heap warm, as a long-running runtime does: a large string
// or a large work buffer of the plug-in is carved from memory the process
// already has, instead of pages mapped afresh for every call, faulted in one
// by one and given back after it. (glibc's defaults map every block from
// 128 KiB on, adaptively up to 32 MiB, and trim the heap's top from 128 KiB;
// a 1 MiB call then spends most of its time in page faults.)
void KeepHeapWarm() {
#if defined(__GLIBC__)
  constexpr int kMapFrom = 64 << 20;    // blocks from 64 MiB on are mapped
  constexpr int kTrimFrom = 256 << 20;  // free memory at the top is kept up to 256 MiB
  mallopt(M_MMAP_THRESHOLD, kMapFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
#endif
}

}  // namespace runtime::internal
