// The runtime's resolver and registrations: every entry point handed out by
// name and nothing else, names withheld and offered again, the host version
// and its absence, the framework's LenB, and the journal of lookups and calls.
#include "runtime/runtime_entry_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/runtime_fixture.h"

namespace {

using Host = test::RuntimeHost;
using host_abi::EntryPoint;
using test::FromHex;
using test::HostString;
using test::RuntimeEntry;

// ---- Resolving ---------------------------------------------------------------

class Resolve : public test::RuntimeTest {};

// The whole journal is compared at the end, so a lookup made before the loop would fail this test.
TEST_F(Resolve, HandsOutEveryEntryPointAndJournalsEveryLookup) {
  std::vector<std::string> expected;
  std::vector<void*> seen;
  for (const char* name : host_abi::kEntryPointNames) {
    void* p = runtime::Resolve(name);
    EXPECT_NE(p, nullptr) << name;
    // The search runs before the address is added, so a match means an earlier name got the same
    // pointer.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 0) << name << " shares an address";
    seen.push_back(p);
    expected.push_back(std::string("resolve ") + name);
  }
  // An unknown name, a known one in the wrong case and an empty one are all refused: matching is
  // exact.
  EXPECT_EQ(runtime::Resolve("REALGetStringLength"), nullptr);
  EXPECT_EQ(runtime::Resolve("realbuildstring"), nullptr);
  EXPECT_EQ(runtime::Resolve(""), nullptr);
  // Refused lookups are journaled like granted ones; the empty name leaves just the prefix with
  // its trailing space.
  expected.insert(expected.end(), {"resolve REALGetStringLength", "resolve realbuildstring", "resolve "});
  EXPECT_EQ(runtime::testing::Journal(), expected);
}

TEST_F(Resolve, AnswersNullForAnUnavailableNameUntilOfferedAgain) {
  // Names are withheld one by one: two are set here, and REALBuildString stays on offer.
  runtime::testing::SetUnavailable("REALConvertString");
  runtime::testing::SetUnavailable("PluginGetStringData");
  EXPECT_EQ(runtime::Resolve("REALConvertString"), nullptr);
  EXPECT_EQ(runtime::Resolve("PluginGetStringData"), nullptr);
  EXPECT_NE(runtime::Resolve("REALBuildString"), nullptr);

  // Offering one name again leaves the other withheld until ResetControls lifts what remains.
  runtime::testing::SetUnavailable("REALConvertString", false);
  EXPECT_NE(runtime::Resolve("REALConvertString"), nullptr);
  EXPECT_EQ(runtime::Resolve("PluginGetStringData"), nullptr);
  runtime::testing::ResetControls();
  EXPECT_NE(runtime::Resolve("PluginGetStringData"), nullptr);
}

TEST_F(Resolve, OffersTheHostVersionAsSetAndNoneWithoutIt) {
  // The pointer is fetched once and called again after the version changes, so the value is read
  // at each call and not fixed at lookup.
  auto version = RuntimeEntry<EntryPoint::kGetRBVersion>();
  EXPECT_EQ(version(), 2012.0);
  runtime::testing::SetHostVersion(2019.25);
  EXPECT_EQ(version(), 2019.25);
  // Without a version the name itself is withdrawn, so a caller sees a null lookup and not a
  // version of zero.
  runtime::testing::SetHostVersion(std::nullopt);
  EXPECT_EQ(runtime::Resolve("REALGetRBVersion"), nullptr);
  runtime::testing::ResetControls();
  // The reset brings back both the name and the default 2012.0, so the entry point has to be
  // resolved afresh here.
  EXPECT_EQ(RuntimeEntry<EntryPoint::kGetRBVersion>()(), 2012.0);
}

TEST_F(Resolve, LoadsLenBForItsDeclarationAlone) {
  Host host;
  // The declaration text is the key, down to the blanks inside the parentheses, and the cast has
  // to agree with the signature that text declares.
  auto lenB = reinterpret_cast<host_abi::LenBFn>(host.loadGlobal(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenB, nullptr);
  // Four bytes but three characters, the first of them zero: a count of 4 shows that LenB counts
  // bytes and does not stop at a zero. A nil string counts as 0.
  HostString s(FromHex("00 41 C3 A9"), EncodingUTF8);
  EXPECT_EQ(lenB(s), 4);
  EXPECT_EQ(lenB(nullptr), 0);

  // Each of these departs from the accepted call in one respect: the module, the blanks, the
  // function's name, or no declaration at all.
  EXPECT_EQ(host.loadGlobal("OtherModule", "LenB( s as string ) as integer"), nullptr);
  EXPECT_EQ(host.loadGlobal(nullptr, "LenB(s as string) as integer"), nullptr);
  EXPECT_EQ(host.loadGlobal(nullptr, "Len( s as string ) as integer"), nullptr);
  EXPECT_EQ(host.loadGlobal(nullptr, nullptr), nullptr);
}

// ---- Registrations and journal ----------------------------------------------------

class Journal : public test::RuntimeTest {};

TEST_F(Journal, RecordsLookupsAndCallsInOrder) {
  auto registerVersion = RuntimeEntry<EntryPoint::kRegisterPluginVersion>();
  registerVersion(9);
  auto version = RuntimeEntry<EntryPoint::kGetRBVersion>();
  version();
  auto registerMethod = RuntimeEntry<EntryPoint::kRegisterMethod>();
  // Only the addresses of f and g matter, as identities to compare later; neither is ever called
  // as a function.
  int f = 0, g = 0;
  REALmethodDefinition definition{&f, nullptr, "FZQT(s as string) as string", 4};
  registerMethod(&definition);
  definition = {&g, nullptr, "GZQT() as integer", 4};  // the runtime keeps its own copy
  registerMethod(&definition);
  // All three pointers are fetched before any is used, so their lookups stand together in the
  // journal, ahead of the calls.
  auto newInstance = RuntimeEntry<EntryPoint::kNewInstance>();
  auto raise = RuntimeEntry<EntryPoint::kRaiseException>();
  auto setProperty = RuntimeEntry<EntryPoint::kSetPropValueString>();
  // Creating the instance adds no entry of its own: the expected list has the lookup of
  // PluginNewInstance but no call.
  REALobject o = newInstance("NilObjectException");
  raise(o);
  // The object is still usable after being raised. The journal entry names the property alone, so
  // the null value does not show in it.
  setProperty(o, "Message", nullptr);

  const std::vector<std::string> expected = {
      "resolve RegisterPluginVersion",
      "call RegisterPluginVersion 9",
      "resolve REALGetRBVersion",
      "call REALGetRBVersion",
      "resolve PluginRegisterMethod",
      "call PluginRegisterMethod FZQT(s as string) as string",
      "call PluginRegisterMethod GZQT() as integer",
      "resolve PluginNewInstance",
      "resolve RuntimeRaiseException",
      "resolve REALSetPropValueString",
      "call RuntimeRaiseException NilObjectException",
      "call REALSetPropValueString Message",
  };
  EXPECT_EQ(runtime::testing::Journal(), expected);
  const auto& registered = runtime::Registrations();
  // Checked with ASSERT because the lines below index both entries.
  ASSERT_EQ(registered.size(), 2u);
  // The first entry still shows f although the same definition variable was refilled for g.
  EXPECT_EQ(registered[0].function, &f);
  EXPECT_STREQ(registered[0].declaration, "FZQT(s as string) as string");
  EXPECT_EQ(registered[0].flags, 4u);
  EXPECT_EQ(registered[1].function, &g);

  // A reset empties the journal and the registrations together, so a later check starts from
  // nothing.
  runtime::testing::ResetControls();
  EXPECT_TRUE(runtime::testing::Journal().empty());
  EXPECT_TRUE(runtime::Registrations().empty());
}

}  // namespace
