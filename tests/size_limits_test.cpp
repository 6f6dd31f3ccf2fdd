// Size checks near 2^31, at and just past each limit, without gigabytes of
// memory: arguments are claimed strings (tests/support/claimed_strings.h),
// which report a large length over a few real bytes, and the buffer or block
// that a method asks for once its check passes is refused (and its size read
// back), so that nothing is read past the real bytes. At a limit the method
// asks for exactly the size the check allowed; one past it, it gives nil
// without asking for anything.
//
// Where each size check is tested (this file holds what the others do not):
//
// | Check                                         | Limit        | At the limit        | Past it                 |
// |-----------------------------------------------|--------------|---------------------|-------------------------|
// | URL encoder buffer 3n + 10                    | <= 2^31 - 1  | here                | url_test                |
// | hex text 2n                                   | n < 2^30     | here                | hex_test                |
// | hex dump g = hexlen x linelen                 | <= 2^31 - 1  | hex_dump_test       | hex_test, hex_dump_test |
// | hex dump padded text 2n + |filler| x g        | <= 2^31 - 1  | here, hex_dump_test | here, hex_dump_test     |
// | hex dump output L x (line) + 1                | <= 2^31 - 1  | here, hex_dump_test | here, hex_test          |
// | quoted-printable first block n + 1024         | <= 2^31 - 1  | here                | quoted_printable_test   |
// | quoted-printable growth request               | < 0x7FFFFFF1 | needs 2 GiB of output; the same rule: builders_test
// | | code-page decoder's block, grown stepwise     | < 0x7FFFFFF1 | here, code_page_codec_test | code_pages_test  | |
// bitwise buffer la + 5                         | < 2^31       | byte_combination_test (both sides)            | |
// concatenation buffer, six lengths + 10        | < 2^31       | byte_combination_test (both sides)            | |
// random bytes, Length bytes                    | <= 2^31 - 1  | byte_combination_test                         | |
// Levenshtein matrix (la + 1)(lb + 1) x 4       | <= 2^31 - 1  | similarity_test (both sides, kernel and methods) | |
// builders' growth requests                     | < 0x7FFFFFF1 | builders_test (both sides, both builders)     | |
// builders' first block: UTF-16 length + 4096   | <= 2^31 - 1  | here (both sides)                             | |
// builders' first block: UTF-8 length + 10      | <= 2^31 - 1  | here (both sides, every road)                 | |
// widened view units 4 x count + 16             | <= 2^31 - 1  | here (both sides, every road)                 | |
// UTF-32 narrowing buffer 2n + 4                | always fits  | here (the largest)                            |
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bytes/byte_combination.h"
#include "encodings/code_pages.h"
#include "encodings/hex.h"
#include "encodings/html_entities.h"
#include "encodings/html_tags.h"
#include "encodings/quoted_printable.h"
#include "encodings/sql_text.h"
#include "encodings/url.h"
#include "platform/memory_blocks.h"
#include "strings/result_strings.h"
#include "strings/text_views.h"
#include "strings/work_buffer.h"
#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/test_heap.h"

namespace {

using test::ClaimedString;
using test::HostString;
using test::Result;

// The plug-in started with the claiming resolver.
class SizeLimits : public test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    test::StartPlugin(InitialRoad(), &test::ClaimingResolve);
  }
  void TearDown() override {
    memory_blocks::ClearFailures();
    EXPECT_EQ(test::ClaimedAlive(), 0) << "claimed strings or copies left alive";
    PluginTest::TearDown();
  }

  // Refuses every work buffer and every new block from now on, and forgets
  // what was asked before.
  static void RefuseEverything() {
    test::heap::ClearFailures();
    test::heap::Fail({0, -1});
    memory_blocks::ClearRequests();
    memory_blocks::Fail(memory_blocks::Operation::kNewHandle, {0, -1});
  }

  // The sizes of the blocks asked for since RefuseEverything.
  static std::vector<Size> BlocksAsked() {
    std::vector<Size> sizes;
    for (const memory_blocks::Request& r : memory_blocks::Requests()) {
      if (r.kind == memory_blocks::Request::Kind::kNew) sizes.push_back(r.size);
    }
    return sizes;
  }

  // One work buffer of `bytes` was asked for, and no block.
  static void ExpectBufferAsked(size_t bytes) {
    EXPECT_EQ(test::heap::Calls(), 1);
    EXPECT_EQ(test::heap::LastRequest(), bytes);
    EXPECT_TRUE(BlocksAsked().empty());
  }
  // Nothing was asked for.
  static void ExpectNothingAsked() {
    EXPECT_EQ(test::heap::Calls(), 0);
    EXPECT_TRUE(BlocksAsked().empty());
  }
};

