// The set of live handles: random inserts, erases and lookups against
// std::set, over addresses close together (long probe runs, erases from their
// middle) and across growth; null and unknown addresses.
#include "platform/handle_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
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

}  // namespace
