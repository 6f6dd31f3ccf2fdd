// Benchmarks of the similarity methods at 10, 100, 1,000 and 10,000 units:
// the host functions (views and conversions included), the span kernels, and
// for scale the plain references: the full cost matrix and the window scan.
// Texts are lower-case letters, the second a copy of the first with about one
// edit in ten units; "Wide" texts draw from 20,000 CJK units instead, so that
// the distance takes its path for many distinct units.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numeric/similarity.h"
#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/similarity.h"

namespace {

using Units = std::vector<uint32_t>;

struct Pair {
  Units a;
  Units b;
};

Pair MakePair(size_t length, bool wide) {
  std::mt19937_64 rng(length * 2 + wide);
  auto unit = [&]() -> uint32_t { return wide ? 0x4E00 + rng() % 20000 : 'a' + rng() % 26; };
  Pair p;
  for (size_t i = 0; i < length; ++i) p.a.push_back(unit());
  p.b = p.a;
  for (size_t e = 0; e < length / 10 + 1; ++e) {
    const size_t at = rng() % p.b.size();
    switch (rng() % 4) {
      case 0:
        if (at + 1 < p.b.size()) std::swap(p.b[at], p.b[at + 1]);
        break;
      case 1: p.b.insert(p.b.begin() + at, unit()); break;
      case 2: p.b.erase(p.b.begin() + at); break;
      default: p.b[at] = unit(); break;
    }
  }
  return p;
}

similarity::UnitSpan Span(const Units& u) { return {u.data(), u.size()}; }

std::string Utf8(const Units& units) {
  std::string s;
  for (uint32_t u : units) {
    if (u < 0x80) {
      s += static_cast<char>(u);
    } else {
      s += static_cast<char>(0xE0 | (u >> 12));
      s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return s;
}

void SetUnits(benchmark::State& state, const Pair& p) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.a.size()));
  state.counters["units"] = static_cast<double>(p.a.size());
}

void BM_OsaDistance(benchmark::State& state, bool wide) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), wide);
  for (auto _ : state) benchmark::DoNotOptimize(similarity::OsaDistance(Span(p.a), Span(p.b)));
  SetUnits(state, p);
}

void BM_PlainDistance(benchmark::State& state) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(reference::OsaDistance(p.a, p.b));
  SetUnits(state, p);
}

void BM_JaroWinklerSimilarity(benchmark::State& state, bool wide) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), wide);
  for (auto _ : state) benchmark::DoNotOptimize(similarity::JaroWinklerSimilarity(Span(p.a), Span(p.b)));
  SetUnits(state, p);
}

void BM_PlainJaroMatches(benchmark::State& state) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(reference::JaroMatch(p.a, p.b));
  SetUnits(state, p);
}

// Through the host function: both views, the UTF-16 conversions and the
// widening are part of every call.
void BM_HostMethod(benchmark::State& state, double (*method)(REALstring, REALstring)) {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), false);
  REALstring a = runtime::NewStringFromText(Utf8(p.a), EncodingUTF8);
  REALstring b = runtime::NewStringFromText(Utf8(p.b), EncodingUTF8);
  for (auto _ : state) benchmark::DoNotOptimize(method(a, b));
  runtime::Release(a);
  runtime::Release(b);
  SetUnits(state, p);
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10, 100, 1000, 10000}) b->Arg(n);
}

BENCHMARK_CAPTURE(BM_HostMethod, LevenshteinDistanceZQT, levenshteinDistanceZQT)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_HostMethod, JaroWinklerDistanceZQT, jaroWinklerDistanceZQT)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_OsaDistance, Letters, false)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_OsaDistance, Wide, true)->Apply(Lengths);
// The full matrix of 10,000 units would take 400 MB.
BENCHMARK(BM_PlainDistance)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_CAPTURE(BM_JaroWinklerSimilarity, Letters, false)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_JaroWinklerSimilarity, Wide, true)->Apply(Lengths);
BENCHMARK(BM_PlainJaroMatches)->Apply(Lengths);

}  // namespace