// Methods that read their arguments through host copies or conversions, once
// per road.
class SizeLimitsOnEveryRoad : public SizeLimits, public ::testing::WithParamInterface<test::Road> {
 protected:
  test::Road InitialRoad() const override { return GetParam(); }
  bool OwnCopies() const { return GetParam() == test::Road::kNewerWithoutStringData; }
};
INSTANTIATE_TEST_SUITE_P(Roads, SizeLimitsOnEveryRoad, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

constexpr int32_t kMax = INT32_MAX;

TEST_F(SizeLimits, UrlEncoderAsksForAtMost2To31Minus1Bytes) {
  // 3 x 715827879 + 10 = 2^31 - 1.
  const ClaimedString largest(715827879), past(715827880);
  RefuseEverything();
  EXPECT_EQ(test::Take(EncodingToURL2(largest, 0)), Result::Nil());
  ExpectBufferAsked(size_t{kMax});
  RefuseEverything();
  EXPECT_EQ(test::Take(EncodingToURL2(past, 0)), Result::Nil());
  ExpectNothingAsked();
}

TEST_F(SizeLimits, HexEncoderTakesTextsBelow2To30Bytes) {
  const ClaimedString largest((1 << 30) - 1);
  RefuseEverything();
  EXPECT_EQ(test::Take(EncodingToHex(largest)), Result::Nil());
  ExpectBufferAsked(size_t{kMax} - 1);
}

TEST_F(SizeLimits, HexDumpBoundsItsPaddedTextAndItsOutput) {
  const HostString one("A", EncodingNone);
  struct Case {
    const char* what;
    int32_t input;  // claimed bytes; 0 for the one real byte 'A'
    int32_t hexlen, linelen;
    int32_t linestart, lineend, spacer, filler;  // claimed lengths; 0 for nil
    int64_t asked;                               // the output buffer; -1: nothing asked
  };
  const Case cases[] = {
      // Padded text 2n + |filler| x g, with g = 1 and two lines of one character.
      {"filler at the limit", 0, 1, 1, 0, 0, 0, kMax - 2, 2 + 1},
      {"filler one past", 0, 1, 1, 0, 0, 0, kMax - 1, -1},
      // 2n = 2^31 - 2 and the one-character default filler: 2^31 - 2 lines of one.
      {"input at the limit", 1073741823, 1, 1, 0, 0, 0, 0, kMax},
      {"input one past", 1073741824, 1, 1, 0, 0, 0, 0, -1},
      // g = 2^31 - 2 with the default filler; one line of g characters.
      {"group at the limit", 0, kMax - 2, 1, 0, 0, 0, 0, kMax - 1},
      {"group one past", 0, kMax - 1, 1, 0, 0, 0, 0, -1},
      // Output: one line of two groups of one character, then the terminating zero.
      {"spacer at the limit", 0, 1, 2, 0, 0, kMax - 3, 0, kMax},
      {"spacer one past", 0, 1, 2, 0, 0, kMax - 2, 0, -1},
      {"line start at the limit", 0, 2, 1, kMax - 3, 0, 0, 0, kMax},
      {"line end one past", 0, 2, 1, 0, kMax - 2, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClaimedString input(c.input), linestart(c.linestart), lineend(c.lineend), spacer(c.spacer), filler(c.filler);
    auto claimedOrNil = [](const ClaimedString& s, int32_t length) { return length ? s.get() : nullptr; };
    RefuseEverything();
    const test::Result result = test::Take(
        Hexstring(c.input ? input.get() : one.get(), c.hexlen, c.linelen, claimedOrNil(linestart, c.linestart),
                  claimedOrNil(lineend, c.lineend), claimedOrNil(spacer, c.spacer), claimedOrNil(filler, c.filler)));
    if (c.asked >= 0 && static_cast<uint64_t>(c.asked) <= strings::WorkBuffer::kInlineBytes) {
      // An output this short is kept inside its work buffer: nothing to refuse.
      EXPECT_EQ(result, test::Result::Ascii("41"));
      ExpectNothingAsked();
      continue;
    }
    EXPECT_EQ(result, Result::Nil());
    if (c.asked < 0) ExpectNothingAsked();
    else ExpectBufferAsked(static_cast<size_t>(c.asked));
  }
}

TEST_F(SizeLimits, QuotedPrintableFirstBlockIsAtMost2To31Minus1Bytes) {
  const ClaimedString largest(kMax - 1024);
  RefuseEverything();
  EXPECT_EQ(test::Take(EncodingToQuotedPrintable2(largest, 72)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToQuotedPrintable(largest)), Result::Nil());
  EXPECT_EQ(BlocksAsked(), (std::vector<Size>{kMax, kMax}));
}

TEST_F(SizeLimits, CodePageDecoderTakesTheLongestArgumentItsGrowingBlockWould) {
  // The stepwise growth would peak at 2147483631 bytes, one request below
  // 0x7FFFFFF1; the block is sized once for the whole output.
  const ClaimedString largest(1073741807);
  RefuseEverything();
  EXPECT_EQ(test::Take(DecodingToCP1252(largest)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToISO8859(largest)), Result::Nil());
  EXPECT_EQ(BlocksAsked(), (std::vector<Size>{2 * 1073741807, 2 * 1073741807}));
}

TEST_P(SizeLimitsOnEveryRoad, HtmlBuildersStartAtMost2To31Minus1BytesBeyondTheUTF16Copy) {
  // The UTF-16 copy of a UTF-16 string claims its length.
  const ClaimedString largest(kMax - 4096, EncodingUTF16), past(kMax - 4095, EncodingUTF16);
  for (auto method : {EncodingToHTML, DecodingToHTML}) {
    RefuseEverything();
    EXPECT_EQ(test::Take(method(largest)), Result::Nil());
    EXPECT_EQ(BlocksAsked(), std::vector<Size>{kMax});
    RefuseEverything();
    EXPECT_EQ(test::Take(method(past)), Result::Nil());
    ExpectNothingAsked();
  }
}

// The UTF-8 form of a UTF-8 text claims its length, from the host's copy or
// conversion. Without the host's copies, the plug-in's own copy of n + 4
// bytes is refused first and the text reads as empty: one block of 10 bytes.
TEST_P(SizeLimitsOnEveryRoad, TextBuildersStartAtMost2To31Minus1BytesBeyondTheUTF8Form) {
  const ClaimedString largest(kMax - 10, EncodingUTF8), past(kMax - 9, EncodingUTF8);
  const bool ownCopies = OwnCopies();
  const struct {
    const char* name;
    REALstring (*method)(REALstring);
  } methods[] = {{"RemoveHTMLTags", RemoveHTMLTags},
                 {"RemoveHTMLTagsWith", [](REALstring s) { return RemoveHTMLTagsWith(s, nullptr); }},
                 {"SQLReplaceBooleanZQT", SQLReplaceBooleanZQT}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.name);
    RefuseEverything();
    EXPECT_EQ(test::Take(m.method(largest)), Result::Nil());
    if (ownCopies) {
      EXPECT_EQ(test::heap::LastRequest(), size_t{kMax} - 10 + 4);
      EXPECT_EQ(BlocksAsked(), std::vector<Size>{10});
    } else {
      EXPECT_EQ(BlocksAsked(), std::vector<Size>{kMax});
    }
    RefuseEverything();
    EXPECT_EQ(test::Take(m.method(past)), Result::Nil());
    EXPECT_EQ(BlocksAsked(), ownCopies ? std::vector<Size>{10} : std::vector<Size>{});
  }
}

// 4 x 536870907 + 16 = 2^31 - 4; a view that cannot have its widened buffer
// reads as empty.
TEST_P(SizeLimitsOnEveryRoad, WidenedViewsAskForAtMost2To31Minus1Bytes) {
  const ClaimedString largest(2 * 536870907, EncodingUTF16), past(2 * 536870908, EncodingUTF16);
  const bool ownCopies = OwnCopies();
  {
    RefuseEverything();
    strings::rbText view(largest);
    EXPECT_EQ(view.LengthWChar(), 0);
    // Without the host's copies, the refused buffer is the copy of 2n + 4 bytes.
    EXPECT_EQ(test::heap::LastRequest(), ownCopies ? size_t{2} * 536870907 + 4 : size_t{kMax} - 3);
    EXPECT_EQ(test::heap::Calls(), 1);
  }
  {
    RefuseEverything();
    strings::rbText view(past);
    EXPECT_EQ(view.LengthWChar(), 0);
    EXPECT_EQ(test::heap::Calls(), ownCopies ? 1 : 0);
  }
}

TEST_F(SizeLimits, UTF32NarrowingBufferOfTheLongestInputFits) {
  const unsigned char fourZeros[4] = {};
  RefuseEverything();
  EXPECT_EQ(test::Take(REALBuildUnicodeString(fourZeros, kMax, EncodingUTF32)), Result::Nil());
  // 2 x (2^31 - 1) / 4 + 4: the units of 536870911 code points and four zeros.
  ExpectBufferAsked(size_t{2} * 536870911 + 4);
}

}  // namespace
