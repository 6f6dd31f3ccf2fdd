// Benchmarks of the similarity methods at 10, 100, 1,000 and 10,000 units:
// the span kernels against today's kernels (kept in the testing library) in
// one run, the host functions (views and conversions included), and for scale
// the plain references: the full cost matrix and the window scan.
//
// Pairs are Latin letters (26 lower-case units) or CJK text (20,000 units
// from U+4E00, so the distance takes its path for many distinct units), and
// either near-equal (the second a copy of the first with about one edit in
// ten units: swaps, insertions, deletions, substitutions) or unrelated (two
// independent texts of the same length). Names read
// BM_<measure>/<kernel>/<alphabet>/<pair>/<units>, kernel "new" or "today".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numeric/kernels/jaro_winkler.h"
#include "numeric/kernels/osa_distance.h"
#include "numeric/similarity.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/similarity.h"
#include "tests/support/reference/similarity_baseline.h"

namespace {

using Units = std::vector<uint32_t>;

struct Pair {
  Units a;
  Units b;
};

enum class Alphabet { kLatin, kCjk };
enum class Kind { kNearEqual, kUnrelated };

// The near-equal pairs are those that earlier runs of this benchmark measured.
Pair MakePair(size_t length, Alphabet alphabet, Kind kind) {
  const uint64_t seed = length * 2 + (alphabet == Alphabet::kCjk);
  std::mt19937_64 rng(kind == Kind::kNearEqual ? seed : seed ^ 0x5EED0000);
  auto unit = [&]() -> uint32_t {
    return alphabet == Alphabet::kCjk ? 0x4E00 + rng() % 20000 : 'a' + rng() % 26;
  };
  Pair p;
  for (size_t i = 0; i < length; ++i) p.a.push_back(unit());
  if (kind == Kind::kUnrelated) {
    for (size_t i = 0; i < length; ++i) p.b.push_back(unit());
    return p;
  }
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

// ---- New kernels against today's -------------------------------------------------------

using Kernel = void (*)(const Pair&);

void NewOsa(const Pair& p) { benchmark::DoNotOptimize(similarity::OsaDistance(Span(p.a), Span(p.b))); }
void TodayOsa(const Pair& p) { benchmark::DoNotOptimize(baseline::OsaDistance(Span(p.a), Span(p.b))); }
void NewJaroWinkler(const Pair& p) {
  benchmark::DoNotOptimize(similarity::JaroWinklerSimilarity(Span(p.a), Span(p.b)));
}
void TodayJaroWinkler(const Pair& p) {
  benchmark::DoNotOptimize(baseline::JaroWinklerSimilarity(Span(p.a), Span(p.b)));
}

void RunKernel(benchmark::State& state, Kernel kernel, Alphabet alphabet, Kind kind) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), alphabet, kind);
  for (auto _ : state) kernel(p);
  SetUnits(state, p);
}

constexpr int64_t kLengths[] = {10, 100, 1000, 10000};

// Each new kernel is registered right before today's on the same pair, so
// that both meet the same conditions of the machine.
const bool kRegistered = [] {
  struct Measure {
    const char* name;
    Kernel fresh;
    Kernel today;
  };
  const Measure measures[] = {{"BM_Osa", NewOsa, TodayOsa}, {"BM_JaroWinkler", NewJaroWinkler, TodayJaroWinkler}};
  for (const Measure& m : measures) {
    for (Alphabet alphabet : {Alphabet::kLatin, Alphabet::kCjk}) {
      for (Kind kind : {Kind::kNearEqual, Kind::kUnrelated}) {
        for (int64_t n : kLengths) {
          for (bool fresh : {true, false}) {
            const std::string name = std::string(m.name) + (fresh ? "/new/" : "/today/") +
                                     (alphabet == Alphabet::kLatin ? "Latin" : "CJK") +
                                     (kind == Kind::kNearEqual ? "/NearEqual" : "/Unrelated");
            benchmark::RegisterBenchmark(name.c_str(), RunKernel, fresh ? m.fresh : m.today, alphabet, kind)
                ->Arg(n);
          }
        }
      }
    }
  }
  return true;
}();

// ---- Host functions and plain references --------------------------------------------

void BM_PlainDistance(benchmark::State& state) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), Alphabet::kLatin, Kind::kNearEqual);
  for (auto _ : state) benchmark::DoNotOptimize(reference::OsaDistance(p.a, p.b));
  SetUnits(state, p);
}

void BM_PlainJaroMatches(benchmark::State& state) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), Alphabet::kLatin, Kind::kNearEqual);
  for (auto _ : state) benchmark::DoNotOptimize(reference::JaroMatch(p.a, p.b));
  SetUnits(state, p);
}

// Through the host function: both views, the UTF-16 conversions and the
// widening are part of every call.
void BM_HostMethod(benchmark::State& state, double (*method)(REALstring, REALstring)) {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), Alphabet::kLatin, Kind::kNearEqual);
  REALstring a = runtime::NewStringFromText(Utf8(p.a), EncodingUTF8);
  REALstring b = runtime::NewStringFromText(Utf8(p.b), EncodingUTF8);
  for (auto _ : state) benchmark::DoNotOptimize(method(a, b));
  runtime::Release(a);
  runtime::Release(b);
  SetUnits(state, p);
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int64_t n : kLengths) b->Arg(n);
}

BENCHMARK_CAPTURE(BM_HostMethod, LevenshteinDistanceZQT, levenshteinDistanceZQT)->Apply(Lengths);
BENCHMARK_CAPTURE(BM_HostMethod, JaroWinklerDistanceZQT, jaroWinklerDistanceZQT)->Apply(Lengths);
// The full matrix of 10,000 units would take 400 MB.
BENCHMARK(BM_PlainDistance)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PlainJaroMatches)->Apply(Lengths);

}  // namespace
