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
#include "tests/support/method_table_rows.h"
#include "tests/support/plugin_test.h"

namespace {

// Starts the plug-in against a simulated host and reads back what it did from two process-wide
// records: the list of registrations and the journal of resolved and called host functions.
// Controls such as the host version or an unavailable function have to be set before
// REALPluginMain runs. The tests that take a function away end with test::StartPlugin(), which
// fills the registrations again.
std::vector<std::string> RegisteredDeclarations() {
  std::vector<std::string> out;
  for (const auto& r : runtime::Registrations()) out.emplace_back(r.declaration);
  return out;
}

// Gives the first exact match, or the journal's size when there is none, so an index below the
// size proves that the entry exists.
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
  // Exactly the 45 rows of the method table, in its order, byte for byte.
  const auto& table = test::kMethodTableDeclarations;
  // The loop above compares with the plug-in's own table and would still pass if a row there were
  // altered; this separate list catches that.
  const std::vector<std::string> declarations = RegisteredDeclarations();
  ASSERT_EQ(declarations.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(declarations[i], table[i]) << "row " << i + 1;
}

TEST(PluginMain, AnnouncesVersionNineBeforeAskingTheHostVersionAndBeforeRegistering) {
  test::StartPlugin();
  const size_t announced = JournalIndex("call RegisterPluginVersion 9");
  // This is the lookup, not the call, so the announcement has to come before the host function is
  // even resolved.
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

  // The second start follows one that stored 2019.25, so 0.0 also shows that the old value does
  // not survive.
  test::StartPlugin(test::Road::kOlder);
  EXPECT_EQ(rbversion_rbversion, 0.0);
  // An index equal to the journal's size means the call was never made.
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
