// The runtime's test controls: host calls failed by plan and counted, and
// fingerprints that see every change to a string. The controls that shape
// Resolve (names withheld, the host version) are tested with it.
#include "runtime/runtime_testing.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/plugin_test.h"
#include "tests/support/runtime_fixture.h"

namespace {

using Host = test::RuntimeHost;
using runtime::testing::HostCall;
using test::HostString;

// ---- Failing host calls and call counts ----------------------------------------------

class HostCallFailures : public test::RuntimeTest {};

// Runs six calls in a row under each plan and compares the whole pattern of successes and
// failures, so a plan that starts early, ends late or never ends shows up as a differing
// character.
TEST_F(HostCallFailures, FailTheChosenCallsOnly) {
  Host host;
  HostString s("abc", EncodingUTF8);
  REALstringData data{};
  // Whether each host call succeeds, as a string of '+' and '-'.
  auto outcomes = [&](HostCall call, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      bool ok = false;
      switch (call) {
        case HostCall::kBuildString: {
          REALstring b = host.build("x", 1);
          ok = b != nullptr;
          // A call failed by plan returns null, which unlock ignores, so success and failure share
          // the same cleanup.
          host.unlock(b);
          break;
        }
        case HostCall::kConvertString: {
          REALstring c = host.convert(s, EncodingUTF16);
          ok = c != nullptr;
          host.unlock(c);
          break;
        }
        case HostCall::kGetStringData:
          ok = host.getData(s, EncodingUTF16, &data) != 0;
          // A failed getData leaves the record as it was, and the previous dispose set its pointer
          // to null, so disposing again after a failure frees nothing.
          host.disposeData(&data);
          break;
        case HostCall::kNewInstance: {
          REALobject o = host.newInstance("NilObjectException");
          ok = o != nullptr;
          host.unlockObject(o);
          break;
        }
      }
      out += ok ? '+' : '-';
    }
    return out;
  };
  struct Plan {
    // The first after calls succeed, the next count calls fail, and later ones succeed again. With
    // {1, 3}, call 1 passes, calls 2 to 4 fail and calls 5 and 6 pass, giving "+---++". A count of
    // -1 has no end and 0 fails nothing.
    int after, count;
    const char* expected;
  } plans[] = {{0, 1, "-+++++"}, {2, 1, "++-+++"}, {1, 3, "+---++"}, {3, -1, "+++---"}, {0, 0, "++++++"}};
  for (HostCall call : runtime::testing::kHostCalls) {
    for (const Plan& p : plans) {
      // Clears the previous plan and its call count; without it the check for exactly 6 calls
      // below would see the earlier rounds too.
      runtime::testing::ResetControls();
      runtime::testing::Fail(call, {.after = p.after, .count = p.count});
      EXPECT_EQ(outcomes(call, 6), p.expected)
          << host_abi::NameOf(runtime::testing::EntryPointOf(call)) << " after " << p.after << " count " << p.count;
      // Calls failed by plan are counted like the ones that succeed.
      EXPECT_EQ(runtime::testing::Calls(call), 6);
    }
  }
  // A plan for one call leaves the others alone; ResetControls ends every plan.
  runtime::testing::ResetControls();
  runtime::testing::Fail(HostCall::kConvertString, {.count = -1});
  EXPECT_EQ(outcomes(HostCall::kBuildString, 2), "++");
  EXPECT_EQ(outcomes(HostCall::kGetStringData, 2), "++");
  // Drops the count of 2 left by the getData round as well as the endless convert plan, as the two
  // checks below show.
  runtime::testing::ResetControls();
  EXPECT_EQ(runtime::testing::Calls(HostCall::kGetStringData), 0);
  EXPECT_EQ(outcomes(HostCall::kConvertString, 2), "++");
}

TEST_F(HostCallFailures, AreCountedWithNullArgumentsToo) {
  Host host;
  host.convert(nullptr, EncodingUTF8);
  host.getData(nullptr, EncodingUTF8, nullptr);
  // An unknown class yields null, yet the call still counts.
  host.newInstance("NoSuchClass");
  EXPECT_EQ(runtime::testing::Calls(HostCall::kConvertString), 1);
  EXPECT_EQ(runtime::testing::Calls(HostCall::kGetStringData), 1);
  EXPECT_EQ(runtime::testing::Calls(HostCall::kNewInstance), 1);
  EXPECT_EQ(runtime::testing::Calls(HostCall::kBuildString), 0);
}

// ---- Fingerprints ----------------------------------------------------------------------

class Fingerprints : public test::RuntimeTest {};

TEST_F(Fingerprints, SeeEveryChangeToAString) {
  Host host;
  HostString owner("abc", EncodingUTF8);
  REALstring s = owner;
  EXPECT_TRUE(runtime::testing::FingerprintOf(s).Unchanged());
  EXPECT_TRUE(runtime::testing::FingerprintOf(nullptr).Unchanged());

  // Taken with one reference, the UTF-8 tag and the bytes "abc". Each change below is undone
  // before the next, so every mismatch has a single cause.
  runtime::testing::Fingerprint f = runtime::testing::FingerprintOf(s);
  host.lock(s);
  EXPECT_FALSE(f.Unchanged()) << "a reference left on it";
  host.unlock(s);
  EXPECT_TRUE(f.Unchanged());
  host.setEncoding(s, EncodingASCII);
  EXPECT_FALSE(f.Unchanged()) << "retagged";
  host.setEncoding(s, EncodingUTF8);
  s->bytes[1] = 'X';
  EXPECT_FALSE(f.Unchanged()) << "a byte written";
  s->bytes[1] = 'b';
  // Only the length changes here, the bytes stay in place; it is put back to 3 before the string
  // is released.
  s->byteLength = 2;
  EXPECT_FALSE(f.Unchanged()) << "shortened";
  s->byteLength = 3;
  EXPECT_TRUE(f.Unchanged());
  // The last reference goes here, so the fingerprint has to report a change for a string that is
  // no longer live.
  runtime::Release(owner.release());
  EXPECT_FALSE(f.Unchanged()) << "freed";
}

}  // namespace
