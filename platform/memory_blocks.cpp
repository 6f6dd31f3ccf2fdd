// Relocatable memory blocks, deliberately strict so that faults show up in
// tests: a handle is the address of a master pointer that lives as long as
// the block; in the sanitizer build every unlocked resize moves the data and
// fresh bytes hold a pattern rather than zeros; a locked block that would have
// to grow is refused; an unknown handle or a double dispose aborts with a
// message. Not thread-safe, like the host runtime: the host calls from one
// thread.
#include "platform/memory_blocks.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Outside the sanitizer build the block disposed last is kept, struct and
// data, when its data are at most kSpareBytes, and serves the next NewHandle
// that it holds without being much larger: a method makes and disposes about
// one block per call, and this spares it two allocations and two releases,
// and a large one the page faults of fresh memory. Its handle stays in the
// set of handles, marked disposed, so that the next block made from it costs
// no change to the set; a stale handle is still caught until then. The sanitizer
// build releases everything at once, so that a use after DisposeHandle is
// caught by the sanitizer too.
constexpr bool kKeepsASpare = !kResizesAlwaysMove;
constexpr Size kSpareBytes = 8 * 1024 * 1024;
// How much larger than the request the spare may be: twice, plus this.
constexpr Size kSpareSlack = 64 * 1024;


// While logging, the log keeps the first requests since the last
// ClearRequests, up to this many, so that a long fuzzing run that never
// clears it does not grow without bound. Tests clear it long before.
constexpr size_t kMaxLoggedRequests = size_t{1} << 20;

struct Block {
  Ptr master = nullptr;   // must stay first: a Handle is &master
  Size size = 0;          // bytes the caller may use
  Size allocated = 0;     // bytes of the allocation behind `master`
  bool locked = false;
  bool disposed = false;  // the spare: a handle that no caller may use
};

// Whether the spare block can serve a request for `size` bytes.
bool SpareServes(const Block* spare, Size size) {
  return spare && spare->allocated >= size &&
         static_cast<int64_t>(spare->allocated) - size <= int64_t{size} + kSpareSlack;
}

// One failure switch per memory_blocks::Operation.
constexpr size_t kOperationCount = 2;
static_assert(static_cast<size_t>(memory_blocks::Operation::SetHandleSize) == kOperationCount - 1);

struct State {
  // The handles of the live blocks and of the spare; a handle is the
  // address of its Block.
  HandleSet live;
  // The block disposed last, kept for the next NewHandle (see kKeepsASpare);
  // not live, though its handle is in `live`.
  Block* spare = nullptr;
  bool logging = false;
  std::vector<memory_blocks::Request> requests;
  std::array<FaultSwitch, kOperationCount> failures{};
};

FaultSwitch& FailureOf(State& s, memory_blocks::Operation operation) {
  return s.failures[static_cast<size_t>(operation)];
}

// Made at the first call and never destroyed: blocks may be disposed by
// other libraries' static destructors after this one's would have run. A
// plain pointer rather than a guarded static, since every operation asks for
// it and the library is used from one thread.
State* gState = nullptr;

inline State& TheState() {
  if (__builtin_expect(gState == nullptr, 0)) gState = new State;
  return *gState;
}

[[noreturn]] void Fatal(const char* operation, Handle h, const char* why) {
  std::fprintf(stderr, "memory blocks: %s(%p): %s\n", operation, static_cast<void*>(h), why);
  std::fflush(stderr);
  std::abort();
}

static_assert(offsetof(Block, master) == 0, "a Handle is the address of its Block");

Block& BlockOf(Handle h) { return *reinterpret_cast<Block*>(h); }

// The block behind a handle; aborts for null or a handle that is not live.
// Only a handle found among the live ones is read through.
// Inlined: every operation on a block asks it first.
inline __attribute__((always_inline)) Block& Lookup(State& s, const char* operation, Handle h) {
  if (__builtin_expect(!h, 0)) Fatal(operation, h, "null handle");
  if (__builtin_expect(!s.live.contains(h) || BlockOf(h).disposed, 0)) {
    Fatal(operation, h, "not a live block (already disposed, or never made by NewHandle)");
  }
  return BlockOf(h);
}

__attribute__((noinline)) void Record(State& s, memory_blocks::Request::Kind kind, Handle h, Size size,
                                      bool granted) {
  if (s.requests.size() >= kMaxLoggedRequests) return;
  // A log that cannot grow drops the request rather than the call.
  try {
    s.requests.push_back({kind, h, size, granted});
  } catch (const std::bad_alloc&) {
  }
}

