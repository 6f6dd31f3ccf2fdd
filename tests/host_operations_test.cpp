// Host operations: entry points resolved lazily and cached, nothing done
// without them, and the string-data copy made without the host's help.
#include "host/host_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/entry_points.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using runtime::testing::HostCall;
using test::HostString;

// The tests call the REAL functions directly and use the runtime's journal and call counts to see
// what reached the host.
class HostOperations : public test::PluginTest {};

// Counts the exact journal lines for one name. The journal is read afresh on each call, so a test
// can compare the count before and after further calls.
long Lookups(const std::string& name) {
  const auto& journal = runtime::testing::Journal();
  return std::count(journal.begin(), journal.end(), "resolve " + name);
}

// A null answer must not be kept, or an entry point that appears later would never be found. Two
// calls without it make two lookups, the first call that finds it makes the third, and the call
// after that uses the cached pointer, so the count stays at 3.
TEST_F(HostOperations, CachesAnEntryPointButAsksAgainAfterANullAnswer) {
  HostString s = HostString::Text("x");
  runtime::testing::SetUnavailable("REALConvertString");
  EXPECT_EQ(REALConvertString(s, EncodingUTF16), nullptr);
  EXPECT_EQ(REALConvertString(s, EncodingUTF16), nullptr);
  EXPECT_EQ(Lookups("REALConvertString"), 2);

  runtime::testing::SetUnavailable("REALConvertString", false);
  REALstring converted = REALConvertString(s, EncodingUTF16);
  ASSERT_NE(converted, nullptr);
  // The converted string belongs to the caller and is given back here, before the variable is
  // reused.
  REALUnlockString(converted);
  converted = REALConvertString(s, EncodingUTF16);
  REALUnlockString(converted);
  EXPECT_EQ(Lookups("REALConvertString"), 3);
}

TEST_F(HostOperations, DoNothingWithoutTheirEntryPoints) {
  // The names are withdrawn before the first operation runs, because a pointer already found would
  // stay cached and still be called.
  for (const char* name : host_abi::kEntryPointNames) runtime::testing::SetUnavailable(name);
  HostString s = HostString::Text("x");
  // Locking and unlocking return nothing to test, so the string's state is recorded first and
  // compared after all the calls.
  runtime::testing::Fingerprint before = runtime::testing::FingerprintOf(s);
  EXPECT_EQ(originalREALBuildString("ab", 2), nullptr);
  EXPECT_EQ(REALGetStringEncoding(s), 0u);
  EXPECT_EQ(REALConvertString(s, EncodingUTF16), nullptr);
  REALLockString(s);
  REALUnlockString(s);
  EXPECT_EQ(REALnewInstance("OutOfMemoryException"), nullptr);
  EXPECT_FALSE(REALSetPropValue(nullptr, "Message", nullptr));
  REALstringData data{};
  EXPECT_FALSE(REALGetStringData(s, EncodingUTF8, &data));
  EXPECT_TRUE(before.Unchanged());
}

// Starts the runtime without the host's own string-data call, so that REALGetStringData has to
// make the copy itself.
class StringDataFallback : public test::PluginTest {
 protected:
  test::Road InitialRoad() const override { return test::Road::kNewerWithoutStringData; }
};

TEST_F(StringDataFallback, CopiesTheTextInTheRequestedCodeFollowedByZeros) {
  HostString s = HostString::Text("\xC3\xA9t\xC3\xA9", EncodingUTF8);
  // The string's own code and EncodingNone copy its bytes without a conversion.
  struct Case {
    uint32_t encoding;
    std::string bytes;
    // How many calls of kConvertString this one request may add.
    int conversions;
  } cases[] = {
      {EncodingUTF8, "\xC3\xA9t\xC3\xA9", 0},
      {EncodingNone, "\xC3\xA9t\xC3\xA9", 0},
      {EncodingUTF16, test::FromHex("E900 7400 E900"), 1},
      {EncodingWindowsLatin1, "\xE9t\xE9", 1},
  };
  for (const Case& c : cases) {
    REALstringData data{};
    // The count runs on from case to case, so only the difference belongs to this request.
    const int before = runtime::testing::Calls(HostCall::kConvertString);
    ASSERT_TRUE(REALGetStringData(s, c.encoding, &data));
    EXPECT_EQ(runtime::testing::Calls(HostCall::kConvertString) - before, c.conversions);
    EXPECT_EQ(data.encoding, c.encoding);
    // A wrong length must stop the test, since the comparisons below read that many bytes and then
    // four more.
    ASSERT_EQ(data.length, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(std::memcmp(data.data, c.bytes.data(), c.bytes.size()), 0);
    // The four zeros lie beyond the reported length and are enough to end text of 1-, 2- or 4-byte
    // units.
    EXPECT_EQ(std::memcmp(static_cast<char*>(data.data) + data.length, "\0\0\0\0", 4), 0);
    REALDisposeStringData(&data);
    EXPECT_EQ(data.data, nullptr);
  }
}

TEST_F(StringDataFallback, RefusesWhenItCannotCopy) {
  HostString s = HostString::Text("abc");
  REALstringData data{};
  EXPECT_FALSE(REALGetStringData(nullptr, EncodingUTF8, &data));
  // The failure is met only if a conversion takes place, which is why UTF-16 is requested here.
  runtime::testing::Fail(HostCall::kConvertString);
  EXPECT_FALSE(REALGetStringData(s, EncodingUTF16, &data));

  // Entry points stay cached once found, so each is withheld from a fresh start.
  for (const char* name : {"StringGetCString", "REALLoadGlobalMethod"}) {
    Start(test::Road::kNewerWithoutStringData);
    runtime::testing::SetUnavailable(name);
    EXPECT_FALSE(REALGetStringData(s, EncodingUTF8, &data)) << name;
    // After a refusal the record must hold no pointer, so there is nothing for the caller to
    // dispose of.
    EXPECT_EQ(data.data, nullptr);
  }
}

// Whoever made a copy must free it. The host's call is missing when the copy is made and present
// when it is disposed of, and as null answers are not cached it can be found by then. The choice
// must therefore follow the copy's origin and not what the host offers now.
TEST_F(StringDataFallback, OwnCopiesAreFreedHereEvenIfTheHostLaterOffersCopies) {
  HostString s = HostString::Text("abc");
  REALstringData data{};
  ASSERT_TRUE(REALGetStringData(s, EncodingUTF8, &data));
  runtime::testing::SetUnavailable("PluginGetStringData", false);
  REALDisposeStringData(&data);  // the runtime stops the process on a copy it did not make
  EXPECT_EQ(data.data, nullptr);
}

}  // namespace
