// HTML tag removal on every road by which views read strings: bracket
// counting, replacements, encodings, nil results, and release of both views
// and the builder on every path.
#include "encodings/html_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using test::HostString;
using test::Result;

class HtmlTags : public test::PluginRoadTest {};

INSTANTIATE_TEST_SUITE_P(AllRoads, HtmlTags, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

TEST_P(HtmlTags, BracketsAreCountedAndTheDepthMayGoBelowZero) {
  struct Case {
    const char* text;
    const char* out;  // null: nil
  } cases[] = {
      {"<b>bold</b> text", "bold text"},
      {"a<b", "a"},     // an unclosed tag removes the rest
      {"<<a>>b", "b"},  // brackets nest
      {"a>b<c", "ac"},  // a stray '>' removes the text up to the next '<'
      {"x > 3 <b>bold</b>", "x b/b"},
      {"1 < 2 and 3 > 2", "1  2"},
      {"no tags at all", "no tags at all"},
      {"<!-- a > b -->c", " b --"},  // comments are not recognised
      {"<p>", nullptr},              // one whole tag leaves nothing
      {"<a><b></b></a>", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const Result expected = c.out ? Result::Utf8(c.out) : Result::Nil();
    EXPECT_EQ(test::Take(RemoveHTMLTags(HostString::Text(c.text))), expected) << c.text;
  }
  EXPECT_EQ(test::Take(RemoveHTMLTags(nullptr)), Result::Nil());
}

TEST_P(HtmlTags, EachByteInsideATagBecomesOneReplacement) {
  struct Case {
    const char* text;
    std::string replacement;
    const char* out;
  } cases[] = {
      {"a<br>b", " ", "a  b"},
      {"<p>Hi</p>", "*", "*Hi**"},
      {"<\xC3\xA9>", "*", "**"},  // one copy per UTF-8 byte
      {"a<br>b", "[-]", "a[-][-]b"},
      {"a<br>b", "", "ab"},
      {"a<br>b", std::string("+\0zz", 4), "a++b"},  // cut at the first zero byte
      {"a>b<c>d", "_", "a_c_"},
      {"<a>", "\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    HostString replacement(c.replacement, EncodingUTF8);
    EXPECT_EQ(test::Take(RemoveHTMLTagsWith(HostString::Text(c.text), replacement)), Result::Utf8(c.out))
        << c.text << " with " << test::ToHex(c.replacement);
  }
}

TEST_P(HtmlTags, AnEmptyOrNilReplacementRemovesLikeTheOneArgumentForm) {
  for (const char* text : {"<b>bold</b> text", "a>b<c", "<p>", "x"}) {
    const Result plain = test::Take(RemoveHTMLTags(HostString::Text(text)));
    EXPECT_EQ(test::Take(RemoveHTMLTagsWith(HostString::Text(text), HostString("", EncodingUTF8))), plain);
    EXPECT_EQ(test::Take(RemoveHTMLTagsWith(HostString::Text(text), nullptr)), plain);
  }
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(nullptr, HostString::Text("*"))), Result::Nil());
}

TEST_P(HtmlTags, TextAndReplacementAreReadAsUTF8WhateverTheirEncoding) {
  // Without brackets the text comes back as UTF-8.
  EXPECT_EQ(test::Take(RemoveHTMLTags(HostString::Text("caf\xC3\xA9", EncodingUTF16))), Result::Utf8("caf\xC3\xA9"));
  EXPECT_EQ(test::Take(RemoveHTMLTags(HostString::Text("caf\xC3\xA9", EncodingWindowsLatin1))),
            Result::Utf8("caf\xC3\xA9"));
  // Raw bytes are read as Mac Roman: 0x8E is e with acute, two UTF-8 bytes.
  EXPECT_EQ(test::Take(RemoveHTMLTags(HostString("a\x8E<i>", EncodingNone))), Result::Utf8("a\xC3\xA9"));
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(HostString("<\x8E>", EncodingNone), HostString::Text("*"))),
            Result::Utf8("**"));
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(HostString::Text("<ab>", EncodingUTF16),
                                          HostString::Text("\xC3\xA9", EncodingUTF16))),
            Result::Utf8("\xC3\xA9\xC3\xA9"));
}

TEST_P(HtmlTags, ABuilderThatCannotStartOrGrowGivesNil) {
  HostString text = HostString::Text("<abc>");
  HostString longReplacement(std::string(5000, 'r'), EncodingUTF8);
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(text, longReplacement)), Result::Utf8(std::string(15000, 'r')));

  memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize);
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(text, longReplacement)), Result::Nil());
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(test::Take(RemoveHTMLTagsWith(text, longReplacement)), Result::Nil());
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(test::Take(RemoveHTMLTags(HostString::Text("plain"))), Result::Nil());
}

TEST_P(HtmlTags, PlainRemovalNeverGrowsItsFirstBlock) {
  std::string html;
  for (int i = 0; i < 2000; ++i) html += "<td class=\"x\">caf\xC3\xA9</td>>";
  // A text without tags keeps every byte: the tightest fit in length + 10.
  for (const std::string& text : {html, std::string(9000, 'y')}) {
    memory_blocks::ClearRequests();
    EXPECT_FALSE(test::Take(RemoveHTMLTags(HostString::Text(text))).nil);
    std::vector<Size> firstBlocks;
    for (const auto& r : memory_blocks::Requests()) {
      EXPECT_NE(r.kind, memory_blocks::Request::Kind::kResize);
      if (r.kind == memory_blocks::Request::Kind::kNew) firstBlocks.push_back(r.size);
    }
    EXPECT_EQ(firstBlocks, std::vector<Size>{static_cast<Size>(text.size() + 10)});
  }
}

TEST_P(HtmlTags, ArgumentsAreLeftAsTheyWere) {
  HostString text = HostString::Text("<b>x</b>");
  HostString replacement = HostString::Text("-");
  const runtime::testing::Fingerprint before[] = {runtime::testing::FingerprintOf(text),
                                                  runtime::testing::FingerprintOf(replacement)};
  test::Take(RemoveHTMLTagsWith(text, replacement));
  for (const auto& f : before) EXPECT_TRUE(f.Unchanged());
}

}  // namespace
