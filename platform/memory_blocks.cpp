// Relocatable memory blocks, deliberately strict so that faults show up in
// tests: a handle is the address of a master pointer that lives as long as
// the block; in the sanitizer build every unlocked resize moves the data and
// fresh bytes hold a pattern rather than zeros; a locked block that would have
// to grow is refused; an unknown handle or a double dispose aborts with a
// message. Safe from several threads: each thread keeps the blocks it makes
// in a shard of its own (handle_set.h), and a block made on one thread may be
// used and disposed on another.
#include "platform/memory_blocks.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/handle_set.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZQT_BLOCKS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZQT_BLOCKS_ASAN 1
#endif
#endif

#if defined(ZQT_BLOCKS_ASAN)
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace {

// In the sanitizer build every resize of an unlocked block moves its data, so
// that a data address kept across a resize is caught, and every byte that a
// block gains (all of a new one, the part a resize adds) is set to
// kFreshByte, so that reading a byte before writing it changes what a test
// sees. Elsewhere such bytes are left as the allocator gives them, as the
// Memory Manager's NewHandle leaves them.
#if defined(ZQT_BLOCKS_ASAN)
constexpr bool kResizesAlwaysMove = true;
constexpr bool kFillsFreshBytes = true;
#else
constexpr bool kResizesAlwaysMove = false;
constexpr bool kFillsFreshBytes = false;
#endif

// Outside the sanitizer build the block that a thread disposed last is kept,
// struct and data, when its data are at most kSpareBytes, and serves the next
// NewHandle on that thread that it holds without being much larger: a method
// makes and disposes about one block per call, and this spares it two
// allocations and two releases, and a large one the page faults of fresh
// memory. Its handle stays in the thread's set of handles, marked disposed,
// so that the next block made from it costs no change to the set; a stale
// handle is still caught until then. The sanitizer build releases everything
// at once, so that a use after DisposeHandle is caught by the sanitizer too.
constexpr bool kKeepsASpare = !kResizesAlwaysMove;
constexpr Size kSpareBytes = 8 * 1024 * 1024;
// How much larger than the request the spare may be: twice, plus this.
constexpr Size kSpareSlack = 64 * 1024;

// While logging, the log keeps the first requests since the last
// ClearRequests, up to this many, so that a long fuzzing run that never
// clears it does not grow without bound. Tests clear it long before.
constexpr size_t kMaxLoggedRequests = size_t{1} << 20;

struct Block {
  Ptr master = nullptr;  // must stay first: a Handle is &master
  Size size = 0;         // bytes the caller may use
  Size allocated = 0;    // bytes of the allocation behind `master`
  bool locked = false;
  // A handle that no caller may use: its thread's spare, or a block disposed
  // on another thread that its own thread has yet to free. Lookups on any
  // thread read it.
  std::atomic<bool> disposed{false};
  // The next of the blocks handed back to their thread (Shard::handedBack);
  // under the lock.
  Block* handedBack = nullptr;
};

// Whether the spare block can serve a request for `size` bytes.
bool SpareServes(const Block* spare, Size size) {
  return spare && spare->allocated >= size &&
         static_cast<int64_t>(spare->allocated) - size <= int64_t{size} + kSpareSlack;
}

// One failure switch per memory_blocks::Operation.
constexpr size_t kOperationCount = 2;
static_assert(static_cast<size_t>(memory_blocks::Operation::kSetHandleSize) == kOperationCount - 1);

// What one thread has: the blocks made on it, written by it alone (ThreadShards
// in handle_set.h), so that a thread that makes, uses and disposes its own
// blocks takes no lock and makes no atomic read-modify-write.
struct Shard : ShardState {
  explicit Shard(std::mutex* lock) : live(lock) {}

  // The handles of the blocks made on this thread and of its spare; a handle
  // is the address of its Block.
  HandleSet live;
  // The block this thread disposed last, kept for its next NewHandle (see
  // kKeepsASpare); not live, though its handle is in `live`. Atomic only so
  // that other threads may read whether there is one.
  std::atomic<Block*> spare{nullptr};
  // The thread's balance (blocks made on it less blocks disposed on it,
  // wherever they were made) is the live handles in its set plus `adjust`,
  // which counts what crossed threads: -1 for each block this thread
  // disposed that another's set holds, +1 for each such block erased from
  // this set.
  ThreadCount adjust;
  std::array<ThreadCount, kOperationCount> calls;

  int64_t Balance() const {
    return static_cast<int64_t>(live.size()) - (spare.load(std::memory_order_relaxed) ? 1 : 0) +
           static_cast<int64_t>(adjust.value());
  }
  // Blocks made here and disposed on another thread, whose data are gone:
  // only this thread may erase them from `live`, and does so on its next
  // NewHandle. The list is under the lock; the flag says that it is not
  // empty, with a plain load.
  Block* handedBack = nullptr;
  std::atomic<bool> anyHandedBack{false};

  // Erases and frees the blocks handed back; the caller holds the lock.
  void FreeHandedBackLocked() {
    for (Block* b = handedBack; b;) {
      Block* next = b->handedBack;
      live.erase(&b->master);
      adjust.Add(1);
      delete b;
      b = next;
    }
    handedBack = nullptr;
    anyHandedBack.store(false, std::memory_order_relaxed);
  }

  // When the thread ends: its spare is freed and what was handed back too;
  // the blocks still alive stay in the set for the thread that takes the
  // shard over, and other threads find them there meanwhile.
  void Leave(std::mutex& lock);
};

struct State {
  ThreadShards<Shard> shards;
  std::mutex logLock;
  std::vector<memory_blocks::Request> requests;  // under logLock
  // The sum of every shard's calls at the last ClearFailures; under the
  // shards' lock.
  std::array<uint64_t, kOperationCount> callsAtClear{};
};

// The failure switches, by memory_blocks::Operation: constant data at
// start-up, outside the state (so asked without loading it).
FaultSwitch gFailures[kOperationCount];

FaultSwitch& FailureOf(memory_blocks::Operation operation) { return gFailures[static_cast<size_t>(operation)]; }

// Whether the request log is on; outside the state, like the switches.
std::atomic<bool> gLogging{false};
// Whether a test has used the failure controls (Fail or ClearFailures) in
// this process: until then no request is counted or asked whether it fails,
// which costs a request one load.
std::atomic<bool> gWatched{false};

// Counts a request of `operation` on the thread of `mine` and asks its
// switch; false until a test has used the controls.
inline bool Refused(Shard* mine, memory_blocks::Operation operation) {
  if (__builtin_expect(!gWatched.load(std::memory_order_relaxed), 1)) return false;
  if (mine) mine->calls[static_cast<size_t>(operation)].Add();
  return FailureOf(operation).Fires();
}

// Made at the first call and never destroyed: blocks may be disposed by
// other libraries' static destructors after this one's would have run. An
// atomic pointer rather than a guarded static, since every operation asks for
// it (an acquire load is a plain load on the usual processors).
std::atomic<State*> gState{nullptr};

[[gnu::cold, gnu::noinline]] State& MakeState() {
  // Made once, also when two threads ask first together.
  static State& state = *new State;
  gState.store(&state, std::memory_order_release);
  return state;
}

inline State& TheState() {
  if (State* state = gState.load(std::memory_order_acquire)) return *state;
  return MakeState();
}

// The calling thread's shard; null only when memory for one is short. After
// the thread's first call, one thread-local load.
[[gnu::cold, gnu::noinline]] Shard* ClaimShard() { return TheState().shards.Mine(); }
inline Shard* Mine() {
  Shard* mine = ThreadShards<Shard>::Current();
  return __builtin_expect(mine != nullptr, 1) ? mine : ClaimShard();
}

[[noreturn]] void Fatal(const char* operation, Handle h, const char* why) {
  std::fprintf(stderr, "memory blocks: %s(%p): %s\n", operation, static_cast<void*>(h), why);
  std::fflush(stderr);
  std::abort();
}

static_assert(offsetof(Block, master) == 0, "a Handle is the address of its Block");

Block& BlockOf(Handle h) { return *reinterpret_cast<Block*>(h); }

constexpr const char* kNotLive = "not a live block (already disposed, or never made by NewHandle)";

// Whether `h` is a live block of the thread's own.
inline bool IsOwnLive(Shard* mine, Handle h) {
  return mine && mine->live.contains(h) && !BlockOf(h).disposed.load(std::memory_order_relaxed);
}

// The shard that holds `h` as a live block, looked for in every shard; null
// when none does. The caller holds the lock.
Shard* HolderLocked(State& s, Handle h) {
  Shard* holder = nullptr;
  s.shards.ForEachLocked([&](Shard& shard) {
    if (!holder && shard.live.containsFromAnotherThread(h)) holder = &shard;
  });
  if (holder && BlockOf(h).disposed.load(std::memory_order_relaxed)) return nullptr;
  return holder;
}

// A block made on another thread (or on none that is still alive); aborts
// for null or a handle that is not live.
[[gnu::cold, gnu::noinline]] Block& LookupElsewhere(const char* operation, Handle h) {
  if (!h) Fatal(operation, h, "null handle");
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.shards.lock());
  if (!HolderLocked(s, h)) Fatal(operation, h, kNotLive);
  return BlockOf(h);
}

