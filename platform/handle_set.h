// The sets of live handles, asked on every call that takes one: the runtime's
// strings, objects and string-data copies, and the memory blocks. Header-only,
// plain C++17, so that the block library and the runtime share it.
//
// HandleSet is one open-addressed table of addresses, probed linearly from a
// multiplicative hash, so that a lookup reads one or two slots and inserting
// or erasing allocates nothing until the table grows; the handle found last
// is kept aside with its slot, since a caller usually asks about one handle
// several times in a row (and then erases it without a second probe). It
// never reads through an address it holds: a dead handle is simply not found. One thread writes a set (its owner), with
// plain stores; other threads may look into it at the same time, under the lock that its growth takes. Entries never
// move but when the table is rebuilt under that lock: an erased entry whose slot another run may pass through leaves a
// marker instead, so that a reader on another thread never misses an entry.
//
// ThreadShards keeps one shard (a set and what goes with it) per thread, so
// that a thread that makes, uses and releases its own handles writes only its
// own shard, with plain loads and stores and no lock; a handle made on another
// thread is looked up in the other shards, under the registry's lock. A
// thread's shard outlives the thread: it is left to the next thread that
// starts, with whatever handles are still alive in it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

class HandleSet {
 public:
  // `growthLock`: the lock under which other threads look into the set; the
  // set takes it while it replaces its table. Null for a set that only one
  // thread ever reads.
  explicit HandleSet(std::mutex* growthLock = nullptr) : growthLock_(growthLock) {}
  HandleSet(const HandleSet&) = delete;
  HandleSet& operator=(const HandleSet&) = delete;

  // ---- For the owner (the one thread that writes the set) ----

  // Whether `p` is in the set; false for null.
  [[gnu::always_inline]] bool contains(const void* p) const {
    if (p == last_ && p) return true;
    if (!p || size() == 0) return false;
    // An erased entry's marker is neither null nor `p`: the probe goes on.
    for (size_t i = Home(p);; i = (i + 1) & mask_) {
      const void* slot = slots_[i].load(std::memory_order_relaxed);
      if (slot == p) {
        last_ = p;
        lastSlot_ = i;
        return true;
      }
      if (!slot) return false;
    }
  }

  // Adds `p`, which must not be null nor in the set yet. False when the table
  // had to grow and memory was short; the set is then as it was.
  [[gnu::always_inline]] bool insert(const void* p) {
    // Entries and markers take at most half the table, so that probe runs
    // stay short and one slot is always empty.
    if (used_ >= limit_ && !Rebuild()) return false;
    size_t i = Home(p);
    for (;;) {
      const void* slot = slots_[i].load(std::memory_order_relaxed);
      if (!slot) {
        ++used_;
        break;
      }
      if (slot == Erased()) break;
      i = (i + 1) & mask_;
    }
    Store(i, p);
    size_.store(size() + 1, std::memory_order_relaxed);
    last_ = p;
    lastSlot_ = i;
    return true;
  }

  // Removes `p`; false when it was not in the set.
  [[gnu::always_inline]] bool erase(const void* p) {
    if (!p || size() == 0) return false;
    size_t i = lastSlot_;
    if (p != last_) {
      i = Home(p);
      for (const void* slot; (slot = slots_[i].load(std::memory_order_relaxed)) != p;) {
        if (!slot) return false;
        i = (i + 1) & mask_;
      }
    }
    // A slot followed by an empty one ends its run: no lookup passes through
    // it, so it may be emptied, and so may the markers just before it.
    // Otherwise a lookup may pass through it to a later entry, and a marker
    // keeps its place.
    if (slots_[(i + 1) & mask_].load(std::memory_order_relaxed)) {
      Store(i, Erased());
    } else {
      for (;;) {
        Store(i, nullptr);
        --used_;
        i = (i - 1) & mask_;
        if (slots_[i].load(std::memory_order_relaxed) != Erased()) break;
      }
    }
    size_.store(size() - 1, std::memory_order_relaxed);
    if (p == last_) last_ = nullptr;
    return true;
  }

  // Entries in the set; any thread may read it.
  size_t size() const { return size_.load(std::memory_order_relaxed); }

