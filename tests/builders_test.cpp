// Growable string builders, as one typed test over both: the room each
// append needs and the size it asks for, read from the memory blocks' request
// log; runs appended exactly as single appends; output that survives moves of
// the block; growth failure losing the whole output; the size limit; and the
// strings Finish makes. Appends that only one builder has follow at the end.
#include "strings/builders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

// Sets a builder's length directly, so that it appears to hold nearly 2 GiB
// while its block holds a few bytes.
template <typename Builder>
struct BuilderProbe {
  static void SetLength(Builder& h, uint32_t length) {
    if constexpr (std::is_same_v<Builder, strings::AsciiStringHandle>) h.used_ = length;
    else h.count_ = length;
  }
};

namespace {

using memory_blocks::Request;
using test::Result;
using Kind = memory_blocks::Request::Kind;

// ---- The block's request log ------------------------------------------------------

// The sizes of the requests of one kind in the log, granted or not.
std::vector<Size> Sizes(Kind kind) {
  std::vector<Size> sizes;
  for (const Request& r : memory_blocks::Requests()) {
    if (r.kind == kind) sizes.push_back(r.size);
  }
  return sizes;
}

std::vector<Size> Resizes() { return Sizes(Kind::kResize); }

size_t ResizesOf(Handle h) {
  size_t n = 0;
  for (const Request& r : memory_blocks::Requests()) n += r.kind == Kind::kResize && r.handle == h;
  return n;
}

int Disposals() { return static_cast<int>(Sizes(Kind::kDispose).size()); }

// ---- The two builders ----------------------------------------------------------------

// What a typed test needs of a builder: its initialiser, an append of one
// element and of a short ASCII text, its length, and the figures of its
// growth rule.
struct ByteBuilder {
  using Handle = strings::AsciiStringHandle;
  static bool Init(Handle& h, int32_t capacity) { return h.InitUTF8(capacity); }
  static void AddOne(Handle& h, char c) { h.Add(static_cast<unsigned char>(c)); }
  static void AddText(Handle& h, const char* ascii) { h.AddString(ascii); }
  static void AddEach(Handle& h, const std::string& ascii) {
    h.AddEach(strings::ByteSpan(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()));
  }
  static uint32_t Length(const Handle& h) { return h.used(); }
  // Room an append of one element needs, and what a growth asks for, at `length`.
  static int64_t NeedForOne(int64_t length) { return length + 5; }
  // One non-ASCII element and its UTF-8 form in the result.
  static void AddSample(Handle& h) { h.AddBinary(strings::ByteSpan(reinterpret_cast<const uint8_t*>("\xC3\xA9"), 2)); }
  static constexpr const char* kSampleUtf8 = "\xC3\xA9";
};

struct UnitBuilder {
  using Handle = strings::UnicodeStringHandle;
  static bool Init(Handle& h, int32_t capacity) { return h.Init(capacity); }
  static void AddOne(Handle& h, char c) { h.Add(uint16_t{static_cast<unsigned char>(c)}); }
  static void AddText(Handle& h, const char* ascii) {
    for (const char* p = ascii; *p; ++p) AddOne(h, *p);
  }
  static void AddEach(Handle& h, const std::string& ascii) {
    const std::u16string units(ascii.begin(), ascii.end());
    h.AddEach(strings::Span<const uint16_t>(reinterpret_cast<const uint16_t*>(units.data()), units.size()));
  }
  static uint32_t Length(const Handle& h) { return h.count(); }
  static int64_t NeedForOne(int64_t length) { return 2 * length + 10; }
  static void AddSample(Handle& h) { h.Add(uint16_t{0x00E9}); }
  static constexpr const char* kSampleUtf8 = "\xC3\xA9";
};

template <typename B>
class Builder : public test::PluginTest {
 protected:
  using H = typename B::Handle;
  void SetUp() override {
    PluginTest::SetUp();
    memory_blocks::ClearRequests();
  }
  void TearDown() override {
    memory_blocks::ClearFailures();
    PluginTest::TearDown();
  }
};

using BothBuilders = ::testing::Types<ByteBuilder, UnitBuilder>;
class BuilderNames {
 public:
  template <typename B>
  static std::string GetName(int) {
    return std::is_same_v<B, ByteBuilder> ? "Bytes" : "Units";
  }
};
TYPED_TEST_SUITE(Builder, BothBuilders, BuilderNames);

// The byte builder's sixth byte needs exactly 10 bytes, the unit builder's
// first unit; the next append asks for its need + 4096.
TYPED_TEST(Builder, GrowsOnTheFirstAppendThatATenByteBlockCannotHold) {
  using B = TypeParam;
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 10));
  std::string appended;
  while (B::NeedForOne(B::Length(h)) <= 10) {
    const char c = static_cast<char>('a' + appended.size());
    B::AddOne(h, c);
    appended += c;
  }
  EXPECT_EQ(appended.size(), (std::is_same_v<B, ByteBuilder> ? 6u : 1u));
  EXPECT_TRUE(Resizes().empty());
  EXPECT_EQ(h.capacity(), 10);
  const Size request = static_cast<Size>(B::NeedForOne(B::Length(h)) + 4096);
  EXPECT_EQ(request, (std::is_same_v<B, ByteBuilder> ? 6 + 1 + 4100 : 2 + 4106));
  B::AddOne(h, 'z');
  EXPECT_EQ(Resizes(), std::vector<Size>{request});
  EXPECT_EQ(h.capacity(), request);
  EXPECT_EQ(test::Take(h.Finish()), Result::Utf8(appended + "z"));
}

