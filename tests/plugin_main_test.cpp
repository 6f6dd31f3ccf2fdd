// Start-up: what the host sees when it loads the plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_version.h"
#include "plugin/method_table.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

// The host-visible methods in registration order.
const std::vector<std::string> kHostTable = {
    "JaroWinklerDistanceZQT(a as string, b as string) as double",
    "LevenshteinDistanceZQT(a as string, b as string) as double",
    "ScientificStrZQT(d as double, digits as integer) as string",
    "StrZQT(d as double) as string",
    "RandomBytesStringZQT(Length as integer, ASCII as boolean=false) as string",
    "StrCompBytesZQT(a as string, b as string) as integer",
    "StrCompCharactersZQT(a as string, b as string) as integer",
    "CountOccurancesZQT(s as string, find as string) as integer",
    "DetectUnicodeMarkersZQT(s as string) as integer",
    "GetUnicodeMarkersZQT(kind as integer) as string",
    "StringIsHTMLreadyZQT(s as string) as boolean",
    "StringANDZQT(a as string,b as string) as string",
    "StringORZQT(a as string,b as string) as string",
    "StringXORZQT(a as string,b as string) as string",
    "StringXOR2ZQT(a as string,b as string) as string",
    "UnicodeStringZQT(s as string) as string",
    "NativeStringZQT(s as string) as string",
    "DecodingFromMySQLZQT(s as string) as string",
    "EncodingToHTMLZQT(s as string) as string",
    "DecodingFromHTMLZQT(s as string) as string",
    "EncodingToURLZQT(s as string) as string",
    "EncodingToURLZQT(s as string, options as integer) as string",
    "DecodingFromURLZQT(s as string) as string",
    "DecodingFromURLZQT(s as string, options as integer) as string",
    "EncodingToQuotedPrintableZQT(s as string) as string",
    "EncodingToQuotedPrintableZQT(s as string, LineLen as integer) as string",
    "DecodingFromQuotedPrintableZQT(s as string) as string",
    "HexstringZQT(input as string, hexlen as integer, linelen as integer, linestart as string, "
    "lineend as string, spacer as string,filler as string) as string",
    "EncodingToISO8859ZQT(s as string) as string",
    "DecodingFromISO8859ZQT(s as string) as string",
    "EncodingToCP1252ZQT(s as string) as string",
    "DecodingFromCP1252ZQT(s as string) as string",
    "EncodingToHexZQT(s as string) as string",
    "DecodingFromHexZQT(s as string) as string",
    "ReplaceNonPrintableCharactersZQT(s as string, replacevalue as integer=46) as string",
    "IsASCIIStringZQT(s as string) as boolean",
    "IsASCIIStringZQT(s as string, mode as integer) as boolean",
    "RemoveHTMLTagsZQT(AsciiTextWithTags as string) as string",
    "RemoveHTMLTagsWithZQT(AsciiTextWithTags as string, Replacement as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string, f as "
    "string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string, e as string) as "
    "string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string, d as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string, c as string) as string",
    "ConcatBinaryStringsZQT(a as string, b as string) as string",
    "SQLReplaceBooleanZQT(SQL as string) as string",
};

std::vector<std::string> RegisteredDeclarations() {
  std::vector<std::string> out;
  for (const auto& r : runtime::Registrations()) out.emplace_back(r.declaration);
  return out;
}

size_t JournalIndex(const std::string& entry) {
  const auto& journal = runtime::testing::Journal();
  auto it = std::find(journal.begin(), journal.end(), entry);
  return it == journal.end() ? journal.size() : static_cast<size_t>(it - journal.begin());
}

TEST(PluginMain, RegistersTheTableInOrderByteForByte) {
  test::StartPlugin();
  const auto& registered = runtime::Registrations();
  ASSERT_EQ(registered.size(), kGlobalMethodCount);
  for (size_t i = 0; i < kGlobalMethodCount; ++i) {
    SCOPED_TRACE(globalMethods[i].declaration);
    EXPECT_EQ(registered[i].function, globalMethods[i].function);
    EXPECT_EQ(registered[i].setter, nullptr);
    EXPECT_STREQ(registered[i].declaration, globalMethods[i].declaration);
    EXPECT_EQ(registered[i].flags, 4u);
    EXPECT_NE(registered[i].function, nullptr);
  }
  // Every declaration is one of the host table's, and they come in its order.
  std::vector<std::string> declarations = RegisteredDeclarations();
  size_t next = 0;
  for (const std::string& d : declarations) {
    auto it = std::find(kHostTable.begin() + next, kHostTable.end(), d);
    ASSERT_NE(it, kHostTable.end()) << "not in the host table, or out of order: " << d;
    next = static_cast<size_t>(it - kHostTable.begin()) + 1;
  }
}

TEST(PluginMain, AnnouncesVersionNineBeforeAskingTheHostVersionAndBeforeRegistering) {
  test::StartPlugin();
  const size_t announced = JournalIndex("call RegisterPluginVersion 9");
  const size_t asked = JournalIndex("resolve REALGetRBVersion");
  const size_t firstRegistration = [] {
    const auto& journal = runtime::testing::Journal();
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].rfind("call PluginRegisterMethod ", 0) == 0) return i;
    return journal.size();
  }();
  ASSERT_LT(announced, runtime::testing::Journal().size());
  EXPECT_LT(announced, asked);
  EXPECT_LT(asked, firstRegistration);
  EXPECT_LT(firstRegistration, runtime::testing::Journal().size());
}

TEST(PluginMain, KeepsTheHostVersionOrZeroWithoutOne) {
  runtime::testing::ResetControls();
  runtime::testing::SetHostVersion(2019.25);
  REALPluginMain(&runtime::Resolve);
  EXPECT_EQ(rbversion_rbversion, 2019.25);

  test::StartPlugin(test::Road::Older);
  EXPECT_EQ(rbversion_rbversion, 0.0);
  EXPECT_EQ(JournalIndex("call REALGetRBVersion"), runtime::testing::Journal().size());
}

TEST(PluginMain, StartsWithoutRegisterPluginVersion) {
  runtime::testing::ResetControls();
  runtime::testing::SetUnavailable("RegisterPluginVersion");
  runtime::testing::SetHostVersion(2013.0);
  REALPluginMain(&runtime::Resolve);
  EXPECT_EQ(rbversion_rbversion, 2013.0);
  EXPECT_EQ(runtime::Registrations().size(), kGlobalMethodCount);
  test::StartPlugin();
}

TEST(PluginMain, RegistersNothingWithoutPluginRegisterMethod) {
  runtime::testing::ResetControls();
  runtime::testing::SetUnavailable("PluginRegisterMethod");
  REALPluginMain(&runtime::Resolve);
  EXPECT_TRUE(runtime::Registrations().empty());
  test::StartPlugin();
}

}  // namespace
