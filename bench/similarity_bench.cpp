// Benchmarks of the similarity methods at 10, 100, 1,000 and 10,000 units:
// the host functions (views and conversions included), the span kernels, and
// for scale the cell-by-cell recurrence and the window scan they replace.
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
#include "numeric/similarity_kernels.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"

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

// The recurrence cell by cell, with three rolling rows.
int64_t PlainDistance(const Units& a, const Units& b) {
  const size_t la = a.size();
  std::vector<int64_t> twoBack(la + 1), above(la + 1), row(la + 1);
  for (size_t i = 0; i <= la; ++i) above[i] = static_cast<int64_t>(i);
  for (size_t j = 1; j <= b.size(); ++j) {
    row[0] = static_cast<int64_t>(j);
    for (size_t i = 1; i <= la; ++i) {
      const int64_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      int64_t v = std::min({row[i - 1] + 1, above[i] + 1, above[i - 1] + cost});
      if (i >= 2 && j >= 2 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) v = std::min(v, twoBack[i - 2] + cost);
      row[i] = v;
    }
    std::swap(twoBack, above);
    std::swap(above, row);
  }
  return above[la];
}

// Jaro matching by scanning the window.
int64_t PlainJaroMatches(const Units& a, const Units& b) {
  const int64_t la = static_cast<int64_t>(a.size()), lb = static_cast<int64_t>(b.size());
  const int64_t window = std::max<int64_t>(std::max(la, lb) / 2 - 1, 0);
  std::vector<uint8_t> flagB(lb);
  int64_t m = 0;
  for (int64_t i = 0; i < la; ++i) {
    for (int64_t j = std::max<int64_t>(0, i - window); j < std::min(i + window + 1, lb); ++j) {
      if (!flagB[j] && b[j] == a[i]) {
        flagB[j] = 1;
        ++m;
        break;
      }
    }
  }
  return m;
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
  for (auto _ : state) benchmark::DoNotOptimize(PlainDistance(p.a, p.b));
  SetUnits(state, p);
}

void BM_JaroWinklerSimilarity(benchmark::State& state, bool wide) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), wide);
  for (auto _ : state) benchmark::DoNotOptimize(similarity::JaroWinklerSimilarity(Span(p.a), Span(p.b)));
  SetUnits(state, p);
}

void BM_PlainJaroMatches(benchmark::State& state) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(PlainJaroMatches(p.a, p.b));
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
BENCHMARK(BM_PlainDistance)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_JaroWinklerSimilarity, Letters, false)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_JaroWinklerSimilarity, Wide, true)->Apply(Lengths);
BENCHMARK(BM_PlainJaroMatches)->Apply(Lengths);

}  // namespace
