// The blocks that a thread freed last and keeps for its next strings
// (runtime/freed_blocks.h): which one serves a request, and which go back to
// the C library.
#include "runtime/freed_blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using runtime::internal::FreedBlocks;

void* Block(size_t bytes) {
  void* b = std::malloc(bytes);
  EXPECT_NE(b, nullptr);
  return b;
}

TEST(FreedBlocks, ServeTheSmallestThatHoldsTheRequest) {
  FreedBlocks freed;
  void* large = Block(6000);
  void* middle = Block(3200);
  void* small = Block(2200);
  freed.Give(large, 6000);
  freed.Give(small, 2200);
  freed.Give(middle, 3200);
  EXPECT_EQ(freed.Take(2100), small);
  EXPECT_EQ(freed.Take(3100), middle);
  EXPECT_EQ(freed.Take(5000), large);
  EXPECT_EQ(freed.size(), 0u);
  for (void* b : {small, middle, large}) std::free(b);
}

// A block more than twice the request stays kept: a short string does not
// take the room that the next long one needs.
TEST(FreedBlocks, KeepABlockMoreThanTwiceTheRequest) {
  FreedBlocks freed;
  void* large = Block(8000);
  freed.Give(large, 8000);
  void* fresh = freed.Take(1000);
  EXPECT_NE(fresh, large);
  EXPECT_EQ(freed.size(), 1u);
  EXPECT_EQ(freed.Take(7000), large);
  std::free(fresh);
  std::free(large);
}

// Past kEntries the oldest goes back to the C library; larger blocks are
// never kept. (What was given back is found by no later request.)
TEST(FreedBlocks, KeepOnlyTheLatestAndNoLargeOnes) {
  FreedBlocks freed;
  std::vector<void*> given;
  for (size_t i = 0; i <= FreedBlocks::kEntries; ++i) {
    given.push_back(Block(1000 + 100 * i));
    freed.Give(given.back(), 1000 + 100 * i);
  }
  EXPECT_EQ(freed.size(), FreedBlocks::kEntries);
  freed.Give(Block(FreedBlocks::kMostBytes + 1), FreedBlocks::kMostBytes + 1);
  EXPECT_EQ(freed.size(), FreedBlocks::kEntries);
  std::vector<void*> taken;
  while (freed.size() > 0) taken.push_back(freed.Take(1000));
  ASSERT_EQ(taken.size(), FreedBlocks::kEntries);
  // The smallest first, each the next given; the first given is gone.
  for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i], given[i + 1]) << i;
  for (void* b : taken) std::free(b);
}

// A thread's blocks go back to the C library when it ends (Clear).
TEST(FreedBlocks, ClearGivesEveryBlockBack) {
  FreedBlocks freed;
  for (int i = 0; i < 3; ++i) freed.Give(Block(2000), 2000);
  freed.Clear();
  EXPECT_EQ(freed.size(), 0u);
  void* fresh = freed.Take(2000);
  EXPECT_NE(fresh, nullptr);
  std::free(fresh);
}

}  // namespace
