// Hexadecimal text: the host methods on random bytes and on text of 16 B,
// 1 KiB and 1 MiB (the decoder on the encoded form, cut to that size), the
// dump in a common layout, the kernels alone on 1 MiB on every supported
// path, and memcpy of the same sizes as the bound that hex encoding is
// measured against.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "encodings/hex.h"
#include "encodings/kernels/hex_codec.h"
#include "encodings/kernels/hex_dump.h"
#include "runtime/runtime.h"
#include "strings/result_strings.h"

namespace {

using bench_inputs::kSizes;
using bench_inputs::SizeName;
using instruction_sets::Isa;

strings::ByteSpan Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Encoded(const std::string& in) {
  std::string out(2 * in.size(), '\0');
  hex::EncodeHex(Bytes(in), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// Sixteen two-digit groups to a line, as a dump is usually read.
REALstring DumpLines(REALstring s) {
  static REALstring space = runtime::NewString(" ", EncodingASCII);
  static REALstring newline = runtime::NewString("\n", EncodingASCII);
  return Hexstring(s, 2, 16, nullptr, newline, space, nullptr);
}

const bool registered = [] {
  struct Source {
    const char* name;
    std::string (*make)(size_t);
  };
  for (const Source source : {Source{"random", bench_inputs::RandomBytes}, Source{"text", bench_inputs::MailBody}}) {
    for (size_t n : kSizes) {
      const std::string suffix = std::string("/") + source.name + "/" + SizeName(n);
      bench_inputs::RegisterMethod(
          "EncodingToHex" + suffix, EncodingNone, [=] { return source.make(n); }, EncodingToHex);
      bench_inputs::RegisterMethod(
          "DecodingFromHex" + suffix, EncodingASCII, [=] { return Encoded(source.make(n)).substr(0, n); },
          DecodingToHex);
      bench_inputs::RegisterMethod(
          "Hexstring" + suffix, EncodingNone, [=] { return source.make(n); }, DumpLines);
    }
  }
  return true;
}();

void BM_EncodeHexKernel(benchmark::State& state) {
  const Isa isa = Isa(state.range(0));
  if (!instruction_sets::Supports(isa)) return state.SkipWithError("not supported here");
  const std::string in = bench_inputs::RandomBytes(1 << 20);
  std::vector<uint8_t> out(2 * in.size());
  for (auto _ : state) {
    hex::EncodeHex(Bytes(in), out.data(), isa);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(instruction_sets::NameOf(isa));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_EncodeHexKernel)->ArgsProduct({bench_inputs::AllIsaArgs()});

void BM_DecodeHexKernel(benchmark::State& state) {
  const Isa isa = Isa(state.range(0));
  if (!instruction_sets::Supports(isa)) return state.SkipWithError("not supported here");
  const std::string in = Encoded(bench_inputs::RandomBytes(1 << 19));
  std::vector<uint8_t> out(in.size() / 2);
  for (auto _ : state) benchmark::DoNotOptimize(hex::DecodeHex(Bytes(in), out.data(), isa));
  state.SetLabel(instruction_sets::NameOf(isa));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_DecodeHexKernel)->ArgsProduct({bench_inputs::AllIsaArgs()});

// The dump's layout alone, 16 two-digit groups to a line, into a buffer made once.
void BM_WriteHexDumpKernel(benchmark::State& state) {
  const std::string in = bench_inputs::RandomBytes(size_t(state.range(0)));
  static const uint8_t space[] = {' '}, newline[] = {'\n'};
  const hex::Layout layout{2, 16, {}, strings::ByteSpan(newline), strings::ByteSpan(space), {}};
  hex::BufferSizes sizes;
  hex::ComputeBufferSizes(in.size(), layout, &sizes);
  std::vector<uint8_t> out(sizes.output);
  for (auto _ : state) benchmark::DoNotOptimize(hex::WriteHexDump(Bytes(in), layout, sizes, out.data()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_WriteHexDumpKernel)->Arg(16)->Arg(1024)->Arg(1 << 20);

// What every string result costs the host, whatever the method: a 32-byte
// ASCII result made and released (the result of EncodingToHex on 16 bytes).
void BM_ResultStringAlone(benchmark::State& state) {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  const std::string digits(32, 'A');
  for (auto _ : state) {
    REALstring result = REALBuildUnicodeString(digits.data(), int32_t(digits.size()), EncodingASCII);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
}
BENCHMARK(BM_ResultStringAlone);

const bool memcpyRegistered = (bench_inputs::RegisterMemcpy(), true);

}  // namespace
