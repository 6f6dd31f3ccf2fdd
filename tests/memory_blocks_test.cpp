// Relocatable memory blocks: blocks of the size asked for, data that move on
// every unlocked resize, locked blocks that refuse to grow, armed failures and
// call counts, the count of live blocks, the request log kept only while
// logging, and aborts on handles that are not live.
#include "platform/memory_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace memory_blocks {

bool operator==(const Request& a, const Request& b) {
  return a.kind == b.kind && a.handle == b.handle && a.size == b.size && a.granted == b.granted;
}

void PrintTo(const Request& r, std::ostream* os) {
  static constexpr const char* kKinds[] = {"New", "Resize", "Dispose"};
  *os << kKinds[static_cast<int>(r.kind)] << "(" << static_cast<void*>(r.handle) << ", " << r.size
      << (r.granted ? ", granted)" : ", refused)");
}

}  // namespace memory_blocks

namespace {

using memory_blocks::Request;
using Kind = memory_blocks::Request::Kind;

// Starts every test with no armed failures and an empty log that records,
// and checks that it disposed every block it made.
class Blocks : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_blocks::ClearFailures();
    memory_blocks::LogRequests(true);
    memory_blocks::ClearRequests();
    baseline_ = memory_blocks::LiveBlocks();
  }
  void TearDown() override {
    memory_blocks::ClearFailures();
    EXPECT_EQ(memory_blocks::LiveBlocks(), baseline_) << "a block was not disposed";
  }

 private:
  int64_t baseline_ = 0;
};

// Disposes a block when the test leaves its scope.
struct OwnedBlock {
  Handle h;
  explicit OwnedBlock(Size size) : h(NewHandle(size)) {}
  ~OwnedBlock() { DisposeHandle(h); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
};

std::string Contents(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

void Fill(Handle h, const std::string& bytes) { std::memcpy(*h, bytes.data(), bytes.size()); }

// What a block holds: `kept` followed by `fresh` bytes that it gained and
// nobody wrote, which only the sanitizer build sets (to kFreshByte); the
// other builds leave them as they come, so only `kept` is compared there.
void ExpectContents(Handle h, const std::string& kept, size_t fresh) {
  ASSERT_EQ(static_cast<size_t>(GetHandleSize(h)), kept.size() + fresh);
  const std::string contents = Contents(h);
  EXPECT_EQ(contents.substr(0, kept.size()), kept);
  if (memory_blocks::FillsFreshBytes()) {
    EXPECT_EQ(contents.substr(kept.size()), std::string(fresh, static_cast<char>(memory_blocks::kFreshByte)));
  }
}

TEST_F(Blocks, NewBlocksHaveTheSizeAskedFor) {
  for (Size size : {0, 1, 7, 4096, 100000}) {
    OwnedBlock b(size);
    ASSERT_NE(b.h, nullptr) << size;
    EXPECT_EQ(GetHandleSize(b.h), size);
    ExpectContents(b.h, "", static_cast<size_t>(size));
  }
}

TEST_F(Blocks, NegativeSizesAreRefused) {
  EXPECT_EQ(NewHandle(-1), nullptr);
  OwnedBlock b(8);
  Fill(b.h, "abcdefgh");
  SetHandleSize(b.h, -8);
  EXPECT_EQ(Contents(b.h), "abcdefgh");
  const std::vector<Request> expected = {{Kind::kNew, nullptr, -1, false},
                                         {Kind::kNew, b.h, 8, true},
                                         {Kind::kResize, b.h, -8, false}};
  EXPECT_EQ(memory_blocks::Requests(), expected);
}

TEST_F(Blocks, UnlockedResizeKeepsTheHandleAndMovesTheDataInTheSanitizerBuild) {
  OwnedBlock b(6);
  Fill(b.h, "abcdef");
  const Handle handle = b.h;
  struct Case {
    Size size;
    const char* kept;  // the head the block still holds afterwards
    size_t fresh;      // bytes it gained, which nobody wrote
  };
  // Growing adds bytes after the old ones; shrinking keeps the head; the
  // same size moves the data too.
  constexpr Case kCases[] = {{10, "abcdef", 4}, {10, "abcdefghij", 0}, {3, "abc", 0}, {0, "", 0}, {2, "", 2}};
  for (const Case& c : kCases) {
    const Ptr before = *b.h;
    SetHandleSize(b.h, c.size);
    EXPECT_EQ(b.h, handle);
    if (memory_blocks::ResizesAlwaysMove()) {
      EXPECT_NE(*b.h, before) << "resize to " << c.size << " left the data in place";
    }
    ExpectContents(b.h, c.kept, c.fresh);
    // The caller writes what the block gained.
    Fill(b.h, std::string("abcdefghij").substr(0, static_cast<size_t>(c.size)));
  }
}

TEST_F(Blocks, LockedBlockRefusesToGrowButShrinksInPlace) {
  OwnedBlock b(8);
  Fill(b.h, "abcdefgh");
  HLock(b.h);
  const Ptr pinned = *b.h;

  SetHandleSize(b.h, 9);
  EXPECT_EQ(GetHandleSize(b.h), 8);
  EXPECT_EQ(*b.h, pinned);
  EXPECT_EQ(Contents(b.h), "abcdefgh");

  SetHandleSize(b.h, 8);
  SetHandleSize(b.h, 5);
  EXPECT_EQ(*b.h, pinned);
  EXPECT_EQ(Contents(b.h), "abcde");

  // Locking is a flag, not a count: one HUnlock frees the block to move.
  HLock(b.h);
  HUnlock(b.h);
  SetHandleSize(b.h, 9);
  if (memory_blocks::ResizesAlwaysMove()) {
    EXPECT_NE(*b.h, pinned);
  }
  ExpectContents(b.h, "abcde", 4);

  const std::vector<Request> expected = {{Kind::kNew, b.h, 8, true},
                                         {Kind::kResize, b.h, 9, false},
                                         {Kind::kResize, b.h, 8, true},
                                         {Kind::kResize, b.h, 5, true},
                                         {Kind::kResize, b.h, 9, true}};
  EXPECT_EQ(memory_blocks::Requests(), expected);
}

TEST_F(Blocks, ArmedNewHandleFailureHitsExactlyOneCall) {
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle, {.after = 2});
  OwnedBlock first(4), second(4), third(4), fourth(4);
  EXPECT_NE(first.h, nullptr);
  EXPECT_NE(second.h, nullptr);
  EXPECT_EQ(third.h, nullptr);
  EXPECT_NE(fourth.h, nullptr);

  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  memory_blocks::ClearFailures();
  OwnedBlock fifth(4);
  EXPECT_NE(fifth.h, nullptr);
}

TEST_F(Blocks, ArmedResizeFailureLeavesTheBlockAsItWas) {
  OwnedBlock b(4);
  Fill(b.h, "abcd");
  memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize, {.after = 1});
  SetHandleSize(b.h, 6);
  const Ptr before = *b.h;
  SetHandleSize(b.h, 100);
  EXPECT_EQ(GetHandleSize(b.h), 6);
  EXPECT_EQ(*b.h, before);
  ExpectContents(b.h, "abcd", 2);
  SetHandleSize(b.h, 100);
  EXPECT_EQ(GetHandleSize(b.h), 100);

