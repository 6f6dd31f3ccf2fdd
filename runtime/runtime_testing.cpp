// The test controls: settings kept in the runtime's state, the failure
// switches of the host calls, fingerprints of strings and the size of their
// blocks.
#include "runtime/runtime_testing.h"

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

namespace testing {

void SetHostVersion(std::optional<double> version) { S().hostVersion = version; }

void SetUnavailable(std::string_view name, bool unavailable) {
  auto& names = S().unavailable;
  if (unavailable) names.emplace(name);
  else if (auto it = names.find(name); it != names.end()) names.erase(it);
}

void Fail(HostCall call, FaultPlan plan) { S().failures[IndexOf(call)].Arm(plan); }

int64_t Calls(HostCall call) { return S().failures[IndexOf(call)].calls(); }

void ClearFailures() {
  for (FaultSwitch& failure : S().failures) failure.Reset();
}

void ResetControls() {
  internal::State& state = S();
  REALobject pending = state.pendingException;
  state.pendingException = nullptr;
  internal::UnlockObject(pending, "ResetControls");
  state.hostVersion = internal::kDefaultHostVersion;
  state.unavailable.clear();
  ClearFailures();
  state.registrations.clear();
  state.journal.clear();
}

const std::vector<std::string>& Journal() { return S().journal; }

bool Fingerprint::Unchanged() const {
  if (!string) return true;
  // A string freed since the fingerprint was taken was over-released:
  // certainly changed.
  if (!internal::IsLive(string)) return false;
  return string->referenceCount == references && string->encoding == encoding &&
         Bytes(string) == bytes;
}

Fingerprint FingerprintOf(REALstring s) {
  if (!s) return {};
  internal::RequireLiveString(s, "FingerprintOf");
  return {s, Bytes(s), s->encoding, s->referenceCount};
}

size_t BlockBytes(const void* block) {
  if (S().small.Owns(block)) return internal::SmallBlocks::kBytes;
#if defined(__GLIBC__)
  return malloc_usable_size(const_cast<void*>(block));
#else
  return 0;
#endif
}

}  // namespace testing
}  // namespace runtime
