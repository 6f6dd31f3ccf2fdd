// URL escapes: the host methods on random bytes and on query-string text of
// 16 B, 1 KiB and 1 MiB (the decoders on the encoded form, cut to that size),
// and the kernels alone on 1 MiB of text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "encodings/kernels/url_escape.h"
#include "encodings/url.h"

namespace {

using bench_inputs::kSizes;
using bench_inputs::SizeName;

strings::ByteSpan Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Encoded(const std::string& in) {
  std::vector<uint8_t> out(url::EncodeURLCapacity(in.size()));
  return std::string(out.begin(), out.begin() + url::EncodeURL(Bytes(in), 0, out.data()));
}

// The encoded form of `n` bytes of the source, cut to `n` bytes.
template <typename Source>
std::string EncodedCut(Source source, size_t n) {
  return Encoded(source(n)).substr(0, n);
}

const bool registered = [] {
  struct Source {
    const char* name;
    std::string (*make)(size_t);
  };
  for (const Source source : {Source{"random", bench_inputs::RandomBytes}, Source{"query", bench_inputs::QueryText}}) {
    for (size_t n : kSizes) {
      const std::string suffix = std::string("/") + source.name + "/" + SizeName(n);
      bench_inputs::RegisterMethod(
          "EncodingToURL" + suffix, EncodingUTF8, [=] { return source.make(n); }, EncodingToURL1);
      bench_inputs::RegisterMethod(
          "DecodingFromURL" + suffix, EncodingASCII, [=] { return EncodedCut(source.make, n); }, DecodingToURL1);
    }
  }
  return true;
}();

void BM_EncodeURLKernel(benchmark::State& state) {
  const std::string in = bench_inputs::QueryText(1 << 20);
  std::vector<uint8_t> out(url::EncodeURLCapacity(in.size()));
  for (auto _ : state) benchmark::DoNotOptimize(url::EncodeURL(Bytes(in), 0, out.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_EncodeURLKernel);

void BM_DecodeURLKernel(benchmark::State& state) {
  const std::string in = EncodedCut(bench_inputs::QueryText, 1 << 20);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) benchmark::DoNotOptimize(url::DecodeURL(Bytes(in), 0, out.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_DecodeURLKernel);

}  // namespace
