// Growable string builders: the room each append needs and the size it asks
// for, read from the memory blocks' request log; output that survives moves of
// the block; growth failure losing the whole output; the size limit; and the
// strings Finish makes.
#include "strings/builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using memory_blocks::Request;
using test::Result;
using Kind = memory_blocks::Request::Kind;

class Builders : public test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    memory_blocks::ClearRequests();
  }
  void TearDown() override {
    memory_blocks::ClearFailures();
    PluginTest::TearDown();
  }
};

// The sizes of the requests of one kind in the log, granted or not.
std::vector<Size> Sizes(Kind kind) {
  std::vector<Size> sizes;
  for (const Request& r : memory_blocks::Requests()) {
    if (r.kind == kind) sizes.push_back(r.size);
  }
  return sizes;
}

std::vector<Size> Resizes() { return Sizes(Kind::Resize); }

size_t ResizesOf(Handle h) {
  size_t n = 0;
  for (const Request& r : memory_blocks::Requests()) n += r.kind == Kind::Resize && r.handle == h;
  return n;
}

int Disposals() { return static_cast<int>(Sizes(Kind::Dispose).size()); }

TEST_F(Builders, ByteBuilderGrowsOnTheSeventhByteOfATenByteBlock) {
  AsciiStringHandle h;
  ASSERT_TRUE(InitUTF8(h, 10));
  for (char c : std::string("abcdef")) Add(h, static_cast<unsigned char>(c));
  EXPECT_TRUE(Resizes().empty()) << "the sixth byte needs exactly 10 bytes";
  EXPECT_EQ(h.capacity, 10);
  Add(h, 'g');
  EXPECT_EQ(Resizes(), std::vector<Size>{4107});
  EXPECT_EQ(h.capacity, 4107);
  EXPECT_EQ(test::Take(Finish(h)), Result::Utf8("abcdefg"));
}

TEST_F(Builders, UnitBuilderGrowsOnTheSecondUnitOfATenByteBlock) {
  UnicodeStringHandle h;
  ASSERT_TRUE(Init(h, 10));
  Add(h, uint16_t{'a'});
  EXPECT_TRUE(Resizes().empty()) << "the first unit needs exactly 10 bytes";
  Add(h, uint16_t{'b'});
  EXPECT_EQ(Resizes(), std::vector<Size>{4108});
  EXPECT_EQ(h.capacity, 4108);
  EXPECT_EQ(test::Take(Finish(h)), Result::Utf8("ab"));
}

// Each kind of append asks for what it needs + 4096 when the block is too small.
TEST_F(Builders, EveryAppendAsksForWhatItNeedsPlus4096) {
  struct Case {
    const char* what;
    std::function<void(AsciiStringHandle&, UnicodeStringHandle&)> append;
    Size request;   // asked for by the append into an empty block after "ab"
  };
  const Case kCases[] = {
      {"AddBinary 3", [](auto& a, auto&) { AddBinary(a, "xyz", 3); }, 2 + 3 + 4100},
      {"Add byte", [](auto& a, auto&) { Add(a, static_cast<unsigned char>('x')); }, 2 + 4101},
      {"AddString 4", [](auto& a, auto&) { AddString(a, "wxyz"); }, 2 + 4 + 4100},
      {"Add unit", [](auto&, auto& u) { Add(u, uint16_t{'x'}); }, 2 * 4 + 4106},
      {"Add name amp", [](auto&, auto& u) { Add(u, "amp"); }, 2 * (4 + 3) + 4104},
      {"Add empty name", [](auto&, auto& u) { Add(u, ""); }, 2 * 4 + 4104},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    memory_blocks::ClearRequests();
    // Each first block is filled exactly: "ab" needs 2 + 4 bytes; the four
    // units of '&ab;' need 2 × (0 + 2) + 8.
    AsciiStringHandle a;
    UnicodeStringHandle u;
    ASSERT_TRUE(InitUTF8(a, 6));
    ASSERT_TRUE(Init(u, 12));
    AddString(a, "ab");
    Add(u, "ab");
    EXPECT_TRUE(Resizes().empty());
    memory_blocks::ClearRequests();
    c.append(a, u);
    EXPECT_EQ(Resizes(), std::vector<Size>{c.request});
    EXPECT_TRUE(a.capacity == c.request || u.capacity == c.request);
    test::Take(Finish(a));
    test::Take(Finish(u));
  }
}

