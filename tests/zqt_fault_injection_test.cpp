// Fault injection across every registered method: each host call that may
// fail (string building, conversion, string-data copies, object creation),
// each memory-block request (new block, resize) and each work buffer from the
// plug-in's heap is made to fail in turn, at
// its first, second, ... occurrence within one call, until the call makes no
// more of them. Whatever fails, the call must answer, leave nothing alive and
// leave its arguments unchanged, and release every work buffer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/heap_faults.h"
#include "tests/support/plugin_test.h"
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

struct Fault {
  const char* name;
  std::function<void(int after)> arm;
  std::function<int()> occurrences;   // how often the call made the request
};

int BlockRequests(memory_blocks::Request::Kind kind) {
  int n = 0;
  for (const auto& r : memory_blocks::Requests()) n += r.kind == kind;
  return n;
}

std::vector<Fault> Faults(test::HeapFaults& heap) {
  std::vector<Fault> faults;
  for (auto [call, name] : {std::pair{runtime::HostCall::BuildString, "REALBuildString"},
                            std::pair{runtime::HostCall::ConvertString, "REALConvertString"},
                            std::pair{runtime::HostCall::GetStringData, "PluginGetStringData"},
                            std::pair{runtime::HostCall::NewInstance, "PluginNewInstance"}}) {
    faults.push_back({name, [call](int after) { runtime::InjectFailure(call, after); },
                      [call] { return runtime::CallCount(call); }});
  }
  faults.push_back({"NewHandle", [](int after) { memory_blocks::FailNewHandle(after); },
                    [] { return BlockRequests(memory_blocks::Request::Kind::New); }});
  faults.push_back({"SetHandleSize", [](int after) { memory_blocks::FailSetHandleSize(after); },
                    [] { return BlockRequests(memory_blocks::Request::Kind::Resize); }});
  faults.push_back({"work buffer", [&heap](int after) { heap.Arm({after, 1}); },
                    [&heap] { return int(heap.Calls()); }});
  return faults;
}

// Disarms every failure that was armed and not reached.
void Disarm(test::HeapFaults& heap) {
  heap.Disarm();
  for (auto call : {runtime::HostCall::BuildString, runtime::HostCall::ConvertString,
                    runtime::HostCall::GetStringData, runtime::HostCall::NewInstance}) {
    runtime::InjectFailure(call, 0, 0);
  }
  memory_blocks::ClearFailures();
}

class FaultInjection : public test::PluginRoadTest {};
INSTANTIATE_TEST_SUITE_P(Roads, FaultInjection, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

TEST_P(FaultInjection, EveryMethodAnswersCleanlyWhateverFails) {
  test::HeapFaults heap;
  auto plugin = zqt::Plugin::FromRegistrations(runtime::Registrations());
  zqt::BatchSession session(*plugin);
  int failuresReached = 0;
  for (const zqt::Method& method : plugin->Methods()) {
    ASSERT_TRUE(method.Callable()) << method.problem;
    for (const char* encoding : {"UTF8", "UTF16", "None"}) {
      const std::string request = RequestFor(method, encoding);
      for (const Fault& fault : Faults(heap)) {
        for (int after = 0;; ++after) {
          SCOPED_TRACE(method.declarationText + " " + encoding + ", " + fault.name +
                       " failing after " + std::to_string(after));
          memory_blocks::ClearRequests();
          const int before = fault.occurrences();
          fault.arm(after);
          std::string answer;
          session.Answer(request, answer);
          const int made = fault.occurrences() - before;
          Disarm(heap);
          const json a = json::parse(answer);
          ASSERT_FALSE(a.contains("error")) << answer;
          EXPECT_EQ(a["leaked"], 0) << answer;
          EXPECT_FALSE(a.contains("argumentsChanged")) << answer;
          EXPECT_EQ(heap.Live(), 0) << "work buffers left allocated";
          if (made <= after) break;   // the failure was not reached
          ++failuresReached;
        }
      }
    }
  }
  EXPECT_GT(failuresReached, 0);
}

}  // namespace
