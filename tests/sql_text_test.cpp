// The SQL text helpers through the host, on every road by which views read
// strings: the MySQL escapes and their raw-bytes result, the TRUE/FALSE
// statements, text outside ASCII kept whole, nil results, and release of the
// work buffer, the view and the builder on every path.
#include "encodings/sql_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/sql_text.h"
#include "tests/support/test_heap.h"

namespace {

using test::HostString;
using test::Result;

class SqlText : public test::PluginRoadTest {};
INSTANTIATE_TEST_SUITE_P(AllRoads, SqlText, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

// ---- DecodingFromMySQL ------------------------------------------------------------------------

TEST_P(SqlText, MySQLEscapesGiveTheirByteAndOtherBackslashesStay) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"It\\'s", "It's"},
      {"a\\nb", "a\nb"},
      {"\\\\n", "\\n"},  // an escaped backslash; the 'n' after it is text
      {"\\x", "\\x"},
      {"\\N", "\\N"},  // the letters are case-sensitive
      {"\\z\\B", "\\z\\B"},
      {"\\0", std::string(1, '\0')},
      {"50\\%", "50%"},
      {"a\\_b\\Z\\b\\r\\t\\\"", "a_b\x1A\x08\r\t\""},
      {"ends in \\", "ends in \\"},
      {"\\", "\\"},
      {"\\\\\\", "\\\\"},
      {"caf\xC3\xA9\\n", "caf\xC3\xA9\n"},
      {"plain ASCII", "plain ASCII"},  // raw bytes, whatever they hold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Take(DecodingFromMySQL(HostString(c.in, EncodingUTF8))), Result::Of(c.out, EncodingNone)) << c.in;
  }
  // The tag is not looked at: UTF-16 bytes are walked as bytes.
  EXPECT_EQ(test::Take(DecodingFromMySQL(HostString(std::string("\\\0n\0", 4), EncodingUTF16))),
            Result::Of(std::string("\\\0n\0", 4), EncodingNone));
  EXPECT_EQ(test::Take(DecodingFromMySQL(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingFromMySQL(HostString("", EncodingUTF8))), Result::Nil());
}

TEST_P(SqlText, MySQLDecoderGivesNilWithoutAWorkBufferOrAResult) {
  // Longer than the buffers that a WorkBuffer keeps inside itself.
  std::string text, decoded;
  for (int i = 0; i < 60; ++i) text += "It\\'s", decoded += "It's";
  HostString s(text, EncodingUTF8);
  test::heap::Fail({});
  EXPECT_EQ(test::Take(DecodingFromMySQL(s)), Result::Nil());
  EXPECT_EQ(test::heap::Calls(), 1);
  runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
  EXPECT_EQ(test::Take(DecodingFromMySQL(s)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingFromMySQL(s)), Result::Of(decoded, EncodingNone));
}

// ---- SQLReplaceBooleanZQT -----------------------------------------------------------------------

TEST_P(SqlText, KeywordsAreReplacedOnlyAsWholeTokensOutsideQuotes) {
  struct Case {
    const char* in;
    const char* out;  // null: unchanged
  } cases[] = {
      {"SELECT * FROM t WHERE a = TRUE AND b = FALSE ORDER BY c", "SELECT * FROM t WHERE a = 1 AND b = 0 ORDER BY c"},
      {"x = true and y = False  ", "x = 1 and y = 0  "},
      {"WHERE a = TRUE", nullptr},  // too few bytes after TRUE
      {"WHERE a = TRUE;", nullptr},
      {"WHERE a = TRUE; ", "WHERE a = 1; "},
      {"WHERE a = FALSE;", "WHERE a = 0;"},
      {"WHERE a = FALSE", nullptr},
      {"(TRUE),(FALSE)", "(1),(0)"},
      {"a=TRUE AND b", nullptr},  // '=' is no delimiter
      {"TRUEX OR FALSEY", nullptr},
      {"xTRUE OR y", nullptr},
      {"'TRUE' , TRUE OR x", "'TRUE' , 1 OR x"},
      {"'say \"hi' TRUE OR x", "'say \"hi' 1 OR x"},  // a quotation mark in a single-quoted literal
      {"\"it's\" TRUE OR x", "\"it's\" 1 OR x"},      // and an apostrophe in a double-quoted one
      {"'it\\'s' TRUE OR x", nullptr},                // the backslash means nothing
      {"'it''s' TRUE OR x", "'it''s' 1 OR x"},        // a doubled quote leaves the state as it was
      {"'unclosed TRUE OR FALSE OR x", nullptr},
      {"TRUE\tFALSE\nTRUE\x01x", "1\t0\n1\x01x"},  // control characters delimit
      {"TRUE ", nullptr},                          // fewer than 6 bytes: unchanged
      {"f", nullptr},
  };
  for (const Case& c : cases) {
    const Result expected = Result::Utf8(c.out ? c.out : c.in);
    EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(HostString::Text(c.in))), expected) << c.in;
  }
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(HostString("", EncodingUTF8))), Result::Nil());
}

