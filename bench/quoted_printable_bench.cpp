// Quoted-printable: the host methods on random bytes and on a mail body of
// 16 B, 1 KiB and 1 MiB (the decoder on the encoded form, cut to that size),
// and the kernels alone on 1 MiB of the mail body and of random bytes, on
// every path the processor has.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "encodings/kernels/quoted_printable_codec.h"
#include "encodings/quoted_printable.h"
#include "platform/memory_blocks.h"

namespace {

using bench_inputs::kSizes;
using bench_inputs::SizeName;

strings::ByteSpan Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

std::string Encoded(const std::string& in) {
  quoted_printable::StringSink sink;
  quoted_printable::EncodeQuotedPrintable(Bytes(in), 72, sink);
  return sink.out;
}

const bool registered = [] {
  struct Source {
    const char* name;
    std::string (*make)(size_t);
  };
  for (const Source source : {Source{"random", bench_inputs::RandomBytes}, Source{"mail", bench_inputs::MailBody}}) {
    for (size_t n : kSizes) {
      const std::string suffix = std::string("/") + source.name + "/" + SizeName(n);
      bench_inputs::RegisterMethod(
          "EncodingToQuotedPrintable" + suffix, EncodingUTF8, [=] { return source.make(n); },
          EncodingToQuotedPrintable1);
      bench_inputs::RegisterMethod(
          "DecodingFromQuotedPrintable" + suffix, EncodingASCII, [=] { return Encoded(source.make(n)).substr(0, n); },
          DecodingToQuotedPrintable);
    }
  }
  return true;
}();

// A sink writing into a buffer sized for the worst case, without checks: the
// encoder's loop alone.
struct BufferSink {
  uint8_t* next;
  void Byte(uint8_t c) { *next++ = c; }
  void Bytes(const uint8_t* bytes, size_t k) {
    std::memcpy(next, bytes, k);
    next += k;
  }
  void LineBreak() {
    next[0] = quoted_printable::kCR;
    next[1] = quoted_printable::kLF;
    next += 2;
  }
  strings::MutableByteSpan Room() { return {next, size_t(1) << 30}; }
  void Commit(size_t n) { next += n; }
};

// The kernels' input: 1 MiB of the mail body (argument 0) or of random
// bytes (1), whose encoding is mostly escapes.
std::string KernelInput(int64_t source) {
  return source == 0 ? bench_inputs::MailBody(1 << 20) : bench_inputs::RandomBytes(1 << 20);
}

// The path of argument 0 (an instruction set), or false when this build or
// processor has none such.
bool PickIsa(benchmark::State& state, instruction_sets::Isa* isa) {
  *isa = instruction_sets::Isa(state.range(0));
  if (instruction_sets::Supports(*isa)) return true;
  state.SkipWithError("this processor cannot run the path");
  return false;
}

void BM_EncodeQuotedPrintableKernel(benchmark::State& state) {
  instruction_sets::Isa isa;
  if (!PickIsa(state, &isa)) return;
  const std::string in = KernelInput(state.range(1));
  std::vector<uint8_t> out(4 * in.size() + 16);
  for (auto _ : state) {
    BufferSink sink{out.data()};
    quoted_printable::EncodeQuotedPrintable(Bytes(in), 72, sink, isa);
    benchmark::DoNotOptimize(sink.next);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_EncodeQuotedPrintableKernel)
    ->ArgNames({"isa", "random"})
    ->ArgsProduct({bench_inputs::AllIsaArgs(), {0, 1}});

void BM_DecodeQuotedPrintableKernel(benchmark::State& state) {
  instruction_sets::Isa isa;
  if (!PickIsa(state, &isa)) return;
  const std::string in = Encoded(KernelInput(state.range(1))).substr(0, 1 << 20);
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(quoted_printable::DecodeQuotedPrintable(Bytes(in), out.data(), isa));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_DecodeQuotedPrintableKernel)
    ->ArgNames({"isa", "random"})
    ->ArgsProduct({bench_inputs::AllIsaArgs(), {0, 1}});

// What every call pays the blocks, whatever its input: the first block of a
// 16-byte input made, pinned and released.
void BM_BlockAlone(benchmark::State& state) {
  for (auto _ : state) {
    Handle block = NewHandle(16 + 1024);
    HLock(block);
    benchmark::DoNotOptimize(*block);
    DisposeHandle(block);
  }
}
BENCHMARK(BM_BlockAlone);

}  // namespace
