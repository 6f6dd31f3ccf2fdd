// Fault injection across every registered method: each host call that may
// fail (string building, conversion, string-data copies, object creation),
// each memory-block request (new block, resize) and each heap allocation of
// the plug-in (work buffers, widened views, its own string-data copies) is
// made to fail in turn, at its first, second, ... occurrence within one call,
// until the call makes no more of them, over a set of inputs for each
// registration on all three host roads. Whatever fails, the call must answer,
// leave nothing alive, leave its arguments unchanged, and give either the
// result it gives when nothing fails or the failure result: nil, 0 or false;
// for the similarity methods the out-of-memory exception with 1.0 or 0.0. A
// method that reads a text through a view may also give what it gives for an
// empty text there, since a view that cannot have its form reads as empty.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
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

// Escapes, line breaks, blanks, hex digits and SQL keywords, for the
// encoders' and decoders' other paths.
constexpr const char* kMixedText =
    "a b+c=41%4a\r\n\tx = TRUE, FALSE; 'TRUE' \\n 4142zz=\r\n=G1 caf\xC3\xA9 \xF0\x9F\x98\x80 &lt;&#x41;";

json Text(const std::string& text, const char* encoding) { return {{"text", text}, {"enc", encoding}}; }

// The integer arguments tried for each parameter, by its name: values that
// reach the methods' different paths.
std::vector<int32_t> IntegersFor(const std::string& parameter) {
  static const std::map<std::string, std::vector<int32_t>> kValues = {
      {"digits", {2, 0, 600, -1}}, {"Length", {4, 5000, 0, -1}},    {"kind", {1, 3, 6, 7, 0, 8}},
      {"options", {0, 1, 2, 3}},   {"LineLen", {72, 2, 4, 0}},      {"hexlen", {2, 3, 1}},
      {"linelen", {16, 2, 1}},     {"replacevalue", {46, 321, -1}}, {"mode", {0, 1, 2, 3}},
  };
  auto it = kValues.find(parameter);
  return it != kValues.end() ? it->second : std::vector<int32_t>{4};
}

const json kDoubles[] = {1234.5, "nan", "inf", "-0.0", 5e-324, 1e300, -3.3};

// The inputs of one registration, request by request: the first string
// argument the long text in three encodings, the mixed text, an empty text,
// nil and a short UTF-32 text; later string arguments a short text (a
// replacement, a second text to compare), nil or empty; numbers from their
// lists in turn.
std::vector<json> InputsFor(const zqt::Method& method) {
  constexpr int kInputs = 7;
  const std::string sample = SampleText();
  std::vector<json> inputs;
  for (int i = 0; i < kInputs; ++i) {
    json args = json::array();
    bool first = true;
    for (const zqt::Parameter& p : method.declaration->parameters) {
      switch (p.type) {
        case zqt::Type::kString: {
          static const char* const kEncodings[] = {"UTF8", "UTF16", "None", "UTF8", "UTF8", "UTF8", "UTF32"};
          if (first) {
            if (i == 5) args.push_back(nullptr);
            else args.push_back(Text(i < 3 ? sample : i == 3 ? kMixedText : i == 4 ? "" : "ab\xC3\xA9", kEncodings[i]));
          } else {
            if (i == 4) args.push_back(nullptr);
            else args.push_back(Text(i == 5 ? "" : "*caf\xC3\xA9<&", kEncodings[i]));
          }
          first = false;
          break;
        }
        case zqt::Type::kInteger: {
          const std::vector<int32_t> values = IntegersFor(p.name);
          args.push_back(values[i % values.size()]);
          break;
        }
        case zqt::Type::kBoolean: args.push_back(i % 2 == 1); break;
        case zqt::Type::kDouble: args.push_back(kDoubles[i % std::size(kDoubles)]); break;
      }
    }
    inputs.push_back(std::move(args));
  }
  return inputs;
}

std::string Request(const zqt::Method& method, const json& args) {
  return json{{"method", method.declaration->name}, {"args", args}}.dump();
}

// The parameters that the method reads through a text view, which reads as
// empty when its form cannot be had.
std::vector<size_t> ViewParameters(const std::string& name) {
  if (name == "StrCompCharactersZQT" || name == "LevenshteinDistanceZQT" || name == "JaroWinklerDistanceZQT" ||
      name == "RemoveHTMLTagsWithZQT") {
    return {0, 1};
  }
  if (name == "RemoveHTMLTagsZQT" || name == "SQLReplaceBooleanZQT") return {0};
  return {};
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
  for (const auto& [operation, name] :
       {std::pair{Operation::kNewHandle, "NewHandle"}, std::pair{Operation::kSetHandleSize, "SetHandleSize"}}) {
    // Copied into each lambda under a name of its own: clang 14 cannot capture
    // a structured binding yet (C++20 allows it).
    faults.push_back({name, [op = operation](FaultPlan plan) { memory_blocks::Fail(op, plan); },
                      [op = operation] { return memory_blocks::Calls(op); }});
  }
  faults.push_back(
      {"heap allocation", [](FaultPlan plan) { test::heap::Fail(plan); }, [] { return test::heap::Calls(); }});
  return faults;
}