TEST_F(Builders, EmptyFirstBlockIsActiveAndGrowsOnTheFirstAppend) {
  AsciiStringHandle a;
  UnicodeStringHandle u;
  ASSERT_TRUE(InitUTF8(a, 0));
  ASSERT_TRUE(Init(u, 0));
  EXPECT_EQ(Sizes(Kind::New), (std::vector<Size>{0, 0}));
  Add(a, static_cast<unsigned char>('x'));
  Add(u, "lt");
  EXPECT_EQ(Resizes(), (std::vector<Size>{4101, 2 * 2 + 4104}));
  EXPECT_EQ(test::Take(Finish(a)), Result::Utf8("x"));
  EXPECT_EQ(test::Take(Finish(u)), Result::Utf8("&lt;"));
}

// Many appends of every kind, across many moves of the block: the output is
// exactly what was appended, and the block grows at most once per 4096 bytes.
TEST_F(Builders, OutputSurvivesEveryMoveOfTheBlock) {
  AsciiStringHandle a;
  UnicodeStringHandle u;
  ASSERT_TRUE(InitUTF8(a, 1));
  ASSERT_TRUE(Init(u, 1));
  std::string expectedBytes;
  std::string expectedText;
  size_t units = 0;
  for (int i = 0; i < 5000; ++i) {
    const char letter = static_cast<char>('a' + i % 26);
    switch (i % 4) {
      case 0:
        Add(a, static_cast<unsigned char>(letter));
        expectedBytes += letter;
        Add(u, uint16_t{static_cast<unsigned char>(letter)});
        expectedText += letter;
        units += 1;
        break;
      case 1:
        AddString(a, "\xC3\xA9t\xC3\xA9");
        expectedBytes += "\xC3\xA9t\xC3\xA9";
        Add(u, uint16_t{0x00E9});
        expectedText += "\xC3\xA9";
        units += 1;
        break;
      case 2:
        AddBinary(a, "\0\x01\x02", 3);
        expectedBytes += std::string("\0\x01\x02", 3);
        Add(u, "#39");
        expectedText += "&#39;";
        units += 5;
        break;
      case 3:
        AddBinary(a, &letter, 1);
        expectedBytes += letter;
        Add(u, "quot");
        expectedText += "&quot;";
        units += 6;
        break;
    }
  }
  const size_t byteResizes = ResizesOf(a.block);
  const size_t unitResizes = ResizesOf(u.block);
  EXPECT_GE(byteResizes, 2u);
  EXPECT_LE(byteResizes, expectedBytes.size() / 4096 + 1);
  EXPECT_GE(unitResizes, 2u);
  EXPECT_LE(unitResizes, 2 * units / 4096 + 1);
  EXPECT_EQ(test::Take(Finish(a)), Result::Utf8(expectedBytes));
  EXPECT_EQ(test::Take(Finish(u)), Result::Utf8(expectedText));
}

TEST_F(Builders, BlockIsUnpinnedBetweenAppends) {
  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 64));
  AddString(a, "before");
  // Someone else's resize may move the data between appends; the builder must
  // find them through the handle, and the block must not be left pinned.
  const Ptr old = *a.block;
  SetHandleSize(a.block, 128);
  EXPECT_EQ(GetHandleSize(a.block), 128) << "the block was left pinned";
  // Only the sanitizer build moves on every resize; elsewhere the allocator
  // may grow the block in place.
  if (memory_blocks::ResizesAlwaysMove()) {
    EXPECT_NE(*a.block, old);
  }
  AddString(a, " after");
  EXPECT_EQ(test::Take(Finish(a)), Result::Utf8("before after"));
}

