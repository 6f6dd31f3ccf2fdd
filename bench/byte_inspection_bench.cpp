// The byte inspection methods through their host functions on 16 B, 1 KiB
// and 1 MiB (bytes_inputs.h): counting one-byte and longer sequences in prose
// and DNA-like text, the worst case of a naive search ('aaa...ab' in
// 'aaaa...', beside the plain scan on it), the ASCII tests, the replacement
// of non-printable bytes and both comparisons; memcpy of the same sizes for
// scale, and a std::string_view::find loop beside the counts in prose.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bytes_inputs.h"
#include "bytes/byte_inspection.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/byte_inspection.h"

namespace {

using bench_inputs::kSizes;

void StartOnce() {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
}

// Host strings made for the benchmarks; alive until the program ends.
REALstring Keep(const std::string& bytes, uint32_t encoding = EncodingUTF8) {
  StartOnce();
  static std::vector<REALstring> kept;
  kept.push_back(runtime::NewString(bytes, encoding));
  return kept.back();
}

const std::string& ProseText() {
  static const std::string text = bench_inputs::Prose(kSizes[2]);
  return text;
}
// The prose on one line: every byte passes every ASCII mode, so the tests
// read all of it.
const std::string& OneLineText() {
  static const std::string text = [] {
    std::string s = ProseText();
    for (char& c : s) c = c == '\n' ? ' ' : c;
    return s;
  }();
  return text;
}
const std::string& DnaText() {
  static const std::string text = bench_inputs::Dna(kSizes[2]);
  return text;
}
const std::string& RunOfA() {
  static const std::string text(kSizes[2], 'a');
  return text;
}

void CountPerCall(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

std::string SizeName(size_t size) {
  return size >= (1u << 20) ? std::to_string(size >> 20) + "MiB"
                            : size >= 1024 ? std::to_string(size >> 10) + "KiB" : std::to_string(size) + "B";
}

struct CountCase {
  const char* name;
  const std::string& (*text)();
  std::string find;
};

std::vector<CountCase> CountCases() {
  return {
      {"prose/e", ProseText, "e"},
      {"prose/the", ProseText, "the"},
      {"prose/people_", ProseText, "people "},
      {"prose/government", ProseText, "government"},
      {"prose/government_of_the", ProseText, "government of the"},
      {"prose/32_bytes", ProseText, ProseText().substr(500000, 32)},
      {"dna/A", DnaText, "A"},
      {"dna/ACG", DnaText, "ACG"},
      {"dna/ACGTACGT", DnaText, "ACGTACGT"},
      {"dna/32_bytes", DnaText, DnaText().substr(500000, 32)},
      {"run/a31b", RunOfA, std::string(31, 'a') + "b"},
      {"run/a16ba15", RunOfA, std::string(16, 'a') + "b" + std::string(15, 'a')},
  };
}

int RegisterAll() {
  for (const CountCase& c : CountCases()) {
    for (size_t size : kSizes) {
      benchmark::RegisterBenchmark(("CountOccurancesZQT/" + std::string(c.name) + "/" + SizeName(size)).c_str(),
                                   [c, size](benchmark::State& state) {
                                     REALstring s = Keep(c.text().substr(0, size));
                                     REALstring find = Keep(c.find);
                                     int32_t count = 0;
                                     for (auto _ : state) benchmark::DoNotOptimize(count = CountOccurancesZQT(s, find));
                                     CountPerCall(state, size);
                                     state.counters["count"] = count;
                                   });
    }
  }
  // The peer: a loop of std::string_view::find that resumes behind each
  // match, which counts as the method does.
  for (const CountCase& c : CountCases()) {
    if (std::string_view(c.name).substr(0, 6) != "prose/") continue;
    for (size_t size : kSizes) {
      benchmark::RegisterBenchmark(("FindLoop/" + std::string(c.name) + "/" + SizeName(size)).c_str(),
                                   [c, size](benchmark::State& state) {
                                     const std::string text = c.text().substr(0, size);
                                     const std::string_view view(text), find(c.find);
                                     size_t count = 0;
                                     for (auto _ : state) {
                                       count = 0;
                                       for (size_t at = view.find(find); at != std::string_view::npos;
                                            at = view.find(find, at + find.size()))
                                         ++count;
                                       benchmark::DoNotOptimize(count);
                                     }
                                     CountPerCall(state, size);
                                     state.counters["count"] = static_cast<double>(count);
                                   });
    }
  }
  // The plain scan of the definition on the worst case, for scale.
  for (size_t size : {kSizes[1], size_t{64} << 10}) {
    benchmark::RegisterBenchmark(("PlainScan/run/a31b/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      const std::string text = RunOfA().substr(0, size), find = std::string(31, 'a') + "b";
      for (auto _ : state) benchmark::DoNotOptimize(reference::CountOccurrences(text, find));
      CountPerCall(state, size);
    });
  }

  struct Method {
    const char* name;
    std::function<void(REALstring, REALstring)> call;
    uint32_t secondEncoding;
    const std::string& (*text)() = OneLineText;
  };
  const Method kMethods[] = {
      {"IsASCIIStringZQT", [](REALstring s, REALstring) { benchmark::DoNotOptimize(IsASCIIString1(s)); }, EncodingUTF8},
      {"IsASCIIStringZQT/mode1", [](REALstring s, REALstring) { benchmark::DoNotOptimize(IsASCIIString2(s, 1)); },
       EncodingUTF8},
      {"IsASCIIStringZQT/mode2", [](REALstring s, REALstring) { benchmark::DoNotOptimize(IsASCIIString2(s, 2)); },
       EncodingUTF8},
      {"ReplaceNonPrintableCharactersZQT",
       [](REALstring s, REALstring) { runtime::Release(ReplaceNonPrintableCharactersZQT(s, 46)); }, EncodingUTF8,
       ProseText},
      {"StrCompBytesZQT/equal", [](REALstring a, REALstring b) { benchmark::DoNotOptimize(StrCompBytesZQT(a, b)); },
       EncodingUTF8},
      {"StrCompCharactersZQT/equal_same_tag",
       [](REALstring a, REALstring b) { benchmark::DoNotOptimize(StrCompCharsZQT(a, b)); }, EncodingUTF8},
      {"StrCompCharactersZQT/equal_UTF8_and_ASCII",
       [](REALstring a, REALstring b) { benchmark::DoNotOptimize(StrCompCharsZQT(a, b)); }, EncodingASCII},
  };
  for (const Method& m : kMethods) {
    for (size_t size : kSizes) {
      benchmark::RegisterBenchmark((std::string(m.name) + "/" + SizeName(size)).c_str(),
                                   [m, size](benchmark::State& state) {
                                     const std::string text = m.text().substr(0, size);
                                     REALstring a = Keep(text);
                                     REALstring b = Keep(text, m.secondEncoding);
                                     for (auto _ : state) m.call(a, b);
                                     CountPerCall(state, size);
                                   });
    }
  }

  for (size_t size : kSizes) {
    benchmark::RegisterBenchmark(("memcpy/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      const std::string& from = ProseText();
      std::vector<char> to(size);
      for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
      }
      CountPerCall(state, size);
    });
  }
  return 0;
}

const int kRegistered = RegisterAll();

}  // namespace