// The block behind a handle; aborts for null or a handle that is not live.
// Only a handle found among the live ones is read through.
// Inlined: every operation on a block asks it first.
inline __attribute__((always_inline)) Block& Lookup(Shard* mine, const char* operation, Handle h) {
  if (__builtin_expect(!h, 0)) Fatal(operation, h, "null handle");
  if (__builtin_expect(IsOwnLive(mine, h), 1)) return BlockOf(h);
  return LookupElsewhere(operation, h);
}

__attribute__((noinline)) void Record(memory_blocks::Request::Kind kind, Handle h, Size size, bool granted) {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.logLock);
  if (!gLogging.load(std::memory_order_relaxed) || s.requests.size() >= kMaxLoggedRequests) return;
  // A log that cannot grow drops the request rather than the call.
  try {
    s.requests.push_back({kind, h, size, granted});
  } catch (const std::bad_alloc&) {
  }
}

inline void Log(memory_blocks::Request::Kind kind, Handle h, Size size, bool granted) {
  if (__builtin_expect(gLogging.load(std::memory_order_relaxed), 0)) Record(kind, h, size, granted);
}

// Bytes [from, to) that a block has just gained.
void MarkFresh(Ptr p, Size from, Size to) {
  if (kFillsFreshBytes && to > from) {
    std::memset(p + from, memory_blocks::kFreshByte, static_cast<size_t>(to - from));
  }
}