TEST_F(Builders, FailedGrowthLosesTheWholeOutput) {
  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 10));
  AddString(a, "abcdef");
  memory_blocks::Fail(memory_blocks::Operation::SetHandleSize);
  Add(a, 'g');
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(Disposals(), 1);

  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 10));
  Add(u, uint16_t{'a'});
  memory_blocks::Fail(memory_blocks::Operation::SetHandleSize);
  Add(u, "amp");
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(u.count, 0u);
  EXPECT_EQ(u.capacity, 0);
  EXPECT_EQ(Disposals(), 2);

  // Later appends, even ones a fresh block would hold, ask for nothing.
  memory_blocks::ClearRequests();
  Add(a, 'h');
  AddString(a, "ij");
  AddBinary(a, "k", 1);
  Add(u, uint16_t{'b'});
  Add(u, "lt");
  EXPECT_TRUE(memory_blocks::Requests().empty());
  EXPECT_EQ(test::Take(Finish(a)), Result::Nil());
  EXPECT_EQ(test::Take(Finish(u)), Result::Nil());
}

TEST_F(Builders, FailedOrNegativeFirstBlockLeavesAnInertBuilder) {
  struct Case {
    const char* what;
    int32_t capacity;
    bool failNew;
  };
  for (const Case& c : {Case{"negative", -1, false}, Case{"most negative", INT32_MIN, false},
                        Case{"no memory", 16, true}}) {
    SCOPED_TRACE(c.what);
    if (c.failNew) memory_blocks::Fail(memory_blocks::Operation::NewHandle);
    AsciiStringHandle a;
    a.encoding = EncodingNone;
    EXPECT_FALSE(InitUTF8(a, c.capacity));
    EXPECT_EQ(a.encoding, EncodingUTF8);
    if (c.failNew) memory_blocks::Fail(memory_blocks::Operation::NewHandle);
    UnicodeStringHandle u;
    EXPECT_FALSE(Init(u, c.capacity));
    EXPECT_EQ(a.block, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(u.block, nullptr);
    EXPECT_EQ(u.capacity, 0);
    // A negative capacity never reaches the allocator.
    EXPECT_EQ(Sizes(Kind::New).size(), c.failNew ? 2u : 0u);

    memory_blocks::ClearRequests();
    AddString(a, "abc");
    Add(u, uint16_t{'a'});
    EXPECT_TRUE(memory_blocks::Requests().empty());
    EXPECT_EQ(test::Take(Finish(a)), Result::Nil());
    EXPECT_EQ(test::Take(Finish(u)), Result::Nil());
  }
}

TEST_F(Builders, AppendsOfNothingNeitherWriteNorGrow) {
  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 0));
  AddString(a, nullptr);
  AddString(a, "");
  AddBinary(a, "abc", 0);
  AddBinary(a, "abc", -1);
  AddBinary(a, "abc", INT32_MIN);
  EXPECT_EQ(a.used, 0u);
  EXPECT_TRUE(Resizes().empty());
  EXPECT_EQ(test::Take(Finish(a)), Result::Nil());
  EXPECT_EQ(Disposals(), 1) << "Finish releases the block also when nothing was appended";
}

TEST_F(Builders, EntityNamesBecomeAmpersandNameSemicolon) {
  struct Case {
    const char* name;
    const char* expected;
  };
  constexpr Case kCases[] = {{"amp", "&amp;"}, {"", "&;"}, {"#39", "&#39;"}, {"eacute", "&eacute;"}};
  for (const Case& c : kCases) {
    UnicodeStringHandle u;
    ASSERT_TRUE(Init(u, 4));
    Add(u, c.name);
    EXPECT_EQ(u.count, std::strlen(c.name) + 2);
    EXPECT_EQ(test::Take(Finish(u)), Result::Utf8(c.expected)) << c.name;
  }
}

