// The runtime's UTF-16 to UTF-8 road on each supported instruction set, on
// the units of random Windows-1252 bytes (half ASCII, half two- and
// three-byte characters, mixed at random) and on mostly-ASCII text.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/utf16_to_utf8.h"

namespace {

using runtime::conversions::Isa;

// Units as random Windows-1252 bytes decode to: 0x80-0x9F become characters
// from U+0152 to U+2122, the rest their own value.
std::vector<uint16_t> RandomCodePageUnits(size_t count, int asciiPercent) {
  static constexpr uint16_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
                                       0x2030, 0x0160, 0x2039, 0x0152, 0x2018, 0x2019, 0x201C, 0x201D};
  std::mt19937 random(7);
  std::vector<uint16_t> units(count);
  for (auto& u : units) {
    const unsigned byte = random() % 256;
    if (static_cast<int>(random() % 100) < asciiPercent) u = static_cast<uint16_t>(byte & 0x7F);
    else if (byte >= 0x80 && byte < 0xA0) u = kHigh[byte % 16];
    else u = static_cast<uint16_t>(byte);
  }
  return units;
}

void Run(benchmark::State& state, Isa isa, int asciiPercent) {
  const auto units = RandomCodePageUnits(static_cast<size_t>(state.range(0)), asciiPercent);
  std::vector<uint8_t> out(3 * units.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(runtime::conversions::WriteUtf16AsUtf8(units.data(), units.size(), out.data(), isa));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 1024, 1 << 20}) b->Arg(n);
}

const bool kRegistered = [] {
  for (Isa isa : instruction_sets::kAllIsas) {
    if (!instruction_sets::Supports(isa)) continue;
    const std::string name = instruction_sets::NameOf(isa);
    benchmark::RegisterBenchmark(("random/" + name).c_str(), Run, isa, 0)->Apply(Sizes);
    benchmark::RegisterBenchmark(("mostlyAscii/" + name).c_str(), Run, isa, 95)->Apply(Sizes);
  }
  return true;
}();

}  // namespace