// An allocation of `size` bytes, not zero-filled; a zero-byte block still
// gets a distinct address. Null when memory is short.
Ptr Allocate(Size size) {
  Ptr p = static_cast<Ptr>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (p) MarkFresh(p, 0, size);
  return p;
}

// Bytes of an allocation beyond its block's size (the spare byte of an empty
// block, the tail that a locked block gives up by shrinking in place) are
// poisoned, so that AddressSanitizer also catches writes just past a block.
void Poison(Ptr p, Size from, Size to) {
#if defined(ZQT_BLOCKS_ASAN)
  if (to > from) __asan_poison_memory_region(p + from, static_cast<size_t>(to - from));
#else
  (void)p, (void)from, (void)to;
#endif
}

void Free(Block& b) {
#if defined(ZQT_BLOCKS_ASAN)
  if (b.master) __asan_unpoison_memory_region(b.master, static_cast<size_t>(b.allocated));
#endif
  std::free(b.master);
  b.master = nullptr;
}

void Shard::Leave(std::mutex& lock) {
  if (Block* b = spare.load(std::memory_order_relaxed)) {
    live.erase(&b->master);
    spare.store(nullptr, std::memory_order_relaxed);
    Free(*b);
    delete b;
  }
  std::lock_guard<std::mutex> hold(lock);
  FreeHandedBackLocked();
  orphaned = true;
}

// Takes back the blocks that other threads disposed.
[[gnu::cold, gnu::noinline]] void FreeHandedBack(Shard& mine) {
  std::lock_guard<std::mutex> hold(TheState().shards.lock());
  mine.FreeHandedBackLocked();
}

// DisposeHandle of a block made on another thread: its data go at once; its
// struct, whose address that thread's set holds, goes when that thread
// erases it, or now when no thread owns the shard.
[[gnu::cold, gnu::noinline]] void DisposeElsewhere(Shard* mine, Handle h) {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.shards.lock());
  Shard* holder = HolderLocked(s, h);
  if (!holder) Fatal("DisposeHandle", h, kNotLive);
  Block& b = BlockOf(h);
  b.disposed.store(true, std::memory_order_relaxed);
  Free(b);
  if (holder->orphaned || holder == mine) {
    holder->live.erase(h);
    holder->adjust.Add(1);
    delete &b;
  } else {
    b.handedBack = holder->handedBack;
    holder->handedBack = &b;
    holder->anyHandedBack.store(true, std::memory_order_relaxed);
  }
  if (mine) mine->adjust.Add(-1);
}

// The sum over every shard of `count(shard)`.
template <typename F>
uint64_t SumOverShards(State& s, F count) {
  uint64_t sum = 0;
  s.shards.ForEachLocked([&](Shard& shard) { sum += count(shard); });
  return sum;
}

