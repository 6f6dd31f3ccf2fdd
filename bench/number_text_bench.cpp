// Number formatting: the host methods StrZQT and ScientificStrZQT, the
// texts behind them, and for scale the snprintf texts they replace, over the
// same values in one run; and StrZQT on the four values of the comparison's
// rows beside their peer, std::to_chars with 99 fraction digits.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/kernels/number_text.h"
#include "numeric/number_format.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/number_text.h"

namespace {

// Everyday values: prices, measurements and ratios of a few magnitudes.
const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    // The fixed seed makes the sequence the same in every run, so results can be compared between
    // runs and between the benchmarks here.
    std::mt19937_64 rng(0x5157);
    std::vector<double> v;
    for (int i = 0; i < 1024; ++i) {
      const double scale = std::vector<double>{1e-3, 1.0, 1e3, 1e6}[rng() % 4];
      // The quotient lies between 0 and about 1003, so the scales give magnitudes up to about
      // 1.003e9. Dividing by 997 leaves most values with long decimal expansions instead of short
      // round ones.
      v.push_back(static_cast<double>(rng() % 1000000) / 997.0 * scale * ((rng() & 1) ? 1 : -1));
    }
    return v;
  }();
  return values;
}

// The static initialiser runs the plug-in's start-up once, however many benchmarks call this.
// Those that call the host methods need it.
void StartOnce() {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
}

void BM_StrZQT(benchmark::State& state) {
  StartOnce();
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps around the 1024 values, so the time is an average over the mix. The release
    // below is timed too.
    REALstring s = StrZQT(Values()[i++ % Values().size()]);
    benchmark::DoNotOptimize(s);
    runtime::Release(s);
  }
}
BENCHMARK(BM_StrZQT);

// The values of the comparison's rows, one value a run (as a host calling
// with the same value again and again).
constexpr double kRowValues[] = {1.5, 123.456, 1000000.1, -3.3};

void BM_StrZQT_Row(benchmark::State& state) {
  StartOnce();
  const double d = kRowValues[state.range(0)];
  for (auto _ : state) {
    REALstring s = StrZQT(d);
    benchmark::DoNotOptimize(s);
    runtime::Release(s);
  }
  state.SetLabel(std::to_string(d));
}
BENCHMARK(BM_StrZQT_Row)->DenseRange(0, 3);

void BM_FixedText_Row(benchmark::State& state) {
  const double d = kRowValues[state.range(0)];
  char text[number_text::kTextBytes];
  for (auto _ : state) {
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(number_text::FixedText(d, text));
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(d));
}
BENCHMARK(BM_FixedText_Row)->DenseRange(0, 3);

void BM_ToCharsFixed99_Row(benchmark::State& state) {
  const double d = kRowValues[state.range(0)];
  char text[number_text::kTextBytes];
  for (auto _ : state) {
    benchmark::DoNotOptimize(d);
    const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, 99);
    benchmark::DoNotOptimize(written.ptr);
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::to_string(d));
}
BENCHMARK(BM_ToCharsFixed99_Row)->DenseRange(0, 3);

void BM_FixedText(benchmark::State& state) {
  // One stack buffer serves all iterations, so no string result is made or released here, unlike
  // in BM_StrZQT.
  char text[number_text::kTextBytes];
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(number_text::FixedText(Values()[i++ % Values().size()], text));
}
BENCHMARK(BM_FixedText);

void BM_FixedTextSnprintf(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference::FixedText(Values()[i++ % Values().size()]));
}
BENCHMARK(BM_FixedTextSnprintf);

void BM_ScientificStrZQT(benchmark::State& state) {
  StartOnce();
  const int32_t digits = static_cast<int32_t>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    REALstring s = ScientificStrZQT(Values()[i++ % Values().size()], digits);
    benchmark::DoNotOptimize(s);
    runtime::Release(s);
  }
}
// The argument is the digit count, here a short and a long text; the two benchmarks below use the
// same pair, so the rows match up.
BENCHMARK(BM_ScientificStrZQT)->Arg(2)->Arg(15);

void BM_ScientificText(benchmark::State& state) {
  const int32_t digits = static_cast<int32_t>(state.range(0));
  char text[number_text::kTextBytes];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(number_text::ScientificText(Values()[i++ % Values().size()], digits, text));
  }
}
BENCHMARK(BM_ScientificText)->Arg(2)->Arg(15);

void BM_ScientificTextSnprintf(benchmark::State& state) {
  const int32_t digits = static_cast<int32_t>(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference::ScientificText(Values()[i++ % Values().size()], digits));
}
BENCHMARK(BM_ScientificTextSnprintf)->Arg(2)->Arg(15);

}  // namespace
