// What the runtime's own files share, and nothing outside runtime/ includes:
// the process-wide state, the stop on a fault of the caller, the string and
// object primitives that more than one file uses, and one function for each
// host entry point. Each function is defined in the file of its concern, named
// above its declaration.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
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
#include "runtime/freed_blocks.h"
#include "runtime/runtime_accounting.h"
#include "runtime/runtime_testing.h"
#include "runtime/small_blocks.h"

// A host object: a class, a reference count, and the class's string
// properties. The count is atomic (std::atomic_ref): objects are few, and
// any thread may take or drop a reference.
struct REALobjectStruct {
  int32_t references = 1;
  std::string_view className;
  std::map<std::string, REALstring, std::less<>> properties;
};

namespace runtime::internal {

inline constexpr double kDefaultHostVersion = 2012.0;

// Sets the process's heap to keep memory it has (see runtime_accounting.cpp).
void KeepHeapWarm();

// ---- Strings across threads ----
//
// A string is made on one thread and lives in that thread's shard (below).
// Its references are counted in two parts, so that a thread that makes, locks,
// unlocks and releases its own strings makes no atomic read-modify-write:
// `referenceCount` holds the references taken on the shard's own thread,
// written by that thread alone with a plain load and store; `shared` holds
// those taken and dropped on other threads, with atomic additions. When the
// own count reaches zero while `shared` is not, the own thread hands its
// count over: it adds kMerged to `shared`, and from then on `shared` alone
// counts, on every thread. A thread that drops a reference that was counted
// in `referenceCount` (one handed to it) drives `shared` below zero, and
// hands the string back to its own thread, which merges the two counts.
// The string is dead when the counts come to zero; its block is freed by the
// shard's thread, since only that thread erases it from its set.

// The runtime's block behind a host string: the struct that the plug-in
// reads, then what only the runtime reads, then the bytes.
struct StringBlock {
  REALstringStruct s;         // first: a REALstring is the address of its block
  alignas(8) int64_t shared;  // atomic_ref only
  // The next string handed back to the shard's thread, with the reason in
  // the low bits (HandBack); under the shards' lock.
  uintptr_t handedBack;
};
static_assert(offsetof(StringBlock, s) == 0);

inline constexpr int64_t kMerged = int64_t{1} << 40;
inline bool IsMerged(int64_t shared) { return shared >= kMerged / 2; }
inline int64_t SharedCount(int64_t shared) { return IsMerged(shared) ? shared - kMerged : shared; }

inline StringBlock& BlockOf(REALstring s) { return *reinterpret_cast<StringBlock*>(s); }
inline std::atomic_ref<int32_t> OwnCount(REALstring s) { return std::atomic_ref<int32_t>(s->referenceCount); }
inline std::atomic_ref<int64_t> SharedOf(REALstring s) { return std::atomic_ref<int64_t>(BlockOf(s).shared); }

// A string-data copy disposed on another thread than the one that made it
// waits in that thread's list until the thread erases it from its set: the
// copy's first bytes, dead by then, hold the next of the list (a copy's
// block holds at least kMinDataBlock bytes).
inline constexpr size_t kMinDataBlock = sizeof(void*);

// What one thread has (ThreadShards in platform/handle_set.h): written by it
// alone, read by others under the shards' lock.
struct Shard : ShardState {
  explicit Shard(std::mutex* lock) : strings(lock), stringData(lock) {}

  // The strings and string-data copies made on this thread, alive or handed
  // back: the short ones in the slab of small blocks by their blocks'
  // contents, the others (long ones, borrowed ones, those made while the
  // slab was full, and all in the sanitizer build) in the sets.
  SmallBlocks small;
  // The C library's blocks of longer ones that this thread freed last, for
  // its next (not in the sanitizer build).
  FreedBlocks freed;
  HandleSet strings;
  HandleSet stringData;
  // The thread's balances: what it made less what died or was disposed on it,
  // wherever it was made; a call that leaves nothing alive leaves each as it
  // was. For strings and copies, those its slab and its sets hold plus an
  // adjustment for what crossed threads: -1 for each that died on this
  // thread while another's held it, +1 for each such that this one gave up.
  ThreadCount stringsAdjust, dataAdjust;
  ThreadCount objectsMade, objectsFreed;
  std::array<ThreadCount, testing::kHostCalls.size()> calls;
  // The exception raised during this thread's call in progress; the runtime
  // holds its reference.
  REALobject pendingException = nullptr;
  // Strings and copies of this shard handed back by other threads (under the
  // lock); the flag says that a list is not empty, with a plain load.
  uintptr_t handedBackStrings = 0;
  void* handedBackData = nullptr;
  std::atomic<bool> anyHandedBack{false};

  void Leave(std::mutex& lock);  // runtime_strings.cpp
};

struct State {
  State() { KeepHeapWarm(); }

  ThreadShards<Shard> shards;
  std::atomic<StopHook> stopHook{nullptr};

  // Objects are few: one set, under its own lock.
  std::mutex objectsLock;
  HandleSet objects;

  // The calls of each switch (gFailures) are counted in the shards; the sums
  // at the last ClearFailures are kept here, under the shards' lock.
  std::array<uint64_t, testing::kHostCalls.size()> callsAtClear{};

