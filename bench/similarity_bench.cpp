// Benchmarks of the similarity methods at 10, 100, 1,000 and 10,000 units:
// the span kernels, beside rapidfuzz-cpp's when its headers are found (a peer
// to measure against, never part of the plug-in), the host functions (views
// and conversions included), and for scale the plain references: the full
// cost matrix and the window scan. An earlier commit's kernels are measured
// by building this benchmark at that commit beside this one.
//
// Pairs are Latin letters (26 lower-case units) or CJK text (20,000 units
// from U+4E00, so the distance takes its path for many distinct units), and
// either near-equal (the second a copy of the first with about one edit in
// ten units: swaps, insertions, deletions, substitutions) or unrelated (two
// independent texts of the same length). Names read
// BM_<measure>/<side>/<alphabet>/<pair>/<units>, side "ours", "rapidfuzz" or
// "rapidfuzz-cached".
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

#if defined(ZQT_HAVE_RAPIDFUZZ)
#include <rapidfuzz/distance.hpp>
#endif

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
  auto unit = [&]() -> uint32_t { return alphabet == Alphabet::kCjk ? 0x4E00 + rng() % 20000 : 'a' + rng() % 26; };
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

// ---- The kernels, and rapidfuzz-cpp beside them -----------------------------------------
//
// With the peer's headers found (ZQT_HAVE_RAPIDFUZZ), each kernel row is
// followed by the peer's plain function on the same pair ("rapidfuzz": one
// pair from scratch, as a host call does) and by its cached form
// ("rapidfuzz-cached": a's bit masks built once, outside the timing), so that
// the three meet the same conditions of the machine. A peer row whose value
// differs from ours fails with an error instead of a time.

int64_t OurOsa(const Pair& p) { return similarity::OsaDistance(Span(p.a), Span(p.b)).value_or(-1); }
double OurJaroWinkler(const Pair& p) { return similarity::JaroWinklerSimilarity(Span(p.a), Span(p.b)).value_or(-1.0); }

enum class Measure { kOsa, kJaroWinkler };
enum class Side { kOurs, kPeer, kPeerCached };

void RunKernel(benchmark::State& state, Measure measure, Side side, Alphabet alphabet, Kind kind) {
  const Pair p = MakePair(static_cast<size_t>(state.range(0)), alphabet, kind);
  if (side == Side::kOurs) {
    if (measure == Measure::kOsa) {
      for (auto _ : state) benchmark::DoNotOptimize(OurOsa(p));
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(OurJaroWinkler(p));
    }
    SetUnits(state, p);
    return;
  }
#if defined(ZQT_HAVE_RAPIDFUZZ)
  if (measure == Measure::kOsa) {
    const rapidfuzz::CachedOSA<uint32_t> cached(p.a);
    const size_t distance = side == Side::kPeer ? rapidfuzz::osa_distance(p.a, p.b) : cached.distance(p.b);
    if (static_cast<int64_t>(distance) != OurOsa(p)) return state.SkipWithError("the distances differ");
    if (side == Side::kPeer) {
      for (auto _ : state) benchmark::DoNotOptimize(rapidfuzz::osa_distance(p.a, p.b));
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(cached.distance(p.b));
    }
  } else {
    const rapidfuzz::CachedJaroWinkler<uint32_t> cached(p.a);
    const double similarity =
        side == Side::kPeer ? rapidfuzz::jaro_winkler_similarity(p.a, p.b) : cached.similarity(p.b);
    if (similarity != OurJaroWinkler(p)) return state.SkipWithError("the similarities differ");
    if (side == Side::kPeer) {
      for (auto _ : state) benchmark::DoNotOptimize(rapidfuzz::jaro_winkler_similarity(p.a, p.b));
    } else {
      for (auto _ : state) benchmark::DoNotOptimize(cached.similarity(p.b));
    }
  }
  SetUnits(state, p);
#else
  state.SkipWithError("built without the peer's headers");
#endif
}

constexpr int64_t kLengths[] = {10, 100, 1000, 10000};

const bool kRegistered = [] {
  struct Named {
    const char* name;
    Measure measure;
  };
  struct SideName {
    const char* name;
    Side side;
  };
  std::vector<SideName> sides = {{"ours", Side::kOurs}};
#if defined(ZQT_HAVE_RAPIDFUZZ)
  sides.push_back({"rapidfuzz", Side::kPeer});
  sides.push_back({"rapidfuzz-cached", Side::kPeerCached});
#endif
  for (const Named m : {Named{"BM_Osa", Measure::kOsa}, Named{"BM_JaroWinkler", Measure::kJaroWinkler}}) {
    for (Alphabet alphabet : {Alphabet::kLatin, Alphabet::kCjk}) {
      for (Kind kind : {Kind::kNearEqual, Kind::kUnrelated}) {
        for (int64_t n : kLengths) {
          for (const SideName& side : sides) {
            const std::string name = std::string(m.name) + "/" + side.name + "/" +
                                     (alphabet == Alphabet::kLatin ? "Latin" : "CJK") +
                                     (kind == Kind::kNearEqual ? "/NearEqual" : "/Unrelated");
            benchmark::RegisterBenchmark(name.c_str(), RunKernel, m.measure, side.side, alphabet, kind)->Arg(n);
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
