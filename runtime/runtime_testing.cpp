// The test controls: settings kept in the runtime's state, the failure
// switches of the host calls, fingerprints of strings and the size of their
// blocks.
#include "runtime/runtime_testing.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "runtime/runtime_internal.h"
#include "runtime/runtime_strings.h"

namespace runtime {
namespace {

using internal::S;

// internal::Fails indexes the switches by the call's value.
constexpr size_t IndexOf(testing::HostCall call) { return static_cast<size_t>(call); }
static_assert(IndexOf(testing::kHostCalls.back()) == testing::kHostCalls.size() - 1);

}  // namespace

namespace internal {

bool FailsWatched(testing::HostCall call, Shard* mine) {
  const size_t i = static_cast<size_t>(call);
  if (mine) mine->calls[i].Add();
  return gFailures[i].Fires();
}

}  // namespace internal

namespace testing {

void SetHostVersion(std::optional<double> version) {
  std::lock_guard<std::mutex> hold(S().controlsLock);
  S().hostVersion = version;
}

void SetUnavailable(std::string_view name, bool unavailable) {
  std::lock_guard<std::mutex> hold(S().controlsLock);
  auto& names = S().unavailable;
  if (unavailable) names.emplace(name);
  else if (auto it = names.find(name); it != names.end()) names.erase(it);
}

void Fail(HostCall call, FaultPlan plan) {
  internal::gWatched.store(true, std::memory_order_relaxed);
  internal::gFailures[IndexOf(call)].Arm(plan);
}

namespace {

uint64_t CallsOnEveryThread(internal::State& state, size_t i) {
  uint64_t sum = 0;
  state.shards.ForEachLocked([&](internal::Shard& shard) { sum += shard.calls[i].value(); });
  return sum;
}

}  // namespace

int64_t Calls(HostCall call) {
  internal::State& state = S();
  std::lock_guard<std::mutex> hold(state.shards.lock());
  return static_cast<int64_t>(CallsOnEveryThread(state, IndexOf(call)) - state.callsAtClear[IndexOf(call)]);
}

void ClearFailures() {
  internal::gWatched.store(true, std::memory_order_relaxed);
  internal::State& state = S();
  for (FaultSwitch& failure : internal::gFailures) failure.Disarm();
  std::lock_guard<std::mutex> hold(state.shards.lock());
  for (HostCall call : kHostCalls) state.callsAtClear[IndexOf(call)] = CallsOnEveryThread(state, IndexOf(call));
}

void ResetControls() {
  internal::State& state = S();
  if (internal::Shard* mine = internal::Mine()) {
    REALobject pending = mine->pendingException;
    mine->pendingException = nullptr;
    internal::UnlockObject(pending, "ResetControls");
  }
  ClearFailures();
  std::lock_guard<std::mutex> hold(state.controlsLock);
  state.hostVersion = internal::kDefaultHostVersion;
  state.unavailable.clear();
  state.registrations.clear();
  state.journal.clear();
}

std::vector<std::string> Journal() {
  std::lock_guard<std::mutex> hold(S().controlsLock);
  return S().journal;
}

bool Fingerprint::Unchanged() const {
  if (!string) return true;
  // A string freed since the fingerprint was taken was over-released:
  // certainly changed.
  if (!internal::IsLive(string)) return false;
  return internal::ReferencesOf(string) == references && string->encoding == encoding && Bytes(string) == bytes;
}

Fingerprint FingerprintOf(REALstring s) {
  if (!s) return {};
  internal::RequireLiveString(s, "FingerprintOf");
  return {s, Bytes(s), s->encoding, internal::ReferencesOf(s)};
}

size_t BlockBytes(const void* block) {
  bool small = false;
  {
    std::lock_guard<std::mutex> hold(S().shards.lock());
    S().shards.ForEachLocked(
        [&](internal::Shard& shard) { small = small || shard.small.OwnsSeenFromAnotherThread(block); });
  }
  if (small) return internal::SmallBlocks::kBytes;
#if defined(__GLIBC__)
  return malloc_usable_size(const_cast<void*>(block));
#else
  return 0;
#endif
}

}  // namespace testing
}  // namespace runtime