// Characters outside ASCII come through intact (the ASCII form would have
// replaced each of them); their bytes are delimiters, so a keyword right after
// one starts a token.
TEST_P(SqlText, TextOutsideASCIIPassesThroughIntact) {
  struct Case {
    HostString in;
    const char* out;
  } cases[] = {
      {HostString::Text("UPDATE t SET name = 'Zo\xC3\xAB', ok = TRUE WHERE id = 1"),
       "UPDATE t SET name = 'Zo\xC3\xAB', ok = 1 WHERE id = 1"},
      {HostString::Text("\xE2\x82\xAC"
                        "TRUE, x"),
       "\xE2\x82\xAC"
       "1, x"},
      {HostString::Text("caf\xC3\xA9 = FALSE \xE4\xB8\xAD", EncodingUTF16), "caf\xC3\xA9 = 0 \xE4\xB8\xAD"},
      {HostString("caf\xE9 TRUE  ", EncodingWindowsLatin1), "caf\xC3\xA9 1  "},
      {HostString("\x8E TRUE  ", EncodingNone), "\xC3\xA9 1  "},  // raw bytes are read as Mac Roman
  };
  for (const Case& c : cases) EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(c.in)), Result::Utf8(c.out)) << c.out;
}

TEST_P(SqlText, ASCIITextGivesWhatTheASCIIFormGives) {
  std::mt19937 rng(7);
  const char* const kPieces[] = {"TRUE", "false", "x", " ", "(", ",", "'", "\"", "=", "\\", ";", "\n"};
  for (int round = 0; round < 300; ++round) {
    std::string sql;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 16); i < n; ++i) sql += kPieces[rng() % std::size(kPieces)];
    HostString s = HostString::Text(sql, EncodingASCII);
    EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(s)), Result::Utf8(reference::ReplaceSQLBooleans(sql))) << sql;
  }
}

TEST_P(SqlText, ReplacementGivesNilWhenTheTextOrTheBuilderCannotBeHad) {
  HostString sql = HostString::Text("a = TRUE OR b");
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(HostString("TRUE OR x", 0x12345678))), Result::Nil());
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(sql)), Result::Nil());
  runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(sql)), Result::Nil());
  // A UTF-16 text needs a conversion on every road; refused, it reads as empty.
  HostString sql16 = HostString::Text("a = TRUE OR b", EncodingUTF16);
  runtime::testing::Fail(runtime::testing::HostCall::kGetStringData);
  runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(sql16)), Result::Nil());
  runtime::testing::ClearFailures();
  EXPECT_EQ(test::Take(SQLReplaceBooleanZQT(sql16)), Result::Utf8("a = 1 OR b"));
}

// The builder starts at the text's length + 10 bytes and never grows.
TEST_P(SqlText, ReplacementUsesOneBlockOfTheTextsLengthPlusTen) {
  std::string script;
  for (int i = 0; i < 500; ++i) script += "INSERT INTO t VALUES (TRUE, 'caf\xC3\xA9', FALSE);\n";
  memory_blocks::ClearRequests();
  Result out = test::Take(SQLReplaceBooleanZQT(HostString::Text(script)));
  EXPECT_EQ(out.bytes.size(), script.size() - 500 * 7);
  ASSERT_EQ(memory_blocks::Requests().size(), 2u);
  EXPECT_EQ(memory_blocks::Requests()[0].kind, memory_blocks::Request::Kind::kNew);
  EXPECT_EQ(memory_blocks::Requests()[0].size, static_cast<Size>(script.size() + 10));
  EXPECT_EQ(memory_blocks::Requests()[1].kind, memory_blocks::Request::Kind::kDispose);
}

}  // namespace