TYPED_TEST(Builder, EmptyFirstBlockIsActiveAndGrowsOnTheFirstAppend) {
  using B = TypeParam;
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 0));
  EXPECT_TRUE(h.has_block());
  EXPECT_EQ(Sizes(Kind::kNew), std::vector<Size>{0});
  B::AddOne(h, 'x');
  EXPECT_EQ(Resizes(), std::vector<Size>{static_cast<Size>(B::NeedForOne(0) + 4096)});
  EXPECT_EQ(test::Take(h.Finish()), Result::Utf8("x"));
}

// A run appended at once makes the same requests, at the same elements, and
// the same output as the same elements appended one by one, whatever the
// first capacity and wherever the run starts.
TYPED_TEST(Builder, RunsGrowExactlyAsSingleAppends) {
  using B = TypeParam;
  const std::string run(9000, 'r');
  for (int32_t first : {0, 1, 9, 10, 11, 100, 4107, 20000}) {
    for (size_t before : {size_t{0}, size_t{3}, size_t{4093}}) {
      for (size_t length : {size_t{1}, size_t{2}, size_t{4097}, run.size()}) {
        SCOPED_TRACE(testing::Message() << "first " << first << ", before " << before << ", run " << length);
        const std::string prefix(before, 'p');
        const std::string part = run.substr(0, length);
        auto sizes = [&](bool atOnce) {
          memory_blocks::ClearRequests();
          typename B::Handle h;
          EXPECT_TRUE(B::Init(h, first));
          for (char c : prefix) B::AddOne(h, c);
          if (atOnce) {
            B::AddEach(h, part);
          } else {
            for (char c : part) B::AddOne(h, c);
          }
          B::AddOne(h, 'e');
          std::vector<Size> log = Resizes();
          log.push_back(h.capacity());
          EXPECT_EQ(test::Take(h.Finish()), Result::Utf8(prefix + part + "e"));
          return log;
        };
        EXPECT_EQ(sizes(true), sizes(false));
      }
    }
  }
}

TYPED_TEST(Builder, BlockIsUnpinnedBetweenAppends) {
  using B = TypeParam;
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 64));
  B::AddText(h, "before");
  // Someone else's resize may move the data between appends; the builder must
  // find them through the handle, and the block must not be left pinned.
  const Ptr old = *h.handle();
  SetHandleSize(h.handle(), 128);
  EXPECT_EQ(GetHandleSize(h.handle()), 128) << "the block was left pinned";
  // Only the sanitizer build moves on every resize; elsewhere the allocator
  // may grow the block in place.
  if (memory_blocks::ResizesAlwaysMove()) {
    EXPECT_NE(*h.handle(), old);
  }
  B::AddText(h, " after");
  EXPECT_EQ(test::Take(h.Finish()), Result::Utf8("before after"));
}