  const std::vector<Request> expected = {{Kind::kNew, b.h, 4, true},
                                         {Kind::kResize, b.h, 6, true},
                                         {Kind::kResize, b.h, 100, false},
                                         {Kind::kResize, b.h, 100, true}};
  EXPECT_EQ(memory_blocks::Requests(), expected);
}

TEST_F(Blocks, PlansFailSeveralCallsAndEveryCallIsCounted) {
  using memory_blocks::Operation;
  memory_blocks::Fail(Operation::kNewHandle, {.after = 1, .count = 2});
  memory_blocks::Fail(Operation::kSetHandleSize, {.count = -1});
  std::string made;
  for (int i = 0; i < 5; ++i) {
    OwnedBlock b(4);
    made += b.h ? '+' : '-';
  }
  EXPECT_EQ(made, "+--++");
  OwnedBlock b(4);
  SetHandleSize(b.h, 8);
  SetHandleSize(b.h, 2);
  EXPECT_EQ(GetHandleSize(b.h), 4) << "every resize fails";
  EXPECT_EQ(memory_blocks::Calls(Operation::kNewHandle), 6);
  EXPECT_EQ(memory_blocks::Calls(Operation::kSetHandleSize), 2);

  memory_blocks::ClearFailures();
  EXPECT_EQ(memory_blocks::Calls(Operation::kNewHandle), 0);
  SetHandleSize(b.h, 8);
  EXPECT_EQ(GetHandleSize(b.h), 8);
  EXPECT_EQ(memory_blocks::Calls(Operation::kSetHandleSize), 1);
}

