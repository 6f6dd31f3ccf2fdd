// The sets of live handles, asked on every call that takes one: the runtime's
// strings, objects and string-data copies, and the memory blocks. Header-only,
// plain C++17, so that the block library and the runtime share it.
//
// HandleSet is one open-addressed table of addresses, probed linearly from a
// multiplicative hash, so that a lookup reads one or two slots and inserting
// or erasing allocates nothing until the table grows; the handle found last
// is kept aside, since a caller usually asks about one handle several times
// in a row. It never reads through an address it holds: a dead handle is
// simply not found. One thread writes a set (its owner); other threads may
// look into it at the same time, under the lock that its growth takes.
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
#include <thread>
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
  bool contains(const void* p) const {
    if (p == last_ && p) return true;
    if (!p || size_ == 0) return false;
    for (size_t i = Home(p);; i = (i + 1) & mask_) {
      const void* slot = slots_[i].load(std::memory_order_relaxed);
      if (slot == p) {
        last_ = p;
        return true;
      }
      if (!slot) return false;
    }
  }

  // Adds `p`, which must not be null nor in the set yet. False when the table
  // had to grow and memory was short; the set is then as it was.
  bool insert(const void* p) {
    // At most half full, so that probe runs stay short and one slot is
    // always empty.
    if ((size_ + 1) * 2 > capacity() && !Grow()) return false;
    BeginChange();
    size_t i = Home(p);
    while (slots_[i].load(std::memory_order_relaxed)) i = (i + 1) & mask_;
    Store(i, p);
    EndChange();
    ++size_;
    last_ = p;
    return true;
  }

  // Removes `p`; false when it was not in the set.
  bool erase(const void* p) {
    if (!p || size_ == 0) return false;
    size_t hole = Home(p);
    for (const void* slot; (slot = slots_[hole].load(std::memory_order_relaxed)) != p;) {
      if (!slot) return false;
      hole = (hole + 1) & mask_;
    }
    BeginChange();
    // Backward shift: every later entry of the run whose home does not lie
    // in the circular range (hole, its slot] moves into the hole, so that no
    // lookup meets an empty slot before its entry.
    for (size_t next = (hole + 1) & mask_;; next = (next + 1) & mask_) {
      const void* entry = slots_[next].load(std::memory_order_relaxed);
      if (!entry) break;
      const size_t home = Home(entry);
      const bool staysAfterHole = hole <= next ? (hole < home && home <= next)
                                               : (hole < home || home <= next);
      if (staysAfterHole) continue;
      Store(hole, entry);
      hole = next;
    }
    Store(hole, nullptr);
    EndChange();
    --size_;
    if (p == last_) last_ = nullptr;
    return true;
  }

  size_t size() const { return size_; }

  // Calls f(handle) for every handle in the set, in no particular order; f
  // must not change the set.
  template <typename F>
  void ForEach(F&& f) const {
    for (size_t i = 0; i < capacity(); ++i) {
      if (const void* p = slots_[i].load(std::memory_order_relaxed)) f(p);
    }
  }

  // ---- For any thread that holds the growth lock ----

  // Whether `p` is in the set, read while its owner may be changing it: the
  // slots are read again when a change overlapped the reading.
  bool containsFromAnotherThread(const void* p) const {
    if (!p || !slots_) return false;
    for (;;) {
      const uint32_t before = sequence_.load(std::memory_order_acquire);
      if ((before & 1) == 0) {
        bool found = false;
        size_t i = Home(p);
        // A change under way may leave a run without its empty end for a
        // moment: at most one pass over the table.
        for (size_t probes = 0; probes <= mask_; ++probes, i = (i + 1) & mask_) {
          const void* slot = slots_[i].load(std::memory_order_acquire);
          if (slot == p) {
            found = true;
            break;
          }
          if (!slot) break;
        }
        if (sequence_.load(std::memory_order_relaxed) == before) return found;
      }
      std::this_thread::yield();
    }
  }

 private:
  static constexpr size_t kFirstCapacity = 64;

  size_t capacity() const { return slots_ ? mask_ + 1 : 0; }

  // The top bits of the address times 2^64 / golden ratio: aligned
  // addresses, whose low bits are all zero, still spread over the table.
  size_t Home(const void* p) const {
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // A change is bracketed by an odd and the next even sequence number, and
  // its slot stores are releases: a reader on another thread that sees one
  // of them also sees the odd number, and reads again. (Relaxed and release
  // stores and acquire loads are plain ones on the usual processors.)
  void BeginChange() {
    sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  void EndChange() {
    sequence_.store(sequence_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void Store(size_t i, const void* p) { slots_[i].store(p, std::memory_order_release); }

  // Out of line, so that insert keeps a small frame. The new table is filled
  // before it replaces the old one, under the growth lock, so that no reader
  // on another thread reads a table that is being freed.
  [[gnu::noinline]] bool Grow() {
    const size_t old = capacity();
    const size_t grown = old ? old * 2 : kFirstCapacity;
    std::unique_ptr<std::atomic<const void*>[]> slots(new (std::nothrow) std::atomic<const void*>[grown]);
    if (!slots) return false;
    for (size_t i = 0; i < grown; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
    unsigned shift = 64;
    for (size_t c = grown; c > 1; c >>= 1) --shift;
    const size_t mask = grown - 1;
    for (size_t i = 0; i < old; ++i) {
      const void* p = slots_[i].load(std::memory_order_relaxed);
      if (!p) continue;
      const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
      size_t j = static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> shift);
      while (slots[j].load(std::memory_order_relaxed)) j = (j + 1) & mask;
      slots[j].store(p, std::memory_order_relaxed);
    }
    std::unique_lock<std::mutex> lock;
    if (growthLock_) lock = std::unique_lock<std::mutex>(*growthLock_);
    slots_.swap(slots);
    mask_ = mask;
    shift_ = shift;
    return true;
  }

  std::unique_ptr<std::atomic<const void*>[]> slots_;
  size_t mask_ = 0;
  unsigned shift_ = 64;
  size_t size_ = 0;
  std::atomic<uint32_t> sequence_{0};
  std::mutex* growthLock_;
  // The handle inserted or found last, while it is in the set; null when
  // none is. The owner's alone.
  mutable const void* last_ = nullptr;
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
    return mine ? mine : Claim();
  }

  // The calling thread's shard if it has one already; never takes the lock.
  Shard* MineIfAny() const { return tMine; }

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

// A thread's count of something (blocks made, calls of an operation): written
// by its own thread alone, with a plain load and store, read by any.
class ThreadCount {
 public:
  void Add(uint64_t n = 1) { value_.store(value_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }
  uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};