TYPED_TEST(Builder, FailedGrowthLosesTheWholeOutput) {
  using B = TypeParam;
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 10));
  while (B::NeedForOne(B::Length(h)) <= 10) B::AddOne(h, 'a');
  memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize);
  B::AddOne(h, 'g');
  EXPECT_FALSE(h.has_block());
  EXPECT_EQ(B::Length(h), 0u);
  EXPECT_EQ(h.capacity(), 0);
  EXPECT_EQ(Disposals(), 1);

  // Later appends, even ones a fresh block would hold, ask for nothing.
  memory_blocks::ClearRequests();
  B::AddOne(h, 'h');
  B::AddText(h, "ij");
  B::AddEach(h, "kl");
  B::AddSample(h);
  EXPECT_TRUE(memory_blocks::Requests().empty());
  EXPECT_EQ(test::Take(h.Finish()), Result::Nil());
}

TYPED_TEST(Builder, FailedOrNegativeFirstBlockLeavesAnInertBuilder) {
  using B = TypeParam;
  struct Case {
    const char* what;
    int32_t capacity;
    bool failNew;
  };
  for (const Case& c :
       {Case{"negative", -1, false}, Case{"most negative", INT32_MIN, false}, Case{"no memory", 16, true}}) {
    SCOPED_TRACE(c.what);
    memory_blocks::ClearRequests();
    if (c.failNew) memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
    typename B::Handle h;
    EXPECT_FALSE(B::Init(h, c.capacity));
    EXPECT_FALSE(h.has_block());
    EXPECT_EQ(h.capacity(), 0);
    // A negative capacity never reaches the allocator.
    EXPECT_EQ(Sizes(Kind::kNew).size(), c.failNew ? 1u : 0u);

    memory_blocks::ClearRequests();
    B::AddText(h, "abc");
    B::AddEach(h, "def");
    EXPECT_TRUE(memory_blocks::Requests().empty());
    EXPECT_EQ(test::Take(h.Finish()), Result::Nil());
  }
}

// A request is refused without reaching the allocator from 0x7FFFFFF1 on.
// The builder appears to hold nearly 2 GiB while its block holds 16 bytes; a
// request that is granted would write far past the block, so each case either
// is refused outright or meets an armed resize failure.
TYPED_TEST(Builder, RequestsFromTheLimitOnAreRefusedAndTheBlockReleased) {
  using B = TypeParam;
  constexpr int64_t kLimit = 0x7FFFFFF1;
  constexpr bool kBytes = std::is_same_v<B, ByteBuilder>;
  struct Case {
    const char* what;
    uint32_t length;
    bool asked;  // whether SetHandleSize is asked at all
  };
  // The lengths at which one more element asks for one below the limit, and
  // for the limit (bytes) or one past it (units, whose requests are even).
  const uint32_t below = kBytes ? kLimit - 1 - 4101 : (kLimit - 1 - 4106) / 2;
  const uint32_t at = kBytes ? kLimit - 4101 : (kLimit + 1 - 4106) / 2;
  const Case kCases[] = {
      {"request one below the limit", below, true},
      {"request at or past the limit", at, false},
      // 32-bit arithmetic would wrap these to a small need that fits.
      {"length near 2^32", 0xFFFFFF00u, false},
      {"2 x length wraps to 0", 0x80000000u, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    memory_blocks::ClearRequests();
    memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize);
    typename B::Handle h;
    ASSERT_TRUE(B::Init(h, 16));
    BuilderProbe<typename B::Handle>::SetLength(h, c.length);
    B::AddOne(h, 'x');
    EXPECT_FALSE(h.has_block());
    EXPECT_EQ(B::Length(h), 0u);
    EXPECT_EQ(h.capacity(), 0);
    if (c.asked) {
      EXPECT_EQ(Resizes(), std::vector<Size>{static_cast<Size>(B::NeedForOne(c.length) + 4096)});
      EXPECT_EQ(B::NeedForOne(c.length) + 4096, kLimit - 1);
    } else {
      EXPECT_TRUE(Resizes().empty());
    }
    EXPECT_EQ(Disposals(), 1);
    memory_blocks::ClearFailures();
  }
}

