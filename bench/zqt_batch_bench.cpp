// Throughput of the batch protocol: the built plug-in loaded in-process and a
// few thousand request lines with short strings answered by the same code
// that `zqt batch` runs, reported as requests per second. Each benchmark runs
// twice: /quick reads requests as `zqt batch` does (the request reader), and
// /document parses every line in full (the reference it is checked against),
// so that one run shows both.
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

void AnswerBatch(benchmark::State& state, zqt::RequestParsing parsing, const std::string& method,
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
  zqt::BatchSession session(*plugin, nullptr, parsing);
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

void BM_BatchStringToString(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(state, parsing, "NativeStringZQT",
              {R"({"method": "NativeStringZQT", "args": [{"text": "Fish & Chips"}]})",
               R"({"method": "NativeStringZQT", "args": [{"text": "caf\u00e9", "enc": "UTF16"}]})",
               R"({"method": "NativeStringZQT", "args": [{"hex": "48656C6C6F", "enc": "WindowsLatin1"}]})",
               R"({"method": "NativeStringZQT", "args": [null]})"});
}
BENCHMARK_CAPTURE(BM_BatchStringToString, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchStringToString, document, zqt::RequestParsing::kDocument);

void BM_BatchStringToInteger(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(state, parsing, "DetectUnicodeMarkersZQT",
              {R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": "EFBBBF41"}]})",
               R"({"method": "DetectUnicodeMarkersZQT", "args": [{"text": "plain"}]})"});
}
BENCHMARK_CAPTURE(BM_BatchStringToInteger, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchStringToInteger, document, zqt::RequestParsing::kDocument);

void BM_BatchIntegerToString(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(
      state, parsing, "GetUnicodeMarkersZQT",
      {R"({"method": "GetUnicodeMarkersZQT", "args": [1]})", R"({"method": "GetUnicodeMarkersZQT", "args": [4]})"});
}
BENCHMARK_CAPTURE(BM_BatchIntegerToString, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchIntegerToString, document, zqt::RequestParsing::kDocument);

void BM_BatchHtmlEncoding(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(state, parsing, "EncodingToHTMLZQT",
              {R"({"method": "EncodingToHTMLZQT", "args": [{"text": "Fish & Chips <b>caf\u00e9</b>"}]})"});
}
BENCHMARK_CAPTURE(BM_BatchHtmlEncoding, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchHtmlEncoding, document, zqt::RequestParsing::kDocument);

// Short requests of several methods and argument kinds in turn.
void BM_BatchShortRequestMix(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(state, parsing, "",
              {R"({"method": "NativeStringZQT", "args": [{"text": "Fish & Chips"}]})",
               R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": "EFBBBF41"}]})",
               R"({"method": "GetUnicodeMarkersZQT", "args": [1]})",
               R"({"method": "EncodingToHTMLZQT", "args": [{"text": "Fish & Chips <b>caf\u00e9</b>"}]})",
               R"({"method": "StringIsHTMLreadyZQT", "args": [{"text": "plain"}]})",
               R"({"method": "NativeStringZQT", "args": [{"text": "caf\u00e9", "enc": "UTF16"}]})",
               R"({"method": "StrZQT", "args": [0.1]})",
               R"({"method": "LevenshteinDistanceZQT", "args": [{"text": "kitten"}, {"text": "sitting"}]})"});
}
BENCHMARK_CAPTURE(BM_BatchShortRequestMix, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchShortRequestMix, document, zqt::RequestParsing::kDocument);

// Requests that are refused: the cost of parsing and of the error line alone.
void BM_BatchBadRequests(benchmark::State& state, zqt::RequestParsing parsing) {
  AnswerBatch(state, parsing, "",
              {R"({"method": "NoSuchMethodZQT", "args": []})",
               R"({"method": "GetUnicodeMarkersZQT", "args": [4294967296]})", "not json"});
}
BENCHMARK_CAPTURE(BM_BatchBadRequests, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_BatchBadRequests, document, zqt::RequestParsing::kDocument);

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
void BM_RunBatchFileToFile(benchmark::State& state, zqt::RequestParsing parsing) {
  const zqt::Plugin* plugin = LoadedPlugin();
  if (!plugin) {
    state.SkipWithError("the plug-in did not load");
    return;
  }
  zqt::BatchSession session(*plugin, nullptr, parsing);
  std::string input = Lines({R"({"method": "NativeStringZQT", "args": [{"text": "Fish & Chips"}]})",
                             R"({"method": "DetectUnicodeMarkersZQT", "args": [{"hex": "FFFE"}]})"});
  RunBatchOverFiles(state, session, input);
  state.SetItemsProcessed(state.iterations() * kRequestsPerBatch);
}
BENCHMARK_CAPTURE(BM_RunBatchFileToFile, quick, zqt::RequestParsing::kQuick);
BENCHMARK_CAPTURE(BM_RunBatchFileToFile, document, zqt::RequestParsing::kDocument);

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
