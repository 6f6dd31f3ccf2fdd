// Fault injection across every registered method: each host call that may
// fail (string building, conversion, string-data copies, object creation),
// each memory-block request (new block, resize) and each work buffer of the
// plug-in's heap is made to fail in turn, at
// its first, second, ... occurrence within one call, until the call makes no
// more of them. Whatever fails, the call must answer, leave nothing alive and
// leave its arguments unchanged.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "platform/fault_plan.h"
#include "platform/memory_blocks.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/test_heap.h"
#include "tools/zqt/batch.h"
#include "tools/zqt/plugin_loader.h"

namespace {

using nlohmann::json;

// Long enough that the builders grow and the similarity methods use their
// work buffers; markup, references and characters outside ASCII throughout.
std::string SampleText() {
  std::string text = "\xEF\xBB\xBF";
  for (int i = 0; i < 150; ++i) text += "<b>caf\xC3\xA9 &amp; 10\xE2\x82\xAC</b>'&#65;";
  return text;
}

// One request per method: the first string argument the sample text, later
// ones a short text (a replacement, a second text to compare), in `encoding`.
std::string RequestFor(const zqt::Method& method, const char* encoding) {
  json args = json::array();
  bool first = true;
  for (const zqt::Parameter& p : method.declaration->parameters) {
    switch (p.type) {
      case zqt::Type::String:
        args.push_back({{"text", first ? SampleText() : "*caf\xC3\xA9<&"}, {"enc", encoding}});
        first = false;
        break;
      case zqt::Type::Integer: args.push_back(4); break;
      case zqt::Type::Boolean: args.push_back(false); break;
      case zqt::Type::Double: args.push_back(1234.5); break;
    }
  }
  return json{{"method", method.declaration->name}, {"args", args}}.dump();
}

// A request that can be made to fail, and how often it was made.
struct Fault {
  const char* name;
  std::function<void(FaultPlan)> arm;
  std::function<int64_t()> calls;
};

std::vector<Fault> Faults() {
  std::vector<Fault> faults;
  for (runtime::testing::HostCall call : runtime::testing::kHostCalls) {
    faults.push_back({host_abi::NameOf(runtime::testing::EntryPointOf(call)),
                      [call](FaultPlan plan) { runtime::testing::Fail(call, plan); },
                      [call] { return runtime::testing::Calls(call); }});
  }
  using memory_blocks::Operation;
  for (auto [operation, name] : {std::pair{Operation::NewHandle, "NewHandle"},
                                 std::pair{Operation::SetHandleSize, "SetHandleSize"}}) {
    faults.push_back({name, [operation](FaultPlan plan) { memory_blocks::Fail(operation, plan); },
                      [operation] { return memory_blocks::Calls(operation); }});
  }
  faults.push_back({"work buffer", [](FaultPlan plan) { test::heap::Fail(plan); },
                    [] { return test::heap::Calls(); }});
  return faults;
}

// Disarms every failure that was armed and not reached.
void ClearFailures() {
  runtime::testing::ClearFailures();
  memory_blocks::ClearFailures();
  test::heap::ClearFailures();
}

class FaultInjection : public test::PluginRoadTest {};
INSTANTIATE_TEST_SUITE_P(Roads, FaultInjection, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

TEST_P(FaultInjection, EveryMethodAnswersCleanlyWhateverFails) {
  auto plugin = zqt::Plugin::FromRegistrations(runtime::Registrations());
  zqt::BatchSession session(*plugin);
  test::heap::ClearFailures();
  int failuresReached = 0;
  for (const zqt::Method& method : plugin->Methods()) {
    ASSERT_TRUE(method.Callable()) << method.problem;
    for (const char* encoding : {"UTF8", "UTF16", "None"}) {
      const std::string request = RequestFor(method, encoding);
      for (const Fault& fault : Faults()) {
        for (int after = 0;; ++after) {
          SCOPED_TRACE(method.declarationText + " " + encoding + ", " + fault.name +
                       " failing after " + std::to_string(after));
          memory_blocks::ClearRequests();   // keeps the request log short
          const int64_t before = fault.calls();
          fault.arm({.after = after});
          std::string answer;
          session.Answer(request, answer);
          const int64_t made = fault.calls() - before;
          ClearFailures();
          const json a = json::parse(answer);
          ASSERT_FALSE(a.contains("error")) << answer;
          EXPECT_EQ(a["leaked"], 0) << answer;
          EXPECT_EQ(test::heap::Live(), 0) << "work buffers left alive";
          EXPECT_FALSE(a.contains("argumentsChanged")) << answer;
          if (made <= after) break;   // the failure was not reached
          ++failuresReached;
        }
      }
    }
  }
  EXPECT_GT(failuresReached, 0);
}

}  // namespace