  // Calls f(handle) for every handle in the set, in no particular order; f
  // must not change the set.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < capacity(); ++i) {
      const void* p = slots_[i].load(std::memory_order_relaxed);
      if (p && p != Erased()) f(p);
    }
  }

  // ---- For any thread that holds the growth lock ----

  // Whether `p` is in the set, while its owner may be changing it.
  bool containsFromAnotherThread(const void* p) const {
    if (!p || p == Erased() || !slots_) return false;
    size_t i = Home(p);
    for (size_t probes = 0; probes <= mask_; ++probes, i = (i + 1) & mask_) {
      const void* slot = slots_[i].load(std::memory_order_acquire);
      if (slot == p) return true;
      if (!slot) return false;
    }
    return false;
  }

 private:
  static constexpr size_t kFirstCapacity = 64;

  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  // The marker of an erased entry: an address that no handle has.
  static const void* Erased() {
    static constexpr char kErased = 0;
    return &kErased;
  }

  // The top bits of the address times 2^64 / golden ratio: aligned
  // addresses, whose low bits are all zero, still spread over the table.
  static size_t HomeIn(const void* p, unsigned shift) {
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> shift);
  }
  size_t Home(const void* p) const { return HomeIn(p, shift_); }

  // A release store, so that a reader on another thread that sees an entry
  // sees what its owner wrote before (a plain store on the usual processors).
  void Store(size_t i, const void* p) { slots_[i].store(p, std::memory_order_release); }

  // Out of line, so that insert keeps a small frame. A table of mostly
  // markers is rebuilt at its size, a fuller one at twice its size. The new
  // table is filled before it replaces the old one, under the growth lock, so
  // that no reader on another thread reads a table that is being freed.
  [[gnu::noinline]] bool Rebuild() {
    const size_t old = capacity();
    const size_t entries = size();
    const size_t rebuilt = old == 0 ? kFirstCapacity : (entries + 1) * 4 > old ? old * 2 : old;
    std::unique_ptr<std::atomic<const void*>[]> slots(new (std::nothrow) std::atomic<const void*>[rebuilt]);
    if (!slots) return false;
    for (size_t i = 0; i < rebuilt; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
    unsigned shift = 64;
    for (size_t c = rebuilt; c > 1; c >>= 1) --shift;
    const size_t mask = rebuilt - 1;
    for (size_t i = 0; i < old; ++i) {
      const void* p = slots_[i].load(std::memory_order_relaxed);
      if (!p || p == Erased()) continue;
      size_t j = HomeIn(p, shift);
      while (slots[j].load(std::memory_order_relaxed)) j = (j + 1) & mask;
      slots[j].store(p, std::memory_order_relaxed);
    }
    std::unique_lock<std::mutex> lock;
    if (growthLock_) lock = std::unique_lock<std::mutex>(*growthLock_);
    slots_.swap(slots);
    mask_ = mask;
    shift_ = shift;
    limit_ = rebuilt / 2;
    used_ = entries;
    last_ = nullptr;
    return true;
  }

  std::unique_ptr<std::atomic<const void*>[]> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t used_ = 0;   // slots that hold an entry or a marker
  size_t limit_ = 0;  // half the capacity: `used_` that makes insert rebuild
  std::atomic<size_t> size_{0};
  std::mutex* growthLock_;
  // The handle inserted or found last, while it is in the set, and its slot
  // (entries never move but in a rebuild, which forgets it); null when none
  // is. The owner's alone.
  mutable const void* last_ = nullptr;
  mutable size_t lastSlot_ = 0;
};

// The base of a thread's shard: `orphaned` is true while no thread
// owns it (its thread ended and no other has taken it over yet); read and
// written under the registry's lock.
struct ShardState {
  bool orphaned = false;
};

// One Shard per thread, made on the thread's first call or taken over from a
// thread that ended. Shard derives from ShardState, is made as Shard(&lock())
// and has `void Leave(std::mutex& lock)`, which the thread runs when it ends:
// it settles what the shard holds for other threads and, under the lock,
// sets `orphaned`. There is one registry for each Shard type: the thread's
// own shard is a thread_local of the type. Shards are never freed.
template <typename Shard>
class ThreadShards {
 public:
  ThreadShards() = default;
  ThreadShards(const ThreadShards&) = delete;
  ThreadShards& operator=(const ThreadShards&) = delete;

  // The lock under which a thread looks into other threads' shards.
  std::mutex& lock() { return lock_; }

  // The calling thread's shard; null only when memory for a new one is short.
  // After the first call on a thread this is one thread-local load.
  Shard* Mine() {
    Shard* mine = tMine;
    return __builtin_expect(mine != nullptr, 1) ? mine : Claim();
  }

  // The calling thread's shard if it has one already (one thread-local
  // load); never takes the lock.
  static Shard* Current() { return tMine; }

  // Calls f(shard) for every shard, the caller's own and orphans included;
  // the caller holds lock().
  template <typename F>
  void ForEachLocked(F&& f) {
    for (Shard* shard : shards_) f(*shard);
  }

 private:
  // Ends the thread's ownership when the thread ends.
  struct Leaver {
    ThreadShards* registry = nullptr;
    ~Leaver() {
      tLeft = true;
      Shard* mine = tMine;
      tMine = nullptr;
      if (mine && registry) mine->Leave(registry->lock_);
    }
  };

  [[gnu::noinline, gnu::cold]] Shard* Claim() {
    Shard* claimed = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (Shard* shard : shards_) {
        if (shard->orphaned) {
          shard->orphaned = false;
          claimed = shard;
          break;
        }
      }
      if (!claimed) {
        claimed = new (std::nothrow) Shard(&lock_);
        if (!claimed) return nullptr;
        try {
          shards_.push_back(claimed);
        } catch (const std::bad_alloc&) {
          delete claimed;
          return nullptr;
        }
      }
    }
    tMine = claimed;
    // A call made while the thread's thread-locals are being destroyed (or,
    // on the main thread, from a static destructor after them) keeps the
    // shard to the end of the process.
    if (!tLeft) tLeaver.registry = this;
    return claimed;
  }

  std::mutex lock_;
  std::vector<Shard*> shards_;
  // Initial-exec, so that a shared library reaches its thread-locals without
  // a call.
  [[gnu::tls_model("initial-exec")]] static inline thread_local Shard* tMine = nullptr;
  [[gnu::tls_model("initial-exec")]] static inline thread_local bool tLeft = false;
  static inline thread_local Leaver tLeaver;
};

// A thread's count of something (calls of an operation, an adjustment of its
// balance): written by its own thread alone (or, for an orphan's, under the
// lock), with a plain load and store, read by any. It wraps around; sums and
// differences of counts stay exact.
class ThreadCount {
 public:
  void Add(int64_t n = 1) {
    value_.store(value_.load(std::memory_order_relaxed) + static_cast<uint64_t>(n), std::memory_order_relaxed);
  }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};
