// The set of live handles: random inserts, erases and lookups against
// std::set, over addresses close together (long probe runs, erases from their
// middle) and across growth; null and unknown addresses; lookups from another
// thread while the owner changes the set; shards per thread, taken over when
// their thread ends.
#include "platform/handle_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// Addresses of `count` 16-byte slots from one base, as live allocations
// would have; never read through.
std::vector<const void*> Addresses(size_t count) {
  std::vector<const void*> out;
  for (size_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<const void*>(0x10000 + 16 * i));
  return out;
}

TEST(HandleSet, AgreesWithStdSetOverRandomInsertsAndErases) {
  const std::vector<const void*> addresses = Addresses(3000);
  std::mt19937 rng(7);
  HandleSet set;
  std::set<const void*> plain;
  const void* lookedUp = addresses[0];
  for (int step = 0; step < 200000; ++step) {
    // A fifth of the steps take the handle that a lookup found last, which
    // the set keeps aside with its slot, and which the erases since may have
    // moved within its run.
    const void* p = rng() % 5 == 0 ? lookedUp : addresses[rng() % addresses.size()];
    // Lean towards inserting early and erasing late, so that the table both
    // grows and empties.
    const bool insert = rng() % 100 < (step < 100000 ? 70u : 30u);
    if (insert && !plain.count(p)) {
      ASSERT_TRUE(set.insert(p));
      plain.insert(p);
    } else if (!insert) {
      ASSERT_EQ(set.erase(p), plain.erase(p) == 1) << step;
    }
    ASSERT_EQ(set.size(), plain.size());
    // The handle just inserted or erased is the one a stale memory of the
    // last lookup would get wrong.
    ASSERT_EQ(set.contains(p), plain.count(p) == 1) << step;
    const void* other = addresses[rng() % addresses.size()];
    if (set.contains(other)) lookedUp = other;
    if (step % 1000 == 0) {
      for (const void* q : addresses) ASSERT_EQ(set.contains(q), plain.count(q) == 1) << step;
    }
  }
}

TEST(HandleSet, NullAndUnknownAddressesAreNotFound) {
  HandleSet set;
  int a = 0, b = 0;
  EXPECT_FALSE(set.contains(nullptr));
  EXPECT_FALSE(set.contains(&a));
  EXPECT_FALSE(set.erase(&a));
  ASSERT_TRUE(set.insert(&a));
  EXPECT_TRUE(set.contains(&a));
  EXPECT_FALSE(set.contains(&b));
  EXPECT_FALSE(set.contains(nullptr));
  EXPECT_FALSE(set.erase(nullptr));
  EXPECT_TRUE(set.erase(&a));
  EXPECT_FALSE(set.contains(&a));
  EXPECT_EQ(set.size(), 0u);
}

// While its owner inserts and erases other handles (runs that grow, markers
// left and cleared, the table rebuilt), another thread under the growth lock
// finds every handle that stays in the set, and none that never was.
TEST(HandleSet, AnotherThreadFindsWhatStaysWhileTheOwnerChangesTheRest) {
  const std::vector<const void*> addresses = Addresses(4000);
  std::mutex lock;
  HandleSet set(&lock);
  std::vector<const void*> staying;
  for (size_t i = 0; i < addresses.size(); i += 4) {
    ASSERT_TRUE(set.insert(addresses[i]));
    staying.push_back(addresses[i]);
  }
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    std::mt19937 rng(3);
    while (!done.load()) {
      std::lock_guard<std::mutex> hold(lock);
      for (int k = 0; k < 64; ++k) {
        if (!set.containsFromAnotherThread(staying[rng() % staying.size()])) misses.fetch_add(1);
      }
      if (set.containsFromAnotherThread(&done)) misses.fetch_add(1);
    }
  });
  std::mt19937 rng(9);
  std::set<const void*> changing;
  for (int step = 0; step < 300000; ++step) {
    const void* p = addresses[1 + 4 * (rng() % (addresses.size() / 4)) + rng() % 3];
    if (changing.count(p)) {
      ASSERT_TRUE(set.erase(p));
      changing.erase(p);
    } else {
      ASSERT_TRUE(set.insert(p));
      changing.insert(p);
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(misses.load(), 0);
  for (const void* p : staying) EXPECT_TRUE(set.contains(p));
  EXPECT_EQ(set.size(), staying.size() + changing.size());
}

struct TestShard : ShardState {
  explicit TestShard(std::mutex* lock) : set(lock) {}
  void Leave(std::mutex& lock) {
    std::lock_guard<std::mutex> hold(lock);
    ++left;
    orphaned = true;
  }
  HandleSet set;
  int left = 0;  // under the lock
};

// A thread's shard is its own while it runs; when it ends, the next thread
// to ask takes it over, with what it holds, instead of a new one.
TEST(ThreadShards, AShardOutlivesItsThreadAndIsTakenOverByTheNext) {
  // Never destroyed, as the registries of the runtime and the blocks are
  // not: their shards outlive every thread.
  static ThreadShards<TestShard>& shards = *new ThreadShards<TestShard>;
  int marker = 0;
  TestShard* first = nullptr;
  std::thread([&] {
    first = shards.Mine();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shards.Mine(), first);
    EXPECT_EQ(ThreadShards<TestShard>::Current(), first);
    ASSERT_TRUE(first->set.insert(&marker));
  }).join();
  {
    std::lock_guard<std::mutex> hold(shards.lock());
    EXPECT_EQ(first->left, 1);
    EXPECT_TRUE(first->orphaned);
  }
  std::atomic<TestShard*> second{nullptr};
  TestShard* other = nullptr;
  std::atomic<bool> release{false};
  std::thread holder([&] {
    second = shards.Mine();
    while (!release.load()) std::this_thread::yield();
  });
  while (!second.load()) std::this_thread::yield();
  EXPECT_EQ(second.load(), first) << "the orphan is taken over";
  {
    std::lock_guard<std::mutex> hold(shards.lock());
    EXPECT_TRUE(second.load()->set.containsFromAnotherThread(&marker));
  }
  std::thread([&] { other = shards.Mine(); }).join();
  EXPECT_NE(other, first) << "a shard in use is nobody else's";
  release = true;
  holder.join();
  int count = 0;
  std::lock_guard<std::mutex> hold(shards.lock());
  shards.ForEachLocked([&](TestShard&) { ++count; });
  EXPECT_EQ(count, 2);
}

}  // namespace