  // Test controls, registrations and the journal, under their own lock.
  std::mutex controlsLock;
  std::optional<double> hostVersion = kDefaultHostVersion;
  std::set<std::string, std::less<>> unavailable;
  std::vector<REALmethodDefinition> registrations;
  std::vector<std::string> journal;
};

// The failure switches of the host calls, by testing::HostCall. Constant
// data at start-up, outside the state, so that a call asks its switch
// without loading the state first.
inline constinit std::array<FaultSwitch, testing::kHostCalls.size()> gFailures{};

// ---- runtime_accounting.cpp ----

// The one state of the process. Never destroyed, so that strings still alive
// at exit stay reachable and nothing runs after the tests' own static
// destructors. (Defined here, like the checks below, since every host call
// asks them.)
// The state once made; S() makes it on first use.
inline std::atomic<State*> gState{nullptr};
[[gnu::cold, gnu::noinline]] State& MakeState();
inline State& S() {
  // An acquire load is a plain load on the usual processors: every host call
  // asks for the state, so this stays a load and a test.
  if (State* state = gState.load(std::memory_order_acquire)) return *state;
  return MakeState();
}
// The calling thread's shard; null only when memory for one is short. After
// a thread's first call, one thread-local load.
[[gnu::cold, gnu::noinline]] Shard* ClaimShard();
inline Shard* Mine() {
  Shard* mine = ThreadShards<Shard>::Current();
  return __builtin_expect(mine != nullptr, 1) ? mine : ClaimShard();
}
// Runs the stop hook once, names the operation and the fault on stderr, and
// aborts.
[[noreturn]] void Stop(const char* operation, const char* fault, const void* handle);
// Appends one entry to the journal.
void Journal(std::string entry);

// ---- runtime_strings.cpp ----

// Where a live string is counted: in the calling thread's shard, or in
// another's (or no longer in its own thread's count alone).
// Whether `shard` holds `s`: in its slab of small blocks or in its set.
// Only the shard's own thread asks this way; others ask under the lock.
inline bool HoldsString(Shard& shard, REALstring s) {
  return shard.small.Holds(s, SmallBlocks::Content::kString) || shard.strings.contains(s);
}

// The calling thread's shard when `s` lives in it, null when `s` lives in
// another's; stops unless `s` is a live host string (null is not). Inlined:
// every host call that takes a string asks it first.
[[gnu::cold, gnu::noinline]] Shard* LocateElsewhere(REALstring s, const char* operation);
inline Shard* Locate(REALstring s, const char* operation) {
  Shard* mine = Mine();
  // A string of this thread whose own count is not zero is alive; one whose
  // count was handed over is alive until its shared count comes to zero.
  if (__builtin_expect(mine && HoldsString(*mine, s), 1)) {
    if (__builtin_expect(OwnCount(s).load(std::memory_order_relaxed) > 0, 1)) return mine;
    const int64_t shared = SharedOf(s).load(std::memory_order_acquire);
    if (!IsMerged(shared) || SharedCount(shared) > 0) return mine;
  }
  return LocateElsewhere(s, operation);
}
// Stop unless `s` is alive; null is not.
inline void RequireLiveString(REALstring s, const char* operation) { (void)Locate(s, operation); }
// The calling thread's shard when `s` is a short live string of its slab,
// the common case; null for any other (then Locate tells). A string of the
// slab that died on another thread is marked so at once, so the slab's
// content byte alone tells. Never stops and never takes a lock, so that an
// entry point's short path calls nothing and needs no frame.
[[gnu::always_inline]] inline Shard* OwnLiveShort(REALstring s) {
  Shard* mine = ThreadShards<Shard>::Current();
  if (__builtin_expect(mine && mine->small.Holds(s, SmallBlocks::Content::kString), 1)) return mine;
  return nullptr;
}
// The same for any live string of the thread: a short one, or one of its set
// counted in its own count.
[[gnu::always_inline]] inline Shard* OwnLive(REALstring s) {
  Shard* mine = ThreadShards<Shard>::Current();
  if (__builtin_expect(mine && mine->small.Holds(s, SmallBlocks::Content::kString), 1)) return mine;
  if (mine && mine->strings.contains(s) && OwnCount(s).load(std::memory_order_relaxed) > 0) return mine;
  return nullptr;
}
// Settles the strings and copies that other threads handed back to `mine`,
// the calling thread's shard.
void TakeHandedBack(Shard& mine);
// Whether `s` is alive (false for null); never stops.
bool IsLive(REALstring s);
// The references to `s`, on every thread.
int32_t ReferencesOf(REALstring s);

// A new string with one reference, holding a copy of `bytes`, made on the
// thread of `mine` (the caller's Mine()); null when too long or out of memory.
REALstring MakeString(Shard* mine, std::span<const uint8_t> bytes, uint32_t encoding);
// Takes one more reference to a live string; null is ignored.
void Lock(REALstring s, const char* operation);
// Drops one reference of a live string and frees it with the last one; null
// is ignored.
void Unlock(REALstring s, const char* operation);

// ---- runtime_objects.cpp ----

// Stop unless `o` is alive; null is not.
void RequireLiveObject(REALobject o, const char* operation);
// Drops one reference of a live object; the last one releases its properties
// and frees it. Null is ignored.
void UnlockObject(REALobject o, const char* operation);

// ---- runtime_testing.cpp ----

// Whether a test has used the failure controls (ClearFailures or Fail) in
// this process: until then no host call is counted or asked whether it fails,
// which costs the calls one load.
inline constinit std::atomic<bool> gWatched{false};
// Counts a call of `call` on the thread of `mine` and asks its switch.
[[gnu::cold, gnu::noinline]] bool FailsWatched(testing::HostCall call, Shard* mine);
// Counts a call of `call` on the thread of `mine` (the caller's Mine());
// true when the armed plan makes it fail. (Defined here too: every host call
// that can fail asks it.)
inline bool Fails(testing::HostCall call, Shard* mine) {
  if (__builtin_expect(!gWatched.load(std::memory_order_relaxed), 1)) return false;
  return FailsWatched(call, mine);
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
