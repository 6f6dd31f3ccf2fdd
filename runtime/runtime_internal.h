// What the runtime's own files share, and nothing outside runtime/ includes:
// the process-wide state, the stop on a fault of the caller, the string and
// object primitives that more than one file uses, and one function for each
// host entry point. Each function is defined in the file of its concern, named
// above its declaration.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/entry_points.h"
#include "platform/fault_plan.h"
#include "platform/handle_set.h"
#include "runtime/runtime_accounting.h"
#include "runtime/runtime_testing.h"
#include "runtime/small_blocks.h"

// A host object: a class, a reference count, and the class's string properties.
struct REALobjectStruct {
  int32_t references = 1;
  std::string_view className;
  std::map<std::string, REALstring, std::less<>> properties;
};

namespace runtime::internal {

inline constexpr double kDefaultHostVersion = 2012.0;

// Sets the process's heap to keep memory it has (see runtime_accounting.cpp).
void KeepHeapWarm();

struct State {
  State() { KeepHeapWarm(); }

  // Everything alive that the runtime handed out: strings and string-data
  // copies in the slab of small blocks by their blocks' contents, the
  // others (long ones, borrowed ones, those made while the slab was full, and
  // all in the sanitizer build) in the sets.
  SmallBlocks small;
  HandleSet strings;
  HandleSet objects;
  HandleSet stringData;
  REALobject pendingException = nullptr;   // the runtime holds its reference
  StopHook stopHook = nullptr;

  // Test controls.
  std::optional<double> hostVersion = kDefaultHostVersion;
  std::set<std::string, std::less<>> unavailable;
  std::array<FaultSwitch, testing::kHostCalls.size()> failures{};

  std::vector<REALmethodDefinition> registrations;
  std::vector<std::string> journal;
};

// ---- runtime_accounting.cpp ----

// The one state of the process. Never destroyed, so that strings still alive
// at exit stay reachable and nothing runs after the tests' own static
// destructors. (Defined here, like the two checks below, since every host
// call asks them.)
// The state once made; S() makes it on first use.
inline std::atomic<State*> gState{nullptr};
[[gnu::cold, gnu::noinline]] State& MakeState();
inline State& S() {
  // An acquire load is a plain load on the usual processors: every host call
  // asks for the state, so this stays a load and a test.
  if (State* state = gState.load(std::memory_order_acquire)) return *state;
  return MakeState();
}
// The state, or null before the first host call has made it: for the short
// paths of the commonest host calls, which take their general path when it
// is null, so that they make no call of their own (and keep small frames).
inline State* MadeState() { return gState.load(std::memory_order_acquire); }
// Runs the stop hook once, names the operation and the fault on stderr, and
// aborts.
[[noreturn]] void Stop(const char* operation, const char* fault, const void* handle);
// Whether `s` is a live host string; null is not. Never reads through `s`.
// (The short strings' test is inline; the set's, out of line, keeps the
// callers' frames small.)
[[gnu::noinline]] bool IsLiveInSet(REALstring s);
inline bool IsLive(REALstring s) {
  return S().small.Holds(s, SmallBlocks::Content::kString) || IsLiveInSet(s);
}
// Stop unless `s` (or `o`) is alive; null is not.
inline void RequireLiveString(REALstring s, const char* operation) {
  State& state = S();
  if (!state.small.Holds(s, SmallBlocks::Content::kString) && !state.strings.contains(s)) {
    Stop(operation, "not a live host string", s);
  }
}
inline void RequireLiveObject(REALobject o, const char* operation) {
  if (!S().objects.contains(o)) Stop(operation, "not a live host object", o);
}

// ---- runtime_strings.cpp ----

// A new string with one reference, holding a copy of `bytes`; null when too
// long or out of memory.
REALstring MakeString(std::span<const uint8_t> bytes, uint32_t encoding);
// Drops one reference of a live string and frees it with the last one; null
// is ignored.
void Unlock(REALstring s, const char* operation);

// ---- runtime_objects.cpp ----

// Drops one reference of a live object; the last one releases its properties
// and frees it. Null is ignored.
void UnlockObject(REALobject o, const char* operation);

// ---- runtime_testing.cpp ----

// Counts a call of `call`; true when the armed plan makes it fail. (Defined
// here too: every host call that can fail asks it.)
inline bool Fails(testing::HostCall call) {
  return S().failures[static_cast<size_t>(call)].Fires();
}

}  // namespace runtime::internal

// One function for each row of ZQT_HOST_ENTRY_POINTS, under the row's
// identifier and with exactly the row's type: the string and string-data
// entry points in runtime_strings.cpp, the object and exception ones in
// runtime_objects.cpp, the rest in runtime_entry_points.cpp.
namespace runtime::entry {
#define ZQT_RUNTIME_DECLARE_ENTRY_POINT(id, name, type) std::remove_pointer_t<host_abi::type> id;
ZQT_HOST_ENTRY_POINTS(ZQT_RUNTIME_DECLARE_ENTRY_POINT)
#undef ZQT_RUNTIME_DECLARE_ENTRY_POINT
}  // namespace runtime::entry
