// Fuzzes the batch request reader: the input is any bytes (NULs, line ends
// and all), read as the lines of a `zqt batch` session over stand-in methods
// of every parameter and result type. Each line must get exactly one answer,
// one line of JSON holding a result or an error; the quick reader must answer
// every line byte for byte as the full JSON parser does (the same call, or
// the same error wording); answering the whole input at once must give the
// answers of its lines in order; and nothing the runtime made for the
// arguments may outlive its call.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/host_abi.h"
#include "runtime/runtime.h"
#include "tests/support/stand_in_methods.h"
#include "tools/zqt/batch.h"
#include "tools/zqt/plugin_loader.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "batch_requests_fuzz", what); }

REALstring Echo(REALstring s) { return s ? runtime::NewString(runtime::Bytes(s), s->encoding) : nullptr; }
REALstring Joined(REALstring a, REALstring b) {
  return runtime::NewString(runtime::ByteString(a) + runtime::ByteString(b), EncodingUTF8);
}
int32_t Tag(REALstring s) { return s ? static_cast<int32_t>(s->encoding) : -1; }
int32_t Identity(int32_t i) { return i; }
int32_t PickOne(int32_t) { return 1; }
int32_t PickTwo(int32_t, int32_t) { return 2; }
int32_t Defaults(int32_t a, RBBoolean b, int32_t c) { return a * 1000 + b * 100 + c; }
double Same(double d) { return d; }
RBBoolean Not(RBBoolean b) { return !b; }

using test::Record;

const zqt::Plugin& StandIns() {
  static const std::vector<REALmethodDefinition> kRecords = {
      Record(Echo, "Echo(s as string) as string"),
      Record(Joined, "Joined(a as string, b as string=\"+\") as string"),
      Record(Tag, "Tag(s as string) as integer"),
      Record(Identity, "Identity(i as integer) as integer"),
      Record(PickOne, "Pick(a as integer) as integer"),
      Record(PickTwo, "Pick(a as integer, b as integer) as integer"),
      Record(Defaults, "Defaults(a as integer, b as boolean=true, c as integer=46) as integer"),
      Record(Same, "Same(d as double) as double"),
      Record(Not, "Not(b as boolean) as boolean"),
  };
  static const std::unique_ptr<zqt::Plugin> plugin = zqt::Plugin::FromRegistrations(kRecords);
  return *plugin;
}

// The lines of `input` as the session splits them: each ended by '\n', and a
// last one without it when it is not empty.
std::vector<std::string_view> Lines(std::string_view input) {
  std::vector<std::string_view> lines;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    lines.push_back(input.substr(0, end));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static std::ostringstream quickWarnings, documentWarnings;
  static zqt::BatchSession quick(StandIns(), &quickWarnings, zqt::RequestParsing::kQuick);
  static zqt::BatchSession document(StandIns(), &documentWarnings, zqt::RequestParsing::kDocument);

  const runtime::LiveCounts before = runtime::Live();
  std::string joined;
  for (std::string_view line : Lines(input)) {
    std::string fast, full;
    quick.Answer(line, fast);
    document.Answer(line, full);
    Check(fast == full, "the quick reader answers a line otherwise than the full parser");
    Check(!fast.empty() && fast.back() == '\n' && fast.find('\n') == fast.size() - 1,
          "a line's answer is not exactly one line");
    const nlohmann::json answer = nlohmann::json::parse(std::string_view(fast).substr(0, fast.size() - 1), nullptr,
                                                        /*allow_exceptions=*/false);
    Check(answer.is_object() && (answer.contains("error") != answer.contains("result")),
          "an answer is not a JSON object with a result or an error");
    joined += fast;
  }
  std::string whole;
  quick.AnswerLines(input, whole);
  Check(whole == joined, "the answers to the whole input differ from those of its lines");
  Check(runtime::Live() == before, "a call left a host string or object alive");
  return 0;
}