inline void Log(State& s, memory_blocks::Request::Kind kind, Handle h, Size size, bool granted) {
  if (__builtin_expect(s.logging, 0)) Record(s, kind, h, size, granted);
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

// NewHandle but for the spare that serves the request: a new allocation,
// or a refusal (`refused`: the failure switch fired, or a negative size).
[[gnu::noinline]] Handle NewHandleAllocated(State& s, Size size, bool refused) {
  using Kind = memory_blocks::Request::Kind;
  if (refused || size < 0) {
    Log(s, Kind::New, nullptr, size, false);
    return nullptr;
  }
  Block* b = nullptr;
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
  if (!b || !s.live.insert(&b->master)) {
    if (b) Free(*b);
    delete b;
    Log(s, Kind::New, nullptr, size, false);
    return nullptr;
  }
  Handle h = &b->master;
  b->size = size;
  b->locked = false;
  Poison(b->master, b->size, b->allocated);
  Log(s, Kind::New, h, size, true);
  return h;
}

// DisposeHandle of a block that does not simply become the spare.
[[gnu::noinline]] void DisposeHandleReleasing(State& s, Handle h, Block& b) {
  if (kKeepsASpare && b.allocated <= kSpareBytes) {
    // The spare it replaces goes.
    s.live.erase(&s.spare->master);
    Free(*s.spare);
    delete s.spare;
    b.disposed = true;
    s.spare = &b;
  } else {
    s.live.erase(h);
    Free(b);
    delete &b;   // the master pointer goes too: a stale handle is caught as well
  }
  Log(s, memory_blocks::Request::Kind::Dispose, h, 0, true);
}

}  // namespace

extern "C" {

Handle NewHandle(Size size) {
  State& s = TheState();
  const bool refused = FailureOf(s, memory_blocks::Operation::NewHandle).Fires();
  Block* b = s.spare;
  // Most calls: the block disposed last serves, its allocation staying as
  // large as it is; only `size` bytes are the caller's.
  if (__builtin_expect(!refused && size >= 0 && SpareServes(b, size), 1)) {
    s.spare = nullptr;
    b->disposed = false;
    MarkFresh(b->master, 0, size);
    b->size = size;
    b->locked = false;
    Poison(b->master, b->size, b->allocated);
    Log(s, memory_blocks::Request::Kind::New, &b->master, size, true);
    return &b->master;
  }
  return NewHandleAllocated(s, size, refused);
}

void SetHandleSize(Handle h, Size size) {
  State& s = TheState();
  using Kind = memory_blocks::Request::Kind;
  Block& b = Lookup(s, "SetHandleSize", h);
  if (FailureOf(s, memory_blocks::Operation::SetHandleSize).Fires() || size < 0) {
    Log(s, Kind::Resize, h, size, false);
    return;
  }
  if (b.locked) {
    // A locked block cannot move, so it can only keep or give up room.
    if (size > b.size) {
      Log(s, Kind::Resize, h, size, false);
      return;
    }
    Poison(b.master, size, b.size);
    b.size = size;
    Log(s, Kind::Resize, h, size, true);
    return;
  }
  if (!kResizesAlwaysMove) {
    // Outside the sanitizer build the data move only when the allocator
    // moves them, so that growing a large block step by step stays cheap.
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    Ptr data = static_cast<Ptr>(std::realloc(b.master, bytes));
    if (!data) {
      Log(s, Kind::Resize, h, size, false);
      return;
    }
    MarkFresh(data, b.size, size);
    b.master = data;
    b.size = size;
    b.allocated = static_cast<Size>(bytes);
    Log(s, Kind::Resize, h, size, true);
    return;
  }
  Ptr data = Allocate(size);
  if (!data) {
    Log(s, Kind::Resize, h, size, false);
    return;
  }
  std::memcpy(data, b.master, static_cast<size_t>(size < b.size ? size : b.size));
  Free(b);
  b.master = data;
  b.size = size;
  b.allocated = size > 0 ? size : 1;
  Poison(b.master, b.size, b.allocated);
  Log(s, Kind::Resize, h, size, true);
}

Size GetHandleSize(Handle h) {
  State& s = TheState();
  return Lookup(s, "GetHandleSize", h).size;
}

void HLock(Handle h) {
  State& s = TheState();
  Lookup(s, "HLock", h).locked = true;
}

void HUnlock(Handle h) {
  State& s = TheState();
  Lookup(s, "HUnlock", h).locked = false;
}

void DisposeHandle(Handle h) {
  if (!h) return;
  State& s = TheState();
  Block& b = Lookup(s, "DisposeHandle", h);
  // Most calls: the block becomes the spare, and no spare was kept.
  if (__builtin_expect(kKeepsASpare && b.allocated <= kSpareBytes && !s.spare, 1)) {
    b.disposed = true;
    s.spare = &b;
    Log(s, memory_blocks::Request::Kind::Dispose, h, 0, true);
    return;
  }
  DisposeHandleReleasing(s, h, b);
}

}  // extern "C"

namespace memory_blocks {

void Fail(Operation operation, FaultPlan plan) { FailureOf(TheState(), operation).Arm(plan); }

int64_t Calls(Operation operation) { return FailureOf(TheState(), operation).calls(); }

void ClearFailures() {
  for (FaultSwitch& failure : TheState().failures) failure.Reset();
}

bool ResizesAlwaysMove() { return kResizesAlwaysMove; }

int64_t LiveBlocks() {
  State& s = TheState();
  return static_cast<int64_t>(s.live.size()) - (s.spare ? 1 : 0);
}

bool FillsFreshBytes() { return kFillsFreshBytes; }

void LogRequests(bool on) {
  State& s = TheState();
  s.logging = on;
  if (!on) std::vector<Request>().swap(s.requests);
}

std::vector<Request> Requests() {
  State& s = TheState();
  return s.requests;
}

void ClearRequests() {
  State& s = TheState();
  // Gives the memory back too: a long log is not kept for the next one.
  std::vector<Request>().swap(s.requests);
}

}  // namespace memory_blocks