// NewHandle but for the spare that serves the request: a new allocation,
// or a refusal (`refused`: the failure switch fired).
[[gnu::noinline]] Handle NewHandleAllocated(Shard* mine, Size size, bool refused) {
  using Kind = memory_blocks::Request::Kind;
  if (__builtin_expect(mine->anyHandedBack.load(std::memory_order_relaxed), 0)) FreeHandedBack(*mine);
  if (refused || size < 0) {
    Log(Kind::kNew, nullptr, size, false);
    return nullptr;
  }
  Block* b = mine->spare.load(std::memory_order_relaxed);
  if (SpareServes(b, size)) {
    mine->spare.store(nullptr, std::memory_order_relaxed);
    b->disposed.store(false, std::memory_order_relaxed);
    MarkFresh(b->master, 0, size);
  } else {
    b = nullptr;
    Ptr data = Allocate(size);
    if (data) {
      b = new (std::nothrow) Block;
      if (b) {
        b->master = data;
        b->allocated = size > 0 ? size : 1;
      } else {
        std::free(data);
      }
    }
    if (!b || !mine->live.insert(&b->master)) {
      if (b) Free(*b);
      delete b;
      Log(Kind::kNew, nullptr, size, false);
      return nullptr;
    }
  }
  Handle h = &b->master;
  b->size = size;
  b->locked = false;
  Poison(b->master, b->size, b->allocated);
  Log(Kind::kNew, h, size, true);
  return h;
}

// NewHandle on a thread's first call of the blocks (its shard claimed first)
// or while a test watches the requests.
[[gnu::noinline]] Handle NewHandleGenerally(Size size) {
  Shard* mine = Mine();
  if (!mine) {
    Log(memory_blocks::Request::Kind::kNew, nullptr, size, false);
    return nullptr;
  }
  return NewHandleAllocated(mine, size, Refused(mine, memory_blocks::Operation::kNewHandle));
}

// DisposeHandle of a block that does not simply become the spare.
[[gnu::noinline]] void DisposeHandleReleasing(Shard* mine, Handle h) {
  if (__builtin_expect(!IsOwnLive(mine, h), 0)) {
    DisposeElsewhere(mine, h);
    Log(memory_blocks::Request::Kind::kDispose, h, 0, true);
    return;
  }
  Block& b = BlockOf(h);
  if (kKeepsASpare && b.allocated <= kSpareBytes) {
    if (Block* previous = mine->spare.load(std::memory_order_relaxed)) {
      mine->live.erase(&previous->master);
      Free(*previous);
      delete previous;
    }
    b.disposed.store(true, std::memory_order_relaxed);
    mine->spare.store(&b, std::memory_order_relaxed);
  } else {
    mine->live.erase(h);
    Free(b);
    delete &b;  // the master pointer goes too: a stale handle is caught as well
  }
  Log(memory_blocks::Request::Kind::kDispose, h, 0, true);
}

}  // namespace

