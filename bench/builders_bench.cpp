// Growable string builders: 1 MiB of output appended one byte or one unit at a
// time, then finished into a host string. The first block holds 16 bytes (the
// block grows all the way) or the whole output (it never grows, which leaves
// the cost of the appends alone). The "resizes" counter is read from the memory
// blocks' request log and shows the block growing at most once per 4096 bytes
// (1 MiB / 4096 = 256). Each resize goes through the allocator's realloc in
// the block stand-in (in the sanitizer build it always moves the data), so the
// growing runs also measure those copies.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "strings/builders.h"

namespace {

constexpr int64_t kOutputBytes = int64_t{1} << 20;
constexpr int32_t kSmallFirstBlock = 16;
constexpr int32_t kWholeOutput = static_cast<int32_t>(kOutputBytes) + 16;

void StartPlugin() {
  static const bool started = [] {
    REALPluginMain(&runtime::Resolve);
    memory_blocks::LogRequests(true);  // the resizes are counted from the log
    return true;
  }();
  (void)started;
}

int64_t CountResizes() {
  int64_t n = 0;
  for (const memory_blocks::Request& r : memory_blocks::Requests()) {
    n += r.kind == memory_blocks::Request::Kind::kResize;
  }
  return n;
}

void ReportResizes(benchmark::State& state, int64_t resizes) {
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
  state.counters["resizes"] = static_cast<double>(resizes);
  state.counters["bytes_per_resize"] = resizes ? static_cast<double>(kOutputBytes) / resizes : 0.0;
}

void BM_ByteByByte(benchmark::State& state) {
  StartPlugin();
  int64_t resizes = 0;
  for (auto _ : state) {
    memory_blocks::ClearRequests();
    strings::AsciiStringHandle h;
    h.InitUTF8(static_cast<int32_t>(state.range(0)));
    for (int64_t i = 0; i < kOutputBytes; ++i) h.Add(static_cast<unsigned char>('a' + i % 26));
    REALstring s = h.Finish();
    benchmark::DoNotOptimize(s);
    runtime::Release(s);
    resizes = CountResizes();
  }
  ReportResizes(state, resizes);
}
BENCHMARK(BM_ByteByByte)->Arg(kSmallFirstBlock)->Arg(kWholeOutput)->Unit(benchmark::kMillisecond);

void BM_UnitByUnit(benchmark::State& state) {
  StartPlugin();
  int64_t resizes = 0;
  for (auto _ : state) {
    memory_blocks::ClearRequests();
    strings::UnicodeStringHandle h;
    h.Init(static_cast<int32_t>(state.range(0)));
    for (int64_t i = 0; i < kOutputBytes / 2; ++i) h.Add(static_cast<uint16_t>('a' + i % 26));
    REALstring s = h.Finish();
    benchmark::DoNotOptimize(s);
    runtime::Release(s);
    resizes = CountResizes();
  }
  ReportResizes(state, resizes);
}
BENCHMARK(BM_UnitByUnit)->Arg(kSmallFirstBlock)->Arg(kWholeOutput)->Unit(benchmark::kMillisecond);

}  // namespace
