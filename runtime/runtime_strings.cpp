// Host strings and string-data copies: the string primitives, the entry
// points that build, tag, convert, lock, unlock and copy strings, and the
// functions with which host programs make and read them.
#include "runtime/runtime_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"

namespace runtime {
namespace internal {

// DisposeStringData of a copy that is not the calling thread's own live one.
[[gnu::cold, gnu::noinline]] void DisposeDataElsewhere(void* data, size_t length, Shard* mine);

}  // namespace internal

namespace {

using conversions::Malformed;
using internal::RequireLiveString;
using internal::S;
using internal::Stop;

// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;
// A copy's block: its bytes and zero bytes, but never fewer than
// internal::kMinDataBlock bytes in all.
constexpr size_t kStringDataTrailer = internal::kMinDataBlock > kStringDataTerminator
                                          ? internal::kMinDataBlock
                                          : kStringDataTerminator;
// A string's block starts with its struct and the runtime's fields, its
// bytes right after (StringBlock); a string-data copy's with its bytes.
constexpr size_t kStringHeader = sizeof(internal::StringBlock);
// The longest text that a string or a string-data copy can hold.
constexpr uint64_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

std::span<const uint8_t> Span(REALstring s) {
  return {s->bytes, static_cast<size_t>(s->byteLength)};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsSmallBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepsSmallBlocks = false;
#else
constexpr bool kKeepsSmallBlocks = true;
#endif
#else
constexpr bool kKeepsSmallBlocks = true;
#endif

// A string or string-data copy of at most kSmallBlock bytes in all (struct
// and zero bytes included) takes a block of exactly that many, and a block
// given back is kept by the thread that gives it back, up to
// kKeptSmallBlocks of them, for its next one: a method call makes and
// releases a few, and one from the thread's list costs a fraction of the C
// library's allocation. Larger ones are the C library's, of the size asked.
// The size that a block is given back with decides whether it is kept, and a
// wrong one is harmless either way: every block that AllocateBlock hands out
// for kSmallBlock bytes or fewer has at least that many, and so has every
// larger one. The sanitizer build keeps none and asks for exact sizes, so
// that an overrun or a use after release is caught.
constexpr size_t kSmallBlock = 128;
constexpr size_t kKeptSmallBlocks = 256;

[[gnu::always_inline]] inline void* AllocateBlockInline(size_t bytes) {
  if (!kKeepsSmallBlocks || bytes > kSmallBlock) return std::malloc(bytes);
  internal::Shard* mine = internal::Mine();
  void* block = __builtin_expect(mine != nullptr, 1) ? mine->keptBlocks : nullptr;
  if (!block) return std::malloc(kSmallBlock);
  std::memcpy(&mine->keptBlocks, block, sizeof(void*));
  --mine->keptBlockCount;
  return block;
}

void* AllocateBlock(size_t bytes) { return AllocateBlockInline(bytes); }

[[gnu::always_inline]] inline void ReleaseBlockInline(void* block, size_t bytes) {
  if (!block) return;
  if (kKeepsSmallBlocks && bytes <= kSmallBlock) {
    // Never the first call of a thread, which would claim a shard under the
    // lock that a caller of this may hold.
    internal::Shard* mine = ThreadShards<internal::Shard>::Current();
    if (mine && mine->keptBlockCount < kKeptSmallBlocks) {
      std::memcpy(block, &mine->keptBlocks, sizeof(void*));
      mine->keptBlocks = block;
      ++mine->keptBlockCount;
      return;
    }
  }
  std::free(block);
}

void ReleaseBlock(void* block, size_t bytes) { ReleaseBlockInline(block, bytes); }

// Only blocks that are not small are cut in place: a small one must keep the
// full size of the blocks it may be kept among.
void* ShrinkBlock(void* block, size_t from, size_t to) {
  if (from <= kSmallBlock || to <= kSmallBlock) return nullptr;
  return std::realloc(block, to);
}

constexpr conversions::BlockMemory kTextMemory = {&AllocateBlock, &ReleaseBlock, &ShrinkBlock};

// The size in all of the block of a string with `length` bytes, as it is
// given back.
size_t StringBlockSize(size_t length) { return kStringHeader + length + kStringTerminator; }
size_t DataBlockSize(size_t length) { return length + kStringDataTrailer; }

// The string whose struct heads `block` (kStringHeader bytes, then `length`
// bytes and the terminator), counted alive on this thread; null, with the
// block given back, when the thread's set cannot grow.
[[gnu::always_inline]] inline REALstring AdoptString(internal::Shard* mine, uint8_t* block, size_t length,
                                                     uint32_t encoding) {
  auto* b = reinterpret_cast<internal::StringBlock*>(block);
  REALstring s = &b->s;
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(length);
  s->bytes = block + kStringHeader;
  b->shared = 0;
  b->handedBack = 0;
  if (mine && __builtin_expect(mine->anyHandedBack.load(std::memory_order_relaxed), 0)) {
    internal::TakeHandedBack(*mine);
  }
  if (!mine || !mine->strings.insert(s)) {
    ReleaseBlock(block, StringBlockSize(length));
    return nullptr;
  }
  return s;
}

// A borrowed string's block: the struct and the runtime's fields, then what
// gives its bytes back. Its bytes stand elsewhere, which is how a release
// tells it from an own one.
struct Borrow {
  void (*release)(void* context);
  void* context;
};
constexpr size_t kBorrowedBlock = kStringHeader + sizeof(Borrow);

bool IsBorrowed(REALstring s) { return s->bytes != reinterpret_cast<uint8_t*>(s) + kStringHeader; }

// Frees a dead string's block; a borrowed one calls its release, on the
// thread that frees it.
[[gnu::noinline]] void FreeBorrowed(REALstring s) {
  Borrow borrow;
  std::memcpy(&borrow, reinterpret_cast<uint8_t*>(s) + kStringHeader, sizeof borrow);
  std::free(s);
  if (borrow.release) borrow.release(borrow.context);
}

// The text converted into a new string made on the thread of `mine` (the
// caller's Mine()).
REALstring ConvertToString(internal::Shard* mine, std::span<const uint8_t> text, uint32_t from, uint32_t to,
                           Malformed mode) {
  conversions::NewBlock b = conversions::TranscodeIntoNewBlock(
      text, from, to, mode, kStringHeader, kStringTerminator, kMaxTextBytes, kTextMemory);
  if (!b.block) return nullptr;
  b.block[kStringHeader + b.length] = 0;
  return AdoptString(mine, b.block, b.length, to);
}

// Copies a string's bytes; texts of up to 32 bytes (most results of a
// call) by two overlapping fixed-size copies, without the call into the C
// library's memcpy.
inline void CopyText(uint8_t* to, std::span<const uint8_t> text) {
  const size_t n = text.size();
  const uint8_t* from = text.data();
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

namespace internal {
namespace {

// Why a string is handed back to its shard's thread (StringBlock::handedBack's
// low bits): to merge its counts, after another thread drove `shared` below
// zero; or to be freed, after another thread dropped its last reference.
constexpr uintptr_t kToMerge = 1;
constexpr uintptr_t kToFree = 2;
constexpr uintptr_t kReasonBits = 3;
static_assert(alignof(StringBlock) > kReasonBits);

// Frees a dead string of `holder`'s set (the thread's own, or an orphan's
// under the lock).
[[gnu::always_inline]] inline void FreeString(Shard& holder, REALstring s) {
  holder.strings.erase(s);
  if (__builtin_expect(IsBorrowed(s), 0)) return FreeBorrowed(s);
  ReleaseBlockInline(s, StringBlockSize(static_cast<size_t>(s->byteLength)));
}

// Frees a string that died on the thread of `counter` (when known) while
// `holder`'s set held it.
void FreeStringDeadElsewhere(Shard& holder, REALstring s, Shard* counter) {
  FreeString(holder, s);
  if (counter && counter != &holder) {
    holder.stringsAdjust.Add(1);
    counter->stringsAdjust.Add(-1);
  }
}

// The thread that owns `holder` (or, for an orphan, any thread under the
// lock) hands the string's own count over to `shared`; a string that this
// leaves without references is freed, and counted as dead on `counter`.
void Merge(Shard& holder, REALstring s, Shard* counter) {
  if (IsMerged(SharedOf(s).load(std::memory_order_acquire))) return;
  const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
  OwnCount(s).store(0, std::memory_order_relaxed);
  const int64_t shared = SharedOf(s).fetch_add(own + kMerged, std::memory_order_acq_rel) + own + kMerged;
  if (SharedCount(shared) < 0) Stop("REALUnlockString", "reference count below zero", s);
  if (SharedCount(shared) > 0) return;
  FreeStringDeadElsewhere(holder, s, counter);
}

// Settles one string handed back to `holder`; the caller holds the lock.
void SettleLocked(Shard& holder, REALstring s, uintptr_t reason, Shard* counter) {
  if (reason == kToFree) {
    // Counted where it died.
    FreeString(holder, s);
    holder.stringsAdjust.Add(1);
  } else {
    Merge(holder, s, counter);
  }
}

void FreeDataLocked(Shard& holder, void* data);

// Settles everything handed back to `mine`; the caller holds the lock.
void SettleHandedBackLocked(Shard& mine) {
  for (uintptr_t next = mine.handedBackStrings; next;) {
    auto* b = reinterpret_cast<StringBlock*>(next);
    next = b->handedBack & ~kReasonBits;
    const uintptr_t reason = b->handedBack & kReasonBits;
    b->handedBack = 0;
    SettleLocked(mine, &b->s, reason, &mine);
  }
  mine.handedBackStrings = 0;
  for (void* data = mine.handedBackData; data;) {
    void* next;
    std::memcpy(&next, data, sizeof next);
    FreeDataLocked(mine, data);
    data = next;
  }
  mine.handedBackData = nullptr;
  mine.anyHandedBack.store(false, std::memory_order_relaxed);
}

[[gnu::cold, gnu::noinline]] void SettleHandedBack(Shard& mine) {
  std::lock_guard<std::mutex> hold(S().shards.lock());
  SettleHandedBackLocked(mine);
}

// Whether a string found in a shard's set is alive: not one whose counts
// came to zero, waiting for its thread to free it.
bool AliveInItsSet(REALstring s) {
  const int64_t shared = SharedOf(s).load(std::memory_order_acquire);
  return !IsMerged(shared) || SharedCount(shared) > 0;
}

// The shard whose set holds `s` alive, or null; the caller holds the lock.
template <typename Set>
Shard* HolderLocked(const void* p, Set Shard::*set) {
  Shard* holder = nullptr;
  S().shards.ForEachLocked([&](Shard& shard) {
    if (!holder && (shard.*set).containsFromAnotherThread(p)) holder = &shard;
  });
  return holder;
}

Shard* StringHolderLocked(REALstring s) {
  Shard* holder = HolderLocked(s, &Shard::strings);
  return holder && AliveInItsSet(s) ? holder : nullptr;
}

// Hands `s` back to the thread of the shard that holds it, for `reason`; with
// no such thread, settles it here and counts it on `mine`.
[[gnu::cold, gnu::noinline]] void HandBack(REALstring s, uintptr_t reason, Shard* mine) {
  std::lock_guard<std::mutex> hold(S().shards.lock());
  // Held in a set even when dead: its thread has not freed it yet.
  Shard* holder = HolderLocked(s, &Shard::strings);
  if (!holder) return;
  if (holder->orphaned) return SettleLocked(*holder, s, reason, mine);
  StringBlock& b = BlockOf(s);
  if (b.handedBack & kReasonBits) {
    // Already in the list: a reason to free outranks one to merge.
    if (reason == kToFree) b.handedBack = (b.handedBack & ~kReasonBits) | kToFree;
    return;
  }
  b.handedBack = holder->handedBackStrings | reason;
  holder->handedBackStrings = reinterpret_cast<uintptr_t>(&b);
  holder->anyHandedBack.store(true, std::memory_order_relaxed);
}

// Drops a reference counted in `shared`: one taken on another thread, or
// any once the own count was handed over. `holderIsMine`: the string lives in
// the calling thread's own set.
void DropShared(REALstring s, const char* operation, bool holderIsMine) {
  Shard* mine = Mine();
  const int64_t shared = SharedOf(s).fetch_sub(1, std::memory_order_acq_rel) - 1;
  const int64_t count = SharedCount(shared);
  if (!IsMerged(shared)) {
    // The own thread's count still holds it; one that was handed over
    // drives this below zero, and the own thread must merge.
    if (count < 0) HandBack(s, kToMerge, mine);
    return;
  }
  if (count > 0) return;
  if (count < 0) Stop(operation, "reference count below zero", s);
  if (holderIsMine) return FreeString(*mine, s);
  if (mine) mine->stringsAdjust.Add(-1);
  HandBack(s, kToFree, mine);
}

}  // namespace

Shard* ClaimShard() { return S().shards.Mine(); }

Shard* LocateElsewhere(REALstring s, const char* operation) {
  bool alive = false;
  if (s) {
    std::lock_guard<std::mutex> hold(S().shards.lock());
    alive = StringHolderLocked(s) != nullptr;
  }
  // Stopped without the lock, since the stop hook may call the runtime.
  if (!alive) Stop(operation, "not a live host string", s);
  return nullptr;
}

bool IsLive(REALstring s) {
  if (!s) return false;
  Shard* mine = Mine();
  if (mine && mine->strings.contains(s) && AliveInItsSet(s)) return true;
  std::lock_guard<std::mutex> hold(S().shards.lock());
  return StringHolderLocked(s) != nullptr;
}

int32_t ReferencesOf(REALstring s) {
  return static_cast<int32_t>(OwnCount(s).load(std::memory_order_relaxed) +
                              SharedCount(SharedOf(s).load(std::memory_order_acquire)));
}

// Struct and bytes share one allocation, so the string is freed from its
// handle alone.
REALstring MakeString(Shard* mine, std::span<const uint8_t> bytes, uint32_t encoding) {
  if (bytes.size() > kMaxTextBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocateBlockInline(StringBlockSize(bytes.size())));
  if (!block) return nullptr;
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  return AdoptString(mine, block, bytes.size(), encoding);
}

namespace {

[[gnu::noinline]] void LockSlow(REALstring s, const char* operation) {
  if (Locate(s, operation)) {
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (own > 0) {
      if (own == std::numeric_limits<int32_t>::max()) Stop(operation, "reference count overflows", s);
      OwnCount(s).store(own + 1, std::memory_order_relaxed);
      return;
    }
    if (!IsMerged(SharedOf(s).load(std::memory_order_acquire))) {
      Stop(operation, "reference count below zero", s);
    }
  }
  if (ReferencesOf(s) == std::numeric_limits<int32_t>::max()) Stop(operation, "reference count overflows", s);
  SharedOf(s).fetch_add(1, std::memory_order_relaxed);
}

[[gnu::noinline]] void UnlockSlow(REALstring s, const char* operation) {
  Shard* home = Locate(s, operation);
  if (!home) return DropShared(s, operation, /*holderIsMine=*/false);
  Shard& mine = *home;
  const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
  if (own > 1) {
    OwnCount(s).store(own - 1, std::memory_order_relaxed);
    return;
  }
  if (own == 1) {
    if (SharedOf(s).load(std::memory_order_acquire) == 0) return FreeString(mine, s);
    OwnCount(s).store(0, std::memory_order_relaxed);
    return Merge(mine, s, &mine);
  }
  // The own count was handed over, or a caller wrote it.
  if (!IsMerged(SharedOf(s).load(std::memory_order_acquire))) {
    Stop(operation, "reference count below zero", s);
  }
  DropShared(s, operation, /*holderIsMine=*/true);
}

}  // namespace

void Lock(REALstring s, const char* operation) {
  if (!s) return;
  // A string of this thread's own, below the top count: one plain store.
  if (Shard* mine = OwnLive(s); __builtin_expect(mine != nullptr, 1)) {
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (__builtin_expect(own < std::numeric_limits<int32_t>::max(), 1)) {
      OwnCount(s).store(own + 1, std::memory_order_relaxed);
      return;
    }
  }
  LockSlow(s, operation);
}

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  // A string of this thread's own: one plain store, or, for its last
  // reference, the string freed. No other thread holds a reference unless
  // `shared` counts one: any thread that took one did so while holding
  // another, which this thread would still count.
  if (Shard* mine = OwnLive(s); __builtin_expect(mine != nullptr, 1)) {
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (own > 1) {
      OwnCount(s).store(own - 1, std::memory_order_relaxed);
      return;
    }
    if (__builtin_expect(SharedOf(s).load(std::memory_order_acquire) == 0, 1)) return FreeString(*mine, s);
  }
  UnlockSlow(s, operation);
}

namespace {

void FreeDataLocked(Shard& holder, void* data) {
  holder.stringData.erase(data);
  holder.dataAdjust.Add(1);
  std::free(data);   // its length is not known here: back to the C library
}

}  // namespace

void DisposeDataElsewhere(void* data, size_t length, Shard* mine) {
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(S().shards.lock());
    Shard* holder = HolderLocked(data, &Shard::stringData);
    // One already handed back is disposed of twice.
    bool waiting = false;
    if (holder) {
      for (void* d = holder->handedBackData; d && !waiting; std::memcpy(&d, d, sizeof d)) waiting = d == data;
    }
    if (holder && !waiting) {
      found = true;
      if (holder->orphaned) {
        holder->stringData.erase(data);
        holder->dataAdjust.Add(1);
        ReleaseBlock(data, DataBlockSize(length));
      } else {
        // Only its own thread erases it from its set.
        std::memcpy(data, &holder->handedBackData, sizeof(void*));
        holder->handedBackData = data;
        holder->anyHandedBack.store(true, std::memory_order_relaxed);
      }
      if (mine) mine->dataAdjust.Add(-1);
    }
  }
  if (!found) Stop("PluginDisposeStringData", "not a string-data copy that the runtime handed out", data);
}

void Shard::Leave(std::mutex& lock) {
  // Released while the shard is still this thread's: the object may hold
  // strings of this thread.
  if (REALobject pending = pendingException) {
    pendingException = nullptr;
    UnlockObject(pending, "the end of a thread");
  }
  std::lock_guard<std::mutex> hold(lock);
  SettleHandedBackLocked(*this);
  while (void* block = keptBlocks) {
    std::memcpy(&keptBlocks, block, sizeof(void*));
    std::free(block);
  }
  keptBlockCount = 0;
  orphaned = true;
}

void TakeHandedBack(Shard& mine) { SettleHandedBack(mine); }

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

REALstring BuildString(const void* bytes, int32_t byteCount) {
  internal::Shard* mine = internal::Mine();  // claims one on the thread's first call
  if (internal::Fails(testing::HostCall::BuildString, mine)) return nullptr;
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  // A freshly built string is untagged until REALSetStringEncoding tags it.
  return internal::MakeString(mine, {static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)},
                              EncodingNone);
}

namespace {

[[gnu::noinline]] void SetStringEncodingSlow(REALstring s, uint32_t encoding) {
  RequireLiveString(s, "REALSetStringEncoding");
  s->encoding = encoding;
}

[[gnu::noinline]] uint32_t GetStringEncodingSlow(REALstring s) {
  RequireLiveString(s, "REALGetStringEncoding");
  return s->encoding;
}

}  // namespace

void SetStringEncoding(REALstring s, uint32_t encoding) {
  if (!s) return;
  if (__builtin_expect(!internal::OwnLive(s), 0)) return SetStringEncodingSlow(s, encoding);
  s->encoding = encoding;
}

uint32_t GetStringEncoding(REALstring s) {
  if (!s) return 0;
  if (__builtin_expect(!internal::OwnLive(s), 0)) return GetStringEncodingSlow(s);
  return s->encoding;
}

REALstring ConvertString(REALstring s, uint32_t encoding) {
  internal::Shard* mine = s ? internal::OwnLive(s) : nullptr;
  if (!mine) {
    if (s) RequireLiveString(s, "REALConvertString");
    mine = internal::Mine();
  }
  if (internal::Fails(testing::HostCall::ConvertString, mine) || !s) return nullptr;
  return ConvertToString(mine, Span(s), s->encoding, encoding, Malformed::kReplace);
}

void LockString(REALstring s) { internal::Lock(s, "REALLockString"); }

void UnlockString(REALstring s) { internal::Unlock(s, "REALUnlockString"); }

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  internal::Shard* mine = s ? internal::OwnLive(s) : nullptr;
  if (!mine) {
    if (s) RequireLiveString(s, "PluginGetStringData");
    mine = internal::Mine();
  }
  if (internal::Fails(testing::HostCall::GetStringData, mine) || !s || !out || !mine) return 0;
  if (__builtin_expect(mine->anyHandedBack.load(std::memory_order_relaxed), 0)) internal::TakeHandedBack(*mine);
  // EncodingNone asks for the raw bytes, whatever the string's tag.
  const uint32_t from = encoding == EncodingNone ? EncodingNone : s->encoding;
  conversions::NewBlock b = conversions::TranscodeIntoNewBlock(
      Span(s), from, encoding, Malformed::kReplace, 0, kStringDataTrailer, kMaxTextBytes, kTextMemory);
  if (!b.block) return 0;
  uint8_t* data = b.block;
  std::memset(data + b.length, 0, kStringDataTrailer);
  if (!mine->stringData.insert(data)) {
    ReleaseBlock(b.block, b.size);
    return 0;
  }
  *out = REALstringData{};
  out->data = data;
  out->length = static_cast<int32_t>(b.length);
  out->encoding = encoding;
  return 1;
}

void DisposeStringData(REALstringData* record) {
  if (!record || !record->data) return;
  internal::Shard* mine = internal::Mine();
  void* data = record->data;
  // Copies handed back by other threads go first: one of them disposed of
  // here again is then not found.
  if (mine && __builtin_expect(mine->anyHandedBack.load(std::memory_order_relaxed), 0)) {
    internal::TakeHandedBack(*mine);
  }
  if (__builtin_expect(mine && mine->stringData.erase(data), 1)) {
    // The length is the record's, which the caller holds; a wrong one only
    // decides whether the block is kept (see ReleaseBlock).
    ReleaseBlockInline(data, DataBlockSize(static_cast<size_t>(record->length)));
  } else {
    internal::DisposeDataElsewhere(data, static_cast<size_t>(record->length), mine);
  }
  *record = REALstringData{};
}

const char* StringGetCString(REALstring s) {
  if (!s) return nullptr;
  RequireLiveString(s, "StringGetCString");
  return reinterpret_cast<const char*>(s->bytes);
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding) {
  return internal::MakeString(internal::Mine(), bytes, encoding);
}

REALstring NewString(std::string_view bytes, uint32_t encoding) {
  return internal::MakeString(internal::Mine(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                              encoding);
}

REALstring NewBorrowedString(std::span<const uint8_t> bytes, uint32_t encoding,
                             void (*release)(void* context), void* context) {
  internal::Shard* mine = internal::Mine();
  auto* block = bytes.size() <= kMaxTextBytes && mine ? static_cast<uint8_t*>(std::malloc(kBorrowedBlock))
                                                      : nullptr;
  if (!block) {
    if (release) release(context);
    return nullptr;
  }
  const Borrow borrow{release, context};
  std::memcpy(block + kStringHeader, &borrow, sizeof borrow);
  auto* b = reinterpret_cast<internal::StringBlock*>(block);
  REALstring s = &b->s;
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(bytes.size());
  // The runtime never writes a string's bytes; the plug-in must not either.
  s->bytes = const_cast<uint8_t*>(bytes.data());
  b->shared = 0;
  b->handedBack = 0;
  if (!mine->strings.insert(s)) {
    std::free(block);
    if (release) release(context);
    return nullptr;
  }
  return s;
}

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  return ConvertToString(internal::Mine(), {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()},
                         EncodingUTF8, encoding, Malformed::kFail);
}

void Release(REALstring s) { internal::Unlock(s, "Release"); }

std::vector<uint8_t> Bytes(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "Bytes");
  return {s->bytes, s->bytes + s->byteLength};
}

std::string ByteString(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "ByteString");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

std::string_view BytesView(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "BytesView");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

bool IsLiveString(REALstring s) { return internal::IsLive(s); }

int32_t ReferenceCount(REALstring s) {
  if (!s) return 0;
  RequireLiveString(s, "ReferenceCount");
  return internal::ReferencesOf(s);
}

std::optional<std::string> Text(REALstring s) {
  if (!s) return std::nullopt;
  RequireLiveString(s, "Text");
  auto utf8 = conversions::Transcode(Span(s), s->encoding, EncodingUTF8, Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

}  // namespace runtime