// The fields are set directly so that a builder appears to hold nearly 2 GiB
// while its block holds 16 bytes; a request that is granted would write far
// past the block, so each case either is refused outright or meets an armed
// resize failure.
TEST_F(Builders, RequestsFromTheLimitOnAreRefusedAndTheBlockReleased) {
  constexpr int64_t kLimit = 0x7FFFFFF1;
  struct Case {
    const char* what;
    bool unicode;
    uint32_t length;   // used, or count
    bool asked;        // whether SetHandleSize is asked at all
    int64_t request;
  };
  const Case kCases[] = {
      {"byte, request one below the limit", false, kLimit - 1 - 4101, true, kLimit - 1},
      {"byte, request at the limit", false, kLimit - 4101, false, kLimit},
      {"unit, request one below the limit", true, (kLimit - 1 - 4106) / 2, true, kLimit - 1},
      {"unit, request past the limit", true, (kLimit + 1 - 4106) / 2, false, kLimit + 1},
      // 32-bit arithmetic would wrap these to a small need that fits.
      {"byte, used near 2^32", false, 0xFFFFFF00u, false, 0},
      {"unit, 2 × count wraps to 0", true, 0x80000000u, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    memory_blocks::ClearRequests();
    memory_blocks::Fail(memory_blocks::Operation::SetHandleSize);
    if (c.unicode) {
      UnicodeStringHandle u;
      ASSERT_TRUE(Init(u, 16));
      u.count = c.length;
      Add(u, uint16_t{'x'});
      EXPECT_EQ(u.block, nullptr);
      EXPECT_EQ(u.count, 0u);
      EXPECT_EQ(u.capacity, 0);
    } else {
      AsciiStringHandle a;
      ASSERT_TRUE(InitUTF8(a, 16));
      a.used = c.length;
      if (c.length > 0xFFFF0000u) AddBinary(a, std::string(0x200, 'x').data(), 0x200);
      else Add(a, 'x');
      EXPECT_EQ(a.block, nullptr);
      EXPECT_EQ(a.used, 0u);
      EXPECT_EQ(a.capacity, 0);
    }
    if (c.asked) {
      EXPECT_EQ(Resizes(), std::vector<Size>{static_cast<Size>(c.request)});
    } else {
      EXPECT_TRUE(Resizes().empty());
    }
    EXPECT_EQ(Disposals(), 1);
  }
}

TEST_F(Builders, FinishMakesTheHostStringAndReleasesTheBlock) {
  UnicodeStringHandle u;
  ASSERT_TRUE(Init(u, 16));
  Add(u, uint16_t{0x00E9});
  EXPECT_EQ(test::Take(Finish(u)), Result::Utf8("\xC3\xA9"));
  EXPECT_EQ(u.block, nullptr);
  EXPECT_EQ(test::Take(Finish(u)), Result::Nil());

  AsciiStringHandle a;
  ASSERT_TRUE(InitUTF8(a, 16));
  AddBinary(a, "\xC3\xA9", 2);
  EXPECT_EQ(test::Take(Finish(a)), Result::Utf8("\xC3\xA9"));
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.used, 0u);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(test::Take(Finish(a)), Result::Nil());
  EXPECT_EQ(Disposals(), 2);
}

TEST_F(Builders, FinishReleasesTheBlockWhenTheHostCannotBuildTheString) {
  for (bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "unicode" : "ascii");
    memory_blocks::ClearRequests();
    runtime::testing::Fail(runtime::testing::HostCall::BuildString);
    if (unicode) {
      UnicodeStringHandle u;
      ASSERT_TRUE(Init(u, 16));
      Add(u, uint16_t{'a'});
      EXPECT_EQ(test::Take(Finish(u)), Result::Nil());
      EXPECT_EQ(u.block, nullptr);
    } else {
      AsciiStringHandle a;
      ASSERT_TRUE(InitUTF8(a, 16));
      Add(a, 'a');
      EXPECT_EQ(test::Take(Finish(a)), Result::Nil());
      EXPECT_EQ(a.block, nullptr);
    }
    EXPECT_EQ(Disposals(), 1);
  }
}

}  // namespace
