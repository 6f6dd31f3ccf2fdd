// The runtime's accounting: strings, objects and string-data copies counted
// while they are alive, across ResetControls too, and the stop hook that runs
// before a fault stops the process. The faults themselves are tested with the
// operations that meet them.
#include "runtime/runtime_accounting.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/runtime_fixture.h"

namespace {

using Host = test::RuntimeHost;
using test::HostString;

class Accounting : public test::RuntimeTest {};

TEST_F(Accounting, CountsWhatIsAliveAcrossResetControls) {
  Host host;
  HostString s("abc", EncodingUTF8);
  REALstringData data{};
  ASSERT_EQ(host.getData(s, EncodingUTF16, &data), 1);
  REALobject o = runtime::NewInstance("RuntimeException");
  EXPECT_EQ(Made(), (runtime::LiveCounts{1, 1, 1}));
  EXPECT_EQ(Made().total(), 3);
  runtime::testing::ResetControls();
  EXPECT_EQ(Made(), (runtime::LiveCounts{1, 1, 1})) << "reset keeps live things alive";
  EXPECT_EQ(s.get()->referenceCount, 1);
  host.disposeData(&data);
  runtime::ReleaseObject(o);
  runtime::Release(s.release());
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

using AccountingDeathTest = Accounting;

// A tool's hook writes out what it holds; a fault inside the hook stops the
// process at once instead of running the hook again.
TEST_F(AccountingDeathTest, AFaultRunsTheStopHookOnceBeforeStopping) {
  static unsigned char bytes[] = "abc";
  static REALstringStruct fake{1, EncodingUTF8, 3, bytes};
  EXPECT_DEATH(
      {
        runtime::SetStopHook([] {
          std::fputs("stop hook ran\n", stderr);
          runtime::Bytes(&fake);
        });
        runtime::Release(&fake);
      },
      "stop hook ran\nzqt runtime: Bytes: not a live host string");
}

}  // namespace
