// Throughput of the batch protocol: the built plug-in loaded in-process and a
// few thousand request lines with short strings answered by the same code
// that `zqt batch` runs, reported as requests per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/zqt/batch.h"
#include "tools/zqt/plugin_loader.h"

namespace {

constexpr int kRequestsPerBatch = 4096;

const zqt::Plugin* LoadedPlugin() {
  static std::unique_ptr<zqt::Plugin> plugin = [] {
    std::string error;
    auto p = zqt::Plugin::Load({ZQT_BINARY_DIR "/zqt_string_plugin.so", 2012.0, {}}, &error);
    if (!p) std::fprintf(stderr, "%s\n", error.c_str());
    return p;
  }();
  return plugin.get();
}

std::string Lines(const std::vector<std::string>& requests) {
  std::string input;
  for (int i = 0; i < kRequestsPerBatch; ++i) input += requests[i % requests.size()] + "\n";
  return input;
}

void AnswerBatch(benchmark::State& state, const std::string& method,
                 const std::vector<std::string>& requests) {
  const zqt::Plugin* plugin = LoadedPlugin();
  if (!plugin) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  std::string why;
  if (!method.empty() && !plugin->Find(method, 1, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  zqt::BatchSession session(*plugin);
  std::string input = Lines(requests);
  std::string out;
  for (auto _ : state) {
    out.clear();
    session.AnswerLines(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRequestsPerBatch);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

void BM_BatchStringToString(benchmark::State& state) {
  AnswerBatch(state, "NativeStringZQT",
              {R"({"method": "NativeStringZQT", "args": [{"text": "Fish & Chips"}]})",
               R"({"method": "NativeStringZQT", "args": [{"text": "caf\u00e9", "enc": "UTF16"}]})",
               R"({"method": "NativeStringZQT", "args": [{"hex": "48656C6C6F", "enc": "WindowsLatin1"}]})",
               R"({"method": "NativeStringZQT", "args": [null]})"});
}
BENCHMARK(BM_BatchStringToString);

void BM_BatchStringToInteger(benchmark::State& state) {
  AnswerBatch(state, "DetectUnicodeMarkersZQT",
              {R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": "EFBBBF41"}]})",
               R"({"method": "DetectUnicodeMarkersZQT", "args": [{"text": "plain"}]})"});
}
BENCHMARK(BM_BatchStringToInteger);

void BM_BatchIntegerToString(benchmark::State& state) {
  AnswerBatch(state, "GetUnicodeMarkersZQT",
              {R"({"method": "GetUnicodeMarkersZQT", "args": [1]})",
               R"({"method": "GetUnicodeMarkersZQT", "args": [4]})"});
}
BENCHMARK(BM_BatchIntegerToString);

void BM_BatchHtmlEncoding(benchmark::State& state) {
  AnswerBatch(state, "EncodingToHTMLZQT",
              {R"({"method": "EncodingToHTMLZQT", "args": [{"text": "Fish & Chips <b>caf\u00e9</b>"}]})"});
}
BENCHMARK(BM_BatchHtmlEncoding);

// Requests that are refused: the cost of parsing and of the error line alone.
void BM_BatchBadRequests(benchmark::State& state) {
  AnswerBatch(state, "",
              {R"({"method": "NoSuchMethodZQT", "args": []})",
               R"({"method": "GetUnicodeMarkersZQT", "args": [4294967296]})", "not json"});
}
BENCHMARK(BM_BatchBadRequests);

// Times RunBatch from a file holding `input` to a file, once per iteration.
void RunBatchOverFiles(benchmark::State& state, zqt::BatchSession& session, const std::string& input) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::fflush(in);
  for (auto _ : state) {
    std::rewind(in);
    std::rewind(out);
    if (zqt::RunBatch(session, fileno(in), fileno(out)) != 0) state.SkipWithError("RunBatch failed");
  }
  std::fclose(in);
  std::fclose(out);
}

// The whole loop of `zqt batch`: reading a file, answering, writing a file.
void BM_RunBatchFileToFile(benchmark::State& state) {
  const zqt::Plugin* plugin = LoadedPlugin();
  if (!plugin) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  zqt::BatchSession session(*plugin);
  std::string input = Lines({R"({"method": "NativeStringZQT", "args": [{"text": "Fish & Chips"}]})",
                             R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": "FFFE"}]})"});
  RunBatchOverFiles(state, session, input);
  state.SetItemsProcessed(state.iterations() * kRequestsPerBatch);
}
BENCHMARK(BM_RunBatchFileToFile);

// One request line of state.range(0) bytes, read in many chunks: the time per
// byte should not grow with the length of the line.
void BM_RunBatchOneLongLine(benchmark::State& state) {
  const zqt::Plugin* plugin = LoadedPlugin();
  if (!plugin) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  zqt::BatchSession session(*plugin);
  const std::string head = R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": ")";
  const std::string tail = "\"}]}\n";
  const size_t digits = (static_cast<size_t>(state.range(0)) - head.size() - tail.size()) & ~size_t{1};
  const std::string input = head + std::string(digits, 'A') + tail;
  RunBatchOverFiles(state, session, input);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_RunBatchOneLongLine)->RangeMultiplier(4)->Range(1 << 20, 16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
