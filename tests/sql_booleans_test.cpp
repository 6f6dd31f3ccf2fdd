// Replacing TRUE and FALSE: the kernel, which skips quoted literals and copies
// runs, on every supported path against the byte-by-byte reference on texts
// built from keywords, quotes and delimiters; its scan on every path against
// the plain one.
#include "encodings/kernels/sql_booleans.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/isa_paths.h"
#include "tests/support/reference/sql_text.h"

namespace {

using instruction_sets::Isa;
using instruction_sets::NameOf;

std::string Replace(const std::string& sql, Isa isa) {
  sql_text::ByteCollector sink;
  sql_text::ReplaceSQLBooleans(strings::ByteSpan(reinterpret_cast<const uint8_t*>(sql.data()), sql.size()), sink, isa);
  return sink.out;
}

TEST(ReplaceSQLBooleans, MatchesTheReferenceOnTextsOfKeywordsQuotesAndDelimiters) {
  std::mt19937 rng(45);
  const char* const kPieces[] = {"TRUE", "true", "TrUe", "FALSE",    "false", "fAlSe", "TRUEX", "FALS", "T", "F",
                                 "x",    "=",    " ",    "  ",       "(",     ")",     ",",     ";",    "'", "''",
                                 "\"",   "\\",   "\t",   "\xC3\xA9", "\x80",  ".",     "<",     "1"};
  int replaced = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string sql;
    const int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) sql += kPieces[rng() % std::size(kPieces)];
    const std::string expected = reference::ReplaceSQLBooleans(sql);
    replaced += expected != sql;
    for (Isa isa : test::SupportedIsas()) ASSERT_EQ(Replace(sql, isa), expected) << sql << " " << NameOf(isa);
  }
  EXPECT_GT(replaced, 2000);
}

TEST(FindSQLEvent, EveryPathFindsWhatThePlainPathFindsFromEveryPosition) {
  std::mt19937 rng(1433);
  const std::string kPool = "tTfFxX'\" (),;=\x01\x80\xFF.";
  for (int round = 0; round < 3000; ++round) {
    std::string sql(rng() % 70, ' ');
    for (char& c : sql) c = (rng() % 6 == 0) ? static_cast<char>(rng()) : kPool[rng() % kPool.size()];
    const strings::ByteSpan span(reinterpret_cast<const uint8_t*>(sql.data()), sql.size());
    for (size_t from = 0; from <= sql.size(); ++from) {
      const size_t plain = sql_text::FindSQLEvent(span, from, Isa::kScalar);
      for (Isa isa : test::SupportedIsas())
        ASSERT_EQ(sql_text::FindSQLEvent(span, from, isa), plain) << from << " in " << sql << " " << NameOf(isa);
    }
  }
}

// Every byte before and after a keyword is classed as the reference classes
// it: as a delimiter, or not.
TEST(ReplaceSQLBooleans, EveryByteBeforeOrAfterAKeywordIsClassedAlike) {
  int delimiters = 0;
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    for (const char* keyword : {"TRUE", "FALSE"}) {
      for (const std::string& sql : {std::string(1, b) + keyword + "  ", std::string(" ") + keyword + b + "  "}) {
        const std::string expected = reference::ReplaceSQLBooleans(sql);
        delimiters += expected.size() < sql.size();
        for (Isa isa : test::SupportedIsas()) {
          EXPECT_EQ(Replace(sql, isa), expected) << "byte " << c << " " << NameOf(isa);
        }
      }
    }
  }
  EXPECT_EQ(delimiters, 2 * 2 * (0x21 + 0x80 + 4));
}

}  // namespace
