// What the benchmark programs share: the sizes they run at and the names of
// those sizes, one pseudo-random generator (splitmix64) and the inputs made
// from it (random bytes, prose from a fixed list of words, DNA-like text),
// the texts of bench/data/ repeated to a size, the one way a host method is
// timed (host strings made once, the method called on them, its result
// released, bytes and calls per second counted), memcpy of each size as
// the baseline for scale, and the instruction sets as benchmark arguments.
// Every input is the same on every run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host_abi.h"
#include "platform/instruction_sets.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"

namespace bench_inputs {

// Every instruction set, as the argument of a kernel's benchmark
// (instruction_sets::Isa's values); the benchmark skips the sets that this
// build or processor cannot run.
inline std::vector<int64_t> AllIsaArgs() {
  std::vector<int64_t> args;
  for (instruction_sets::Isa isa : instruction_sets::kAllIsas) args.push_back(static_cast<int64_t>(isa));
  return args;
}

// 16 B, 1 KiB and 1 MiB.
inline constexpr size_t kSizes[] = {16, 1024, size_t{1} << 20};

// The name of a size as the benchmark names carry it: "16B", "1KiB", "1MiB".
inline std::string SizeName(size_t n) {
  if (n >= (size_t{1} << 20)) return std::to_string(n >> 20) + "MiB";
  if (n >= 1024) return std::to_string(n >> 10) + "KiB";
  return std::to_string(n) + "B";
}

// splitmix64: 64 pseudo-random bits a step from a fixed seed.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

inline constexpr uint64_t kBytesSeed = 2024;
inline constexpr uint64_t kProseSeed = 0x5EED0001;
inline constexpr uint64_t kDnaSeed = 0x5EED0002;

// `n` bytes: the little-endian bytes of the generator's outputs from
// kBytesSeed, leaving out every byte for which `keep` (when given) is false.
inline std::string RandomBytesWhere(size_t n, bool (*keep)(uint8_t)) {
  std::string out;
  out.reserve(n);
  Random random(kBytesSeed);
  while (out.size() < n) {
    const uint64_t z = random.Next();
    for (int i = 0; i < 8 && out.size() < n; ++i) {
      const auto b = static_cast<uint8_t>(z >> (8 * i));
      if (!keep || keep(b)) out.push_back(static_cast<char>(b));
    }
  }
  return out;
}
// `n` random bytes, every value alike.
inline std::string RandomBytes(size_t n) { return RandomBytesWhere(n, nullptr); }

inline constexpr const char* kWords[] = {
    "the", "of",   "and",    "to",    "in",    "a",          "is",     "that",    "for",     "it",
    "as",  "was",  "with",   "be",    "by",    "on",         "not",    "he",      "this",    "are",
    "or",  "his",  "from",   "at",    "which", "but",        "have",   "an",      "had",     "they",
    "you", "were", "people", "there", "world", "government", "little", "between", "thought", "water",
};

// Words of kWords separated by blanks, with a line end after about one word
// in twelve; cut to `n` bytes.
inline std::string Prose(size_t n) {
  Random random(kProseSeed);
  std::string s;
  while (s.size() < n) {
    s += kWords[random.Next() % std::size(kWords)];
    s += random.Next() % 12 == 0 ? '\n' : ' ';
  }
  s.resize(n);
  return s;
}

// `n` letters drawn from "ACGT".
inline std::string Dna(size_t n) {
  Random random(kDnaSeed);
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[random.Next() % 4];
  return s;
}

// The file bench/data/`name`, repeated and cut to `n` bytes.
inline std::string RepeatedText(const char* name, size_t n) {
  const std::string path = std::string(ZQT_SOURCE_DIR) + "/bench/data/" + name;
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.empty()) throw std::runtime_error("cannot read " + path);
  std::string out;
  while (out.size() < n) out += text;
  out.resize(n);
  return out;
}

// A mail body (for quoted-printable) and query-string values (for URLs).
inline std::string MailBody(size_t n) { return RepeatedText("mail_body.txt", n); }
inline std::string QueryText(size_t n) { return RepeatedText("query_text.txt", n); }

// Counts `bytes` bytes and one call per iteration.
inline void CountPerCall(benchmark::State& state, int64_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// One string argument of a timed call: its bytes and its tag.
struct StringArgument {
  std::string bytes;
  uint32_t encoding = EncodingUTF8;
};
// What a timed call is given: its string arguments, in order, and the bytes
// that one call counts as processed.
struct CallInputs {
  std::vector<StringArgument> strings;
  int64_t bytes = 0;
};

// Registers the benchmark `name`, which calls `call` with the host strings
// made from what `makeInputs` (a callable giving CallInputs) gives, as an
// array of REALstring in their order. A string result is released after
// each call; the last result of another type is shown as the counter
// "result". The plug-in, the inputs and their strings are made on the first
// run, not while benchmarks are registered; the strings live as long as the
// program.
// Example: RegisterCall("StringXORZQT/16B", [] { return CallInputs{{{"text"},
// {"key"}}, 4}; }, [](const REALstring* s) { return StringXOR(s[0], s[1]); }).
template <typename MakeInputs, typename Call>
void RegisterCall(const std::string& name, MakeInputs makeInputs, Call call) {
  struct Made {
    bool ready = false;
    std::vector<REALstring> strings;
    int64_t bytes = 0;
  };
  auto made = std::make_shared<Made>();
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    if (!made->ready) {
      static const bool started = (REALPluginMain(&runtime::Resolve), true);
      (void)started;
      const CallInputs inputs = makeInputs();
      for (const StringArgument& s : inputs.strings) made->strings.push_back(runtime::NewString(s.bytes, s.encoding));
      made->bytes = inputs.bytes;
      made->ready = true;
    }
    const REALstring* strings = made->strings.data();
    using Result = decltype(call(strings));
    Result result{};
    for (auto _ : state) {
      result = call(strings);
      benchmark::DoNotOptimize(result);
      if constexpr (std::is_same_v<Result, REALstring>) runtime::Release(result);
    }
    if constexpr (std::is_arithmetic_v<Result>) state.counters["result"] = static_cast<double>(result);
    CountPerCall(state, made->bytes);
  });
}

// Registers the benchmark `name`, which calls `method` (a callable from a
// host string to a host string) on a host string holding the bytes that
// `makeInput` gives, tagged `encoding`; the bytes count as processed.
template <typename MakeInput, typename Method>
void RegisterMethod(const std::string& name, uint32_t encoding, MakeInput makeInput, Method method) {
  RegisterCall(
      name,
      [=] {
        std::string bytes = makeInput();
        const auto n = static_cast<int64_t>(bytes.size());
        return CallInputs{{{std::move(bytes), encoding}}, n};
      },
      [=](const REALstring* s) { return method(s[0]); });
}

// Registers "memcpy/SIZE" for each of kSizes: that many random bytes copied
// between two buffers made once, the bound for a method that only copies its
// input through.
inline void RegisterMemcpy() {
  for (size_t n : kSizes) {
    benchmark::RegisterBenchmark(("memcpy/" + SizeName(n)).c_str(), [n](benchmark::State& state) {
      const std::string in = RandomBytes(n);
      std::vector<char> out(n);
      for (auto _ : state) {
        std::memcpy(out.data(), in.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
      }
      CountPerCall(state, static_cast<int64_t>(n));
    });
  }
}

}  // namespace bench_inputs
