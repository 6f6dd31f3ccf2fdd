// The byte inspection methods through their host functions on 16 B, 1 KiB
// and 1 MiB (bench_inputs.h): counting one-byte and longer sequences in prose
// and DNA-like text, the worst case of a naive search ('aaa...ab' in
// 'aaaa...', beside the plain scan on it), the ASCII tests, the replacement
// of non-printable bytes and both comparisons; memcpy of the same sizes for
// scale, and a std::string_view::find loop beside the counts in prose.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_inputs.h"
#include "bytes/byte_inspection.h"
#include "tests/support/reference/byte_inspection.h"

namespace {

using bench_inputs::CallInputs;
using bench_inputs::kSizes;
using bench_inputs::SizeName;

// Made once, on first use, at the largest size; callers cut a prefix with substr, so the 16-byte
// text is the start of the 1 KiB one.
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

// The text is held as a function, so copying a row into a closure does not copy a 1 MiB string.
// The sequence to find is owned by the row.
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
      {"run/a40", RunOfA, std::string(40, 'a')},
  };
}

// A method of one or two strings, called on `size` bytes of the one-line
// prose; the second string holds the same bytes tagged `secondEncoding`.
struct Method {
  const char* name;
  int32_t (*call)(const REALstring* s);
  uint32_t secondEncoding;
};

const bool registered = [] {
  for (const CountCase& c : CountCases()) {
    for (size_t size : kSizes) {
      bench_inputs::RegisterCall(
          "CountOccurancesZQT/" + std::string(c.name) + "/" + SizeName(size),
          [=] {
            return CallInputs{{{c.text().substr(0, size)}, {c.find}}, int64_t(size)};
          },
          [](const REALstring* s) { return CountOccurancesZQT(s[0], s[1]); });
    }
  }
  // The peer: a loop of std::string_view::find that resumes behind each
  // match, which counts as the method does.
  for (const CountCase& c : CountCases()) {
    if (std::string_view(c.name).substr(0, 6) != "prose/") continue;
    for (size_t size : kSizes) {
      benchmark::RegisterBenchmark(
          ("FindLoop/" + std::string(c.name) + "/" + SizeName(size)).c_str(), [c, size](benchmark::State& state) {
            const std::string text = c.text().substr(0, size);
            const std::string_view view(text), find(c.find);
            size_t count = 0;
            for (auto _ : state) {
              count = 0;
              for (size_t at = view.find(find); at != std::string_view::npos; at = view.find(find, at + find.size()))
                ++count;
              benchmark::DoNotOptimize(count);
            }
            bench_inputs::CountPerCall(state, int64_t(size));
            state.counters["count"] = static_cast<double>(count);
          });
    }
  }
  // The plain scan of the definition on the worst case, for scale.
  for (size_t size : {kSizes[1], size_t{64} << 10}) {
    benchmark::RegisterBenchmark(("PlainScan/run/a31b/" + SizeName(size)).c_str(), [size](benchmark::State& state) {
      const std::string text = RunOfA().substr(0, size), find = std::string(31, 'a') + "b";
      for (auto _ : state) benchmark::DoNotOptimize(reference::CountOccurrences(text, find));
      bench_inputs::CountPerCall(state, int64_t(size));
    });
  }

  const Method kMethods[] = {
      {"IsASCIIStringZQT", [](const REALstring* s) -> int32_t { return IsASCIIString1(s[0]); }, EncodingUTF8},
      {"IsASCIIStringZQT/mode1", [](const REALstring* s) -> int32_t { return IsASCIIString2(s[0], 1); }, EncodingUTF8},
      {"IsASCIIStringZQT/mode2", [](const REALstring* s) -> int32_t { return IsASCIIString2(s[0], 2); }, EncodingUTF8},
      {"StrCompBytesZQT/equal", [](const REALstring* s) { return StrCompBytesZQT(s[0], s[1]); }, EncodingUTF8},
      {"StrCompCharactersZQT/equal_same_tag", [](const REALstring* s) { return StrCompCharsZQT(s[0], s[1]); },
       EncodingUTF8},
      {"StrCompCharactersZQT/equal_UTF8_and_ASCII", [](const REALstring* s) { return StrCompCharsZQT(s[0], s[1]); },
       EncodingASCII},
  };
  for (const Method& m : kMethods) {
    for (size_t size : kSizes) {
      bench_inputs::RegisterCall(
          std::string(m.name) + "/" + SizeName(size),
          [=] {
            const std::string text = OneLineText().substr(0, size);
            return CallInputs{{{text}, {text, m.secondEncoding}}, int64_t(size)};
          },
          m.call);
    }
  }
  for (size_t size : kSizes) {
    bench_inputs::RegisterMethod(
        "ReplaceNonPrintableCharactersZQT/" + SizeName(size), EncodingUTF8, [=] { return ProseText().substr(0, size); },
        [](REALstring s) { return ReplaceNonPrintableCharactersZQT(s, 46); });
  }
  bench_inputs::RegisterMemcpy();
  return true;
}();

}  // namespace