TEST_F(Blocks, LiveBlocksCountsMadeAndNotDisposed) {
  const int64_t start = memory_blocks::LiveBlocks();
  Handle a = NewHandle(1);
  Handle b = NewHandle(0);
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(NewHandle(1), nullptr);
  EXPECT_EQ(memory_blocks::LiveBlocks(), start + 2);
  SetHandleSize(a, 50);
  EXPECT_EQ(memory_blocks::LiveBlocks(), start + 2);
  DisposeHandle(a);
  DisposeHandle(nullptr);
  EXPECT_EQ(memory_blocks::LiveBlocks(), start + 1);
  DisposeHandle(b);
  EXPECT_EQ(memory_blocks::LiveBlocks(), start);
}

// Whatever the block disposed before it was (locked, larger, resized), a new
// block has the size asked for, is unlocked and is counted alive.
TEST_F(Blocks, ANewBlockOwesNothingToTheOneDisposedBeforeIt) {
  const int64_t start = memory_blocks::LiveBlocks();
  for (Size before : {8, 100, 70000}) {
    Handle old = NewHandle(before);
    SetHandleSize(old, before + 5);
    HLock(old);
    DisposeHandle(old);
    OwnedBlock b(6);
    ASSERT_NE(b.h, nullptr);
    EXPECT_EQ(memory_blocks::LiveBlocks(), start + 1);
    ExpectContents(b.h, "", 6);
    SetHandleSize(b.h, 4000);
    EXPECT_EQ(GetHandleSize(b.h), 4000) << "unlocked, so it may grow";
  }
}

TEST_F(Blocks, RequestLogRecordsEveryRequestUntilCleared) {
  Handle h = NewHandle(3);
  SetHandleSize(h, 70);
  HLock(h);
  SetHandleSize(h, 80);
  HUnlock(h);
  DisposeHandle(h);
  const std::vector<Request> expected = {{Kind::kNew, h, 3, true},
                                         {Kind::kResize, h, 70, true},
                                         {Kind::kResize, h, 80, false},
                                         {Kind::kDispose, h, 0, true}};
  EXPECT_EQ(memory_blocks::Requests(), expected);
  memory_blocks::ClearRequests();
  EXPECT_TRUE(memory_blocks::Requests().empty());
}

// Outside the tests nobody reads the log, so nothing is kept until a test
// turns logging on; turning it off forgets what was kept.
TEST_F(Blocks, RequestLogKeepsNothingWhileLoggingIsOff) {
  memory_blocks::LogRequests(false);
  DisposeHandle(NewHandle(3));
  EXPECT_TRUE(memory_blocks::Requests().empty());
  memory_blocks::LogRequests(true);
  Handle h = NewHandle(5);
  EXPECT_EQ(memory_blocks::Requests(), (std::vector<Request>{{Kind::kNew, h, 5, true}}));
  memory_blocks::LogRequests(false);
  EXPECT_TRUE(memory_blocks::Requests().empty());
  DisposeHandle(h);
  memory_blocks::LogRequests(true);
  EXPECT_TRUE(memory_blocks::Requests().empty());
}

using BlocksDeathTest = Blocks;

TEST_F(BlocksDeathTest, DisposingTwiceAborts) {
  EXPECT_DEATH(
      {
        Handle h = NewHandle(4);
        DisposeHandle(h);
        DisposeHandle(h);
      },
      "DisposeHandle.*not a live block");
}

TEST_F(BlocksDeathTest, UnknownHandlesAbort) {
  Ptr master = nullptr;
  Handle stranger = &master;
  EXPECT_DEATH(DisposeHandle(stranger), "DisposeHandle.*not a live block");
  EXPECT_DEATH(SetHandleSize(stranger, 4), "SetHandleSize.*not a live block");
  EXPECT_DEATH(GetHandleSize(stranger), "GetHandleSize.*not a live block");
  EXPECT_DEATH(HLock(stranger), "HLock.*not a live block");
  EXPECT_DEATH(HUnlock(nullptr), "HUnlock.*null handle");
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(BlocksDeathTest, DataAddressKeptAcrossAResizeIsCaught) {
  EXPECT_DEATH(
      {
        Handle h = NewHandle(16);
        volatile char* stale = *h;
        SetHandleSize(h, 32);
        stale[0] = 'x';
      },
      "heap-use-after-free");
}

TEST_F(BlocksDeathTest, WritingPastALockedShrinkIsCaught) {
  EXPECT_DEATH(
      {
        Handle h = NewHandle(64);
        HLock(h);
        SetHandleSize(h, 8);
        volatile char* data = *h;
        data[40] = 'x';
      },
      "use-after-poison");
}
#endif

}  // namespace