extern "C" {

Handle NewHandle(Size size) {
  Shard* mine = ThreadShards<Shard>::Current();
  if (__builtin_expect(!mine || gWatched.load(std::memory_order_relaxed), 0)) return NewHandleGenerally(size);
  Block* b = mine->spare.load(std::memory_order_relaxed);
  // Most calls: the block this thread disposed last serves, its allocation
  // staying as large as it is; only `size` bytes are the caller's.
  if (__builtin_expect(size >= 0 && SpareServes(b, size), 1)) {
    mine->spare.store(nullptr, std::memory_order_relaxed);
    b->disposed.store(false, std::memory_order_relaxed);
    MarkFresh(b->master, 0, size);
    b->size = size;
    b->locked = false;
    Poison(b->master, b->size, b->allocated);
    Log(memory_blocks::Request::Kind::kNew, &b->master, size, true);
    return &b->master;
  }
  return NewHandleAllocated(mine, size, /*refused=*/false);
}

void SetHandleSize(Handle h, Size size) {
  Shard* mine = Mine();
  using Kind = memory_blocks::Request::Kind;
  Block& b = Lookup(mine, "SetHandleSize", h);
  if (Refused(mine, memory_blocks::Operation::kSetHandleSize) || size < 0) {
    Log(Kind::kResize, h, size, false);
    return;
  }
  if (b.locked) {
    // A locked block cannot move, so it can only keep or give up room.
    if (size > b.size) {
      Log(Kind::kResize, h, size, false);
      return;
    }
    Poison(b.master, size, b.size);
    b.size = size;
    Log(Kind::kResize, h, size, true);
    return;
  }
  if (!kResizesAlwaysMove) {
    // Outside the sanitizer build the data move only when the allocator
    // moves them, so that growing a large block step by step stays cheap.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    Ptr data = static_cast<Ptr>(std::realloc(b.master, bytes));
    if (!data) {
      Log(Kind::kResize, h, size, false);
      return;
    }
    MarkFresh(data, b.size, size);
    b.master = data;
    b.size = size;
    b.allocated = static_cast<Size>(bytes);
    Log(Kind::kResize, h, size, true);
    return;
  }
  Ptr data = Allocate(size);
  if (!data) {
    Log(Kind::kResize, h, size, false);
    return;
  }
  std::memcpy(data, b.master, static_cast<size_t>(size < b.size ? size : b.size));
  Free(b);
  b.master = data;
  b.size = size;
  b.allocated = size > 0 ? size : 1;
  Poison(b.master, b.size, b.allocated);
  Log(Kind::kResize, h, size, true);
}

// A block of the calling thread's own is asked of its set alone, with no call
// on the way and so no frame; any other goes the long way.
Size GetHandleSize(Handle h) {
  if (__builtin_expect(IsOwnLive(ThreadShards<Shard>::Current(), h), 1)) return BlockOf(h).size;
  return LookupElsewhere("GetHandleSize", h).size;
}

void HLock(Handle h) {
  if (__builtin_expect(IsOwnLive(ThreadShards<Shard>::Current(), h), 1)) {
    BlockOf(h).locked = true;
    return;
  }
  LookupElsewhere("HLock", h).locked = true;
}

void HUnlock(Handle h) {
  if (__builtin_expect(IsOwnLive(ThreadShards<Shard>::Current(), h), 1)) {
    BlockOf(h).locked = false;
    return;
  }
  LookupElsewhere("HUnlock", h).locked = false;
}

void DisposeHandle(Handle h) {
  if (!h) return;
  Shard* mine = ThreadShards<Shard>::Current();
  // Most calls: a block of this thread's own becomes its spare, where none
  // was kept.
  if (__builtin_expect(IsOwnLive(mine, h), 1)) {
    Block& b = BlockOf(h);
    if (__builtin_expect(kKeepsASpare && b.allocated <= kSpareBytes && !mine->spare.load(std::memory_order_relaxed),
                         1)) {
      b.disposed.store(true, std::memory_order_relaxed);
      mine->spare.store(&b, std::memory_order_relaxed);
      Log(memory_blocks::Request::Kind::kDispose, h, 0, true);
      return;
    }
  }
  DisposeHandleReleasing(mine ? mine : Mine(), h);
}

}  // extern "C"

namespace memory_blocks {

void Fail(Operation operation, FaultPlan plan) {
  gWatched.store(true, std::memory_order_relaxed);
  FailureOf(operation).Arm(plan);
}

int64_t Calls(Operation operation) {
  State& s = TheState();
  const size_t i = static_cast<size_t>(operation);
  std::lock_guard<std::mutex> hold(s.shards.lock());
  return static_cast<int64_t>(SumOverShards(s, [i](Shard& shard) { return shard.calls[i].value(); }) -
                              s.callsAtClear[i]);
}

void ClearFailures() {
  gWatched.store(true, std::memory_order_relaxed);
  State& s = TheState();
  for (FaultSwitch& failure : gFailures) failure.Disarm();
  std::lock_guard<std::mutex> hold(s.shards.lock());
  for (size_t i = 0; i < kOperationCount; ++i) {
    s.callsAtClear[i] = SumOverShards(s, [i](Shard& shard) { return shard.calls[i].value(); });
  }
}

bool ResizesAlwaysMove() { return kResizesAlwaysMove; }

int64_t LiveBlocks() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.shards.lock());
  return static_cast<int64_t>(SumOverShards(s, [](Shard& shard) { return shard.Balance(); }));
}

int64_t ThreadBalance() {
  Shard* mine = Mine();
  return mine ? mine->Balance() : 0;
}

bool FillsFreshBytes() { return kFillsFreshBytes; }

void LogRequests(bool on) {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.logLock);
  gLogging.store(on, std::memory_order_relaxed);
  if (!on) std::vector<Request>().swap(s.requests);
}

std::vector<Request> Requests() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.logLock);
  return s.requests;
}

void ClearRequests() {
  State& s = TheState();
  std::lock_guard<std::mutex> hold(s.logLock);
  // Gives the memory back too: a long log is not kept for the next one.
  std::vector<Request>().swap(s.requests);
}

}  // namespace memory_blocks