// Disarms every failure that was armed and not reached.
void ClearFailures() {
  runtime::testing::ClearFailures();
  memory_blocks::ClearFailures();
  test::heap::ClearFailures();
}

// Failures made to happen, by kind, over every road; printed at the end.
std::map<std::string, int64_t> gFailed;

class FaultInjection : public test::PluginRoadTest {
 protected:
  static void TearDownTestSuite() {
    int64_t total = 0;
    for (const auto& [name, count] : gFailed) {
      std::printf("failed in the sweep: %-22s %8lld\n", name.c_str(), static_cast<long long>(count));
      total += count;
    }
    std::printf("failed in the sweep: %-22s %8lld\n", "all", static_cast<long long>(total));
  }

  // The answer to `request`, with the random generator seeded alike for
  // every call, so that random strings repeat.
  json Answer(const std::string& request) {
    std::string answer;
    std::srand(1);
    session_->Answer(request, answer);
    return json::parse(answer);
  }

  void SetUp() override {
    PluginRoadTest::SetUp();
    plugin_ = zqt::Plugin::FromRegistrations(runtime::Registrations());
    session_ = std::make_unique<zqt::BatchSession>(*plugin_);
  }

  std::unique_ptr<zqt::Plugin> plugin_;
  std::unique_ptr<zqt::BatchSession> session_;
};
INSTANTIATE_TEST_SUITE_P(Roads, FaultInjection, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

TEST_P(FaultInjection, EveryMethodAnswersCleanlyWhateverFails) {
  test::heap::ClearFailures();
  const std::vector<Fault> faults = Faults();
  for (const zqt::Method& method : plugin_->Methods()) {
    ASSERT_TRUE(method.Callable()) << method.problem;
    const std::string& name = method.declaration->name;
    const bool similarity = name == "LevenshteinDistanceZQT" || name == "JaroWinklerDistanceZQT";
    for (const json& args : InputsFor(method)) {
      const std::string request = Request(method, args);
      SCOPED_TRACE(method.declarationText + " " + args.dump().substr(0, 120));

      // What the call gives when nothing fails, and with each set of its
      // view-read texts empty.
      const json normal = Answer(request);
      ASSERT_FALSE(normal.contains("error")) << normal;
      ASSERT_TRUE(normal["exception"].is_null()) << normal;
      std::vector<json> acceptable = {normal["result"]};
      switch (*method.declaration->result) {
        case zqt::Type::kString: acceptable.push_back(nullptr); break;
        case zqt::Type::kInteger: acceptable.push_back(0); break;
        case zqt::Type::kBoolean: acceptable.push_back(false); break;
        case zqt::Type::kDouble: break;  // only with the exception
      }
      const std::vector<size_t> views = ViewParameters(name);
      for (unsigned subset = 1; subset < (1u << views.size()); ++subset) {
        json emptied = args;
        for (size_t v = 0; v < views.size(); ++v) {
          json& arg = emptied[views[v]];
          if ((subset >> v & 1) && !arg.is_null()) arg["text"] = "";
        }
        acceptable.push_back(Answer(Request(method, emptied))["result"]);
      }

      for (const Fault& fault : faults) {
        for (int after = 0;; ++after) {
          SCOPED_TRACE(std::string(fault.name) + " failing after " + std::to_string(after));
          memory_blocks::ClearRequests();  // keeps the request log short
          const int64_t before = fault.calls();
          fault.arm({.after = after});
          const json a = Answer(request);
          const int64_t made = fault.calls() - before;
          ClearFailures();
          ASSERT_FALSE(a.contains("error")) << a;
          EXPECT_EQ(a["leaked"], 0) << a;
          EXPECT_EQ(test::heap::Live(), 0) << "heap allocations left alive";
          EXPECT_FALSE(a.contains("argumentsChanged")) << a;
          if (made <= after) {
            // The failure was not reached: the call went as it does unfailed.
            EXPECT_EQ(a["result"], normal["result"]) << a;
            break;
          }
          ++gFailed[fault.name];
          if (!a["exception"].is_null()) {
            ASSERT_TRUE(similarity) << a;
            EXPECT_EQ(a["exception"]["class"], "OutOfMemoryException") << a;
            EXPECT_EQ(a["exception"]["message"], "Failed to allocate memory for temporary buffer.") << a;
            EXPECT_EQ(a["result"], name == "LevenshteinDistanceZQT" ? 1.0 : 0.0) << a;
          } else {
            EXPECT_NE(std::find(acceptable.begin(), acceptable.end(), a["result"]), acceptable.end())
                << "neither the unfailed nor a failure result: " << a << "; unfailed " << normal;
          }
        }
      }
    }
  }
  EXPECT_GT(gFailed["heap allocation"], 0);
}

}  // namespace
