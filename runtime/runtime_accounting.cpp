// The count of everything alive, and the stop on a fault of the caller.
#include "runtime/runtime_accounting.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "runtime/runtime_internal.h"

namespace runtime {
namespace internal {

void Stop(const char* operation, const char* fault, const void* handle) {
  // Taken once: a fault inside the hook, or on another thread meanwhile,
  // must not run it again.
  if (StopHook hook = S().stopHook.exchange(nullptr)) hook();
  std::fprintf(stderr, "zqt runtime: %s: %s (%p)\n", operation, fault, handle);
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal

namespace {

// What `shard` made less what died or was disposed on it. Each count may
// wrap; the differences are exact.
LiveCounts BalanceOf(const internal::Shard& shard) {
  using internal::SmallBlocks;
  using Content = SmallBlocks::Content;
  return {
      static_cast<int64_t>(shard.strings.size() + shard.small.Count(Content::kString) + shard.stringsAdjust.value()),
      static_cast<int64_t>(shard.objectsMade.value() - shard.objectsFreed.value()),
      static_cast<int64_t>(shard.stringData.size() + shard.small.Count(Content::kStringData) +
                           shard.dataAdjust.value())};
}

}  // namespace

LiveCounts Live() {
  internal::State& state = internal::S();
  // What other threads handed back to this one is settled first, so that a
  // string whose last reference went on another thread is no longer counted
  // once this thread has released its own.
  if (internal::Shard* mine = ThreadShards<internal::Shard>::Current();
      mine && mine->anyHandedBack.load(std::memory_order_relaxed)) {
    internal::TakeHandedBack(*mine);
  }
  LiveCounts sum;
  std::lock_guard<std::mutex> hold(state.shards.lock());
  state.shards.ForEachLocked([&](internal::Shard& shard) {
    const LiveCounts b = BalanceOf(shard);
    sum.strings += b.strings;
    sum.objects += b.objects;
    sum.stringData += b.stringData;
  });
  return sum;
}

LiveCounts ThreadBalance() {
  internal::Shard* mine = internal::Mine();
  return mine ? BalanceOf(*mine) : LiveCounts{};
}

void SetStopHook(StopHook hook) { internal::S().stopHook.store(hook); }

}  // namespace runtime

namespace runtime::internal {

void Journal(std::string entry) {
  State& state = S();
  std::lock_guard<std::mutex> hold(state.controlsLock);
  state.journal.push_back(std::move(entry));
}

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
