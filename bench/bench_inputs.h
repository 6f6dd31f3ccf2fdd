// Inputs for the encoding benchmarks: random bytes from splitmix64, and the
// texts of bench/data/ repeated to the size asked for. Also the one way these
// benchmarks time a host method: a host string made once, the method called
// on it, its result released, bytes/s counted on the input.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/host_abi.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"

namespace bench_inputs {

inline constexpr size_t kSizes[] = {16, 1024, 1 << 20};

// `n` bytes: the little-endian bytes of splitmix64 outputs from seed 2024.
inline std::string RandomBytes(size_t n) {
  std::string out;
  uint64_t state = 2024;
  while (out.size() < n) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int i = 0; i < 8 && out.size() < n; ++i) out.push_back(char(z >> (8 * i)));
  }
  return out;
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

// Registers the benchmark `name`, which calls `method` (a callable from a
// host string to a host string) on a host string holding the bytes that
// `makeInput` gives, tagged `encoding`. Input, string and plug-in are made on
// first run, not while benchmarks are registered; the string lives as long
// as the program.
template <typename MakeInput, typename Method>
void RegisterMethod(const std::string& name, uint32_t encoding, MakeInput makeInput, Method method) {
  struct Input {
    REALstring string = nullptr;
    int64_t bytes = 0;
  };
  auto input = std::make_shared<Input>();
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    if (!input->string) {
      static const bool started = (REALPluginMain(&runtime::Resolve), true);
      (void)started;
      const std::string bytes = makeInput();
      input->string = runtime::NewString(bytes, encoding);
      input->bytes = int64_t(bytes.size());
    }
    for (auto _ : state) {
      REALstring result = method(input->string);
      benchmark::DoNotOptimize(result);
      runtime::Release(result);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * input->bytes);
  });
}

// The name of a size as the benchmark names carry it: "16", "1KiB", "1MiB".
inline std::string SizeName(size_t n) {
  if (n >= (1 << 20)) return std::to_string(n >> 20) + "MiB";
  if (n >= 1024) return std::to_string(n >> 10) + "KiB";
  return std::to_string(n);
}

}  // namespace bench_inputs
