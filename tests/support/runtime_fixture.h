// The fixture of the runtime's own tests: every entry point resolved from the
// runtime, as the plug-in would resolve it, and a check after each test that
// it left nothing alive and no exception pending. The plug-in is not started.
#pragma once

#include <gtest/gtest.h>

#include "host/entry_points.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"

namespace test {

// Entry point E as the runtime's resolver hands it out; a null answer fails
// the test.
template <host_abi::EntryPoint E>
host_abi::EntryPointFn<E> RuntimeEntry() {
  auto f = host_abi::Lookup<E>(&runtime::Resolve);
  EXPECT_NE(f, nullptr) << host_abi::NameOf(E);
  return f;
}

// Every entry point of the runtime, resolved afresh.
struct RuntimeHost {
  using EntryPoint = host_abi::EntryPoint;
  host_abi::BuildStringFn build = RuntimeEntry<EntryPoint::kBuildString>();
  host_abi::SetStringEncodingFn setEncoding = RuntimeEntry<EntryPoint::kSetStringEncoding>();
  host_abi::GetStringEncodingFn getEncoding = RuntimeEntry<EntryPoint::kGetStringEncoding>();
  host_abi::ConvertStringFn convert = RuntimeEntry<EntryPoint::kConvertString>();
  host_abi::LockStringFn lock = RuntimeEntry<EntryPoint::kLockString>();
  host_abi::UnlockStringFn unlock = RuntimeEntry<EntryPoint::kUnlockString>();
  host_abi::UnlockObjectFn unlockObject = RuntimeEntry<EntryPoint::kUnlockObject>();
  host_abi::NewInstanceFn newInstance = RuntimeEntry<EntryPoint::kNewInstance>();
  host_abi::RaiseExceptionFn raise = RuntimeEntry<EntryPoint::kRaiseException>();
  host_abi::SetPropValueStringFn setProperty = RuntimeEntry<EntryPoint::kSetPropValueString>();
  host_abi::RegisterMethodFn registerMethod = RuntimeEntry<EntryPoint::kRegisterMethod>();
  host_abi::GetStringDataFn getData = RuntimeEntry<EntryPoint::kGetStringData>();
  host_abi::DisposeStringDataFn disposeData = RuntimeEntry<EntryPoint::kDisposeStringData>();
  host_abi::RegisterPluginVersionFn registerVersion = RuntimeEntry<EntryPoint::kRegisterPluginVersion>();
  host_abi::GetRBVersionFn version = RuntimeEntry<EntryPoint::kGetRBVersion>();
  host_abi::StringGetCStringFn cString = RuntimeEntry<EntryPoint::kStringGetCString>();
  host_abi::LoadGlobalMethodFn loadGlobal = RuntimeEntry<EntryPoint::kLoadGlobalMethod>();
};

// Resets the controls, and fails a test that leaves a string, object or copy
// alive that it made, or an exception pending.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime::testing::ResetControls();
    baseline_ = runtime::Live();
  }
  void TearDown() override {
    EXPECT_FALSE(runtime::HasException());
    runtime::testing::ResetControls();
    EXPECT_EQ(runtime::Live(), baseline_);
  }
  // What is alive now beyond what was alive at SetUp.
  runtime::LiveCounts Made() const {
    runtime::LiveCounts now = runtime::Live();
    return {now.strings - baseline_.strings, now.objects - baseline_.objects, now.stringData - baseline_.stringData};
  }

 private:
  runtime::LiveCounts baseline_{};
};

}  // namespace test