// A UTF-16 unit 0x00E9 finishes to its UTF-8 bytes C3 A9; the bytes C3 A9
// finish to themselves tagged UTF-8.
TYPED_TEST(Builder, FinishMakesTheHostStringAndReleasesTheBlock) {
  using B = TypeParam;
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 16));
  B::AddSample(h);
  EXPECT_EQ(test::Take(h.Finish()), Result::Utf8(B::kSampleUtf8));
  EXPECT_FALSE(h.has_block());
  EXPECT_EQ(B::Length(h), 0u);
  EXPECT_EQ(h.capacity(), 0);
  EXPECT_EQ(Disposals(), 1);
  EXPECT_EQ(test::Take(h.Finish()), Result::Nil()) << "a second Finish";

  typename B::Handle empty;
  ASSERT_TRUE(B::Init(empty, 16));
  EXPECT_EQ(test::Take(empty.Finish()), Result::Nil());
  EXPECT_EQ(Disposals(), 2) << "Finish releases the block also when nothing was appended";
}

TYPED_TEST(Builder, FinishReleasesTheBlockWhenTheHostCannotBuildTheString) {
  using B = TypeParam;
  runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
  typename B::Handle h;
  ASSERT_TRUE(B::Init(h, 16));
  B::AddOne(h, 'a');
  EXPECT_EQ(test::Take(h.Finish()), Result::Nil());
  EXPECT_FALSE(h.has_block());
  EXPECT_EQ(Disposals(), 1);
}

TYPED_TEST(Builder, ReleasesAnUnfinishedBlockWhenItGoes) {
  using B = TypeParam;
  {
    typename B::Handle h;
    ASSERT_TRUE(B::Init(h, 16));
    B::AddOne(h, 'a');
  }
  EXPECT_EQ(Disposals(), 1);
}

// ---- Appends of one builder only ----------------------------------------------------

class Builders : public Builder<ByteBuilder> {};

// Each kind of append asks for what it needs + 4096 when the block is too small.
TEST_F(Builders, EveryAppendAsksForWhatItNeedsPlus4096) {
  struct Case {
    const char* what;
    std::function<void(strings::AsciiStringHandle&, strings::UnicodeStringHandle&)> append;
    Size request;  // asked for by the append into an empty block after "ab"
  };
  const auto bytes = [](const char* s) {
    return strings::ByteSpan(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
  };
  const Case kCases[] = {
      {"AddBinary 3", [&](auto& a, auto&) { a.AddBinary(bytes("xyz")); }, 2 + 3 + 4100},
      {"Add byte", [](auto& a, auto&) { a.Add(static_cast<unsigned char>('x')); }, 2 + 4101},
      {"AddString 4", [](auto& a, auto&) { a.AddString("wxyz"); }, 2 + 4 + 4100},
      {"AddEach 2", [&](auto& a, auto&) { a.AddEach(bytes("xy")); }, 2 + 4101},
      {"Add unit", [](auto&, auto& u) { u.Add(uint16_t{'x'}); }, 2 * 4 + 4106},
      {"Add name amp", [](auto&, auto& u) { u.Add("amp"); }, 2 * (4 + 3) + 4104},
      {"Add empty name", [](auto&, auto& u) { u.Add(""); }, 2 * 4 + 4104},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    memory_blocks::ClearRequests();
    // Each first block is filled exactly: "ab" needs 2 + 4 bytes; the four
    // units of '&ab;' need 2 × (0 + 2) + 8.
    strings::AsciiStringHandle a;
    strings::UnicodeStringHandle u;
    ASSERT_TRUE(a.InitUTF8(6));
    ASSERT_TRUE(u.Init(12));
    a.AddString("ab");
    u.Add("ab");
    EXPECT_TRUE(Resizes().empty());
    memory_blocks::ClearRequests();
    c.append(a, u);
    EXPECT_EQ(Resizes(), std::vector<Size>{c.request});
    EXPECT_TRUE(a.capacity() == c.request || u.capacity() == c.request);
    test::Take(a.Finish());
    test::Take(u.Finish());
  }
}

// Many appends of every kind, across many moves of the block: the output is
// exactly what was appended, and the block grows at most once per 4096 bytes.
TEST_F(Builders, OutputSurvivesEveryMoveOfTheBlock) {
  strings::AsciiStringHandle a;
  strings::UnicodeStringHandle u;
  ASSERT_TRUE(a.InitUTF8(1));
  ASSERT_TRUE(u.Init(1));
  std::string expectedBytes;
  std::string expectedText;
  size_t units = 0;
  for (int i = 0; i < 5000; ++i) {
    const char letter = static_cast<char>('a' + i % 26);
    switch (i % 4) {
      case 0:
        a.Add(static_cast<unsigned char>(letter));
        expectedBytes += letter;
        u.Add(uint16_t{static_cast<unsigned char>(letter)});
        expectedText += letter;
        units += 1;
        break;
      case 1:
        a.AddString("\xC3\xA9t\xC3\xA9");
        expectedBytes += "\xC3\xA9t\xC3\xA9";
        u.Add(uint16_t{0x00E9});
        expectedText += "\xC3\xA9";
        units += 1;
        break;
      case 2:
        a.AddBinary(strings::ByteSpan(reinterpret_cast<const uint8_t*>("\0\x01\x02"), 3));
        expectedBytes += std::string("\0\x01\x02", 3);
        u.Add("#39");
        expectedText += "&#39;";
        units += 5;
        break;
      case 3: {
        const uint16_t pair[2] = {'x', static_cast<uint16_t>(letter)};
        a.AddEach(strings::ByteSpan(reinterpret_cast<const uint8_t*>(&letter), 1));
        expectedBytes += letter;
        u.AddEach(strings::Span<const uint16_t>(pair, 2));
        expectedText += std::string("x") + letter;
        units += 2;
        break;
      }
    }
  }
  const size_t byteResizes = ResizesOf(a.handle());
  const size_t unitResizes = ResizesOf(u.handle());
  EXPECT_GE(byteResizes, 2u);
  EXPECT_LE(byteResizes, expectedBytes.size() / 4096 + 1);
  EXPECT_GE(unitResizes, 2u);
  EXPECT_LE(unitResizes, 2 * units / 4096 + 1);
  EXPECT_EQ(test::Take(a.Finish()), Result::Utf8(expectedBytes));
  EXPECT_EQ(test::Take(u.Finish()), Result::Utf8(expectedText));
}

TEST_F(Builders, AppendsOfNothingNeitherWriteNorGrow) {
  strings::AsciiStringHandle a;
  ASSERT_TRUE(a.InitUTF8(0));
  a.AddString(nullptr);
  a.AddString("");
  a.AddBinary(strings::ByteSpan());
  a.AddEach(strings::ByteSpan());
  strings::UnicodeStringHandle u;
  ASSERT_TRUE(u.Init(0));
  u.AddEach(strings::Span<const uint16_t>());
  u.Add(static_cast<const char*>(nullptr));
  EXPECT_EQ(a.used(), 0u);
  EXPECT_EQ(u.count(), 0u);
  EXPECT_TRUE(Resizes().empty());
  EXPECT_EQ(test::Take(a.Finish()), Result::Nil());
  EXPECT_EQ(test::Take(u.Finish()), Result::Nil());
}

TEST_F(Builders, EntityNamesBecomeAmpersandNameSemicolon) {
  struct Case {
    const char* name;
    const char* expected;
  };
  constexpr Case kCases[] = {{"amp", "&amp;"}, {"", "&;"}, {"#39", "&#39;"}, {"eacute", "&eacute;"}};
  for (const Case& c : kCases) {
    strings::UnicodeStringHandle u;
    ASSERT_TRUE(u.Init(4));
    u.Add(c.name);
    EXPECT_EQ(u.count(), std::strlen(c.name) + 2);
    EXPECT_EQ(test::Take(u.Finish()), Result::Utf8(c.expected)) << c.name;
  }
}

TEST_F(Builders, ByteBuilderTagsItsResultUTF8) {
  strings::AsciiStringHandle a;
  EXPECT_EQ(a.encoding(), 0u);
  EXPECT_FALSE(a.InitUTF8(-1));
  EXPECT_EQ(a.encoding(), EncodingUTF8) << "set whatever follows";
}

}  // namespace
