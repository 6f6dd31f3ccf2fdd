// The code-page methods on 16 B, 1 KiB and 1 MiB through the host functions
// (the host's UTF-16 copy and its conversion of the result to UTF-8
// included): the encoders on Western European text with a few characters
// outside Latin-1, the decoders on random bytes. Beside them, on 1 MiB: the
// kernels alone on every supported path, the host's two conversions alone
// (what the runtime costs), and the decoder with a block that starts at
// n + 1024 bytes and grows by about 1 KB at a time, against the block sized
// once. bench/compare.py sets
// the methods beside Python's own code-page conversions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

#include "bench/bench_inputs.h"
#include "encodings/code_pages.h"
#include "encodings/kernels/code_page_codec.h"
#include "host/host_operations.h"
#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "strings/result_strings.h"
#include "tests/support/reference/code_pages.h"

namespace {

using bench_inputs::kSizes;

// French, German, Spanish and English prose; the euro sign, typographic
// quotes, dashes, the ellipsis, the trade mark sign and the oe ligature are in
// Windows-1252 but not in Latin-1, and the arrow and omega are in neither.
const char* const kParagraphs[] = {
    "Caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 3,50 \xE2\x82\xAC, cr\xC3\xAApes et g\xC3\xA2teau : \xC2\xAB d\xC3\xA9licieux "
    "\xC2\xBB, dit-il.\n",
    "Die Stra\xC3\x9F"
    "e f\xC3\xBChrt \xC3\xBC"
    "ber die Br\xC3\xBC"
    "cke nach M\xC3\xBCnchen \xE2\x80\x93 sch\xC3\xB6n und gr\xC3\xBCn.\n",
    "El ni\xC3\xB1o comi\xC3\xB3 pi\xC3\xB1"
    "a en la monta\xC3\xB1"
    "a; \xC2\xBFqu\xC3\xA9 m\xC3\xA1s? \xC2\xA1Ol\xC3\xA9!\n",
    "\xE2\x80\x9CQuoted\xE2\x80\x9D text\xE2\x80\xA6 and an \xC5\x93uvre of 10 pages \xE2\x84\xA2 \xE2\x86\x92 "
    "\xCE\xA9.\n",
    "Plain English prose that needs no conversion at all, as most of such text does.\n",
};

// The prose repeated to `size` bytes, cut at a character boundary at or below it.
std::string WesternText(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size + 8; ++i) text += kParagraphs[i % std::size(kParagraphs)];
  size_t cut = size;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Random bytes, none of them one of the five that Windows-1252 leaves
// undefined (as in bench/compare.py, where Python's decoder reads them).
std::string RandomBytes(size_t size) {
  return bench_inputs::RandomBytesWhere(size, [](uint8_t c) { return escapecharsCP1252[c] != 0 || c == 0; });
}

struct Input {
  std::string text, bytes;
  std::u16string units;
  REALstring textString = nullptr;
  REALstring bytesString = nullptr;
};

const Input& Get(int64_t size) {
  static std::map<int64_t, Input> inputs = [] {
    REALPluginMain(&runtime::Resolve);
    std::map<int64_t, Input> m;
    for (size_t size : kSizes) {
      Input& in = m[static_cast<int64_t>(size)];
      in.text = WesternText(size);
      in.bytes = RandomBytes(size);
      in.textString = runtime::NewString(in.text, EncodingUTF8);
      in.bytesString = runtime::NewString(in.bytes, EncodingNone);
      auto units = runtime::Convert({reinterpret_cast<const uint8_t*>(in.text.data()), in.text.size()}, EncodingUTF8,
                                    EncodingUTF16);
      in.units.assign(reinterpret_cast<const char16_t*>(units->data()), units->size() / 2);
    }
    return m;
  }();
  return inputs.at(size);
}

template <REALstring (*kMethod)(REALstring), bool kText>
void BM_Method(benchmark::State& state) {
  const Input& in = Get(state.range(0));
  REALstring arg = kText ? in.textString : in.bytesString;
  for (auto _ : state) {
    REALstring result = kMethod(arg);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText ? in.text.size() : in.bytes.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (size_t size : kSizes) b->Arg(static_cast<int64_t>(size));
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK_TEMPLATE(BM_Method, EncodingToISO8859, true)->Name("EncodingToISO8859")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Method, EncodingToCP1252, true)->Name("EncodingToCP1252")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Method, DecodingToISO8859, false)->Name("DecodingToISO8859")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Method, DecodingToCP1252, false)->Name("DecodingToCP1252")->Apply(Sizes);

constexpr int64_t kMiB = 1 << 20;

// ---- The kernels alone ------------------------------------------------------------------------

strings::Span<const uint16_t> Units(const Input& in) {
  return strings::Span<const uint16_t>(reinterpret_cast<const uint16_t*>(in.units.data()), in.units.size());
}

// The path of argument 0 (an instruction set), or false when this build or
// processor has none such.
bool PickIsa(benchmark::State& state, instruction_sets::Isa* isa) {
  *isa = instruction_sets::Isa(state.range(0));
  if (instruction_sets::Supports(*isa)) {
    state.SetLabel(instruction_sets::NameOf(*isa));
    return true;
  }
  state.SkipWithError("this processor cannot run the path");
  return false;
}

void BM_EncodeCodePageUnits(benchmark::State& state) {
  instruction_sets::Isa isa;
  if (!PickIsa(state, &isa)) return;
  const Input& in = Get(kMiB);
  std::string out(in.units.size(), '\0');
  for (auto _ : state) {
    size_t n =
        code_pages::EncodeCodePageUnits(Units(in), code_pages::kCP1252, reinterpret_cast<uint8_t*>(out.data()), isa);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.text.size()));
}
BENCHMARK(BM_EncodeCodePageUnits)
    ->ArgName("isa")
    ->ArgsProduct({bench_inputs::AllIsaArgs()})
    ->Unit(benchmark::kMicrosecond);

// On the random bytes (argument 1 is 0), and on the text's bytes (mostly
// ASCII, as text in a code page is).
void BM_DecodeCodePageBytes(benchmark::State& state) {
  instruction_sets::Isa isa;
  if (!PickIsa(state, &isa)) return;
  const Input& in = Get(kMiB);
  const std::string& source = state.range(1) ? in.text : in.bytes;
  std::u16string out(source.size(), u'\0');
  const strings::ByteSpan bytes(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  for (auto _ : state) {
    code_pages::DecodeCodePageBytes(bytes, code_pages::kCP1252, out.data(), isa);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_DecodeCodePageBytes)
    ->ArgNames({"isa", "text"})
    ->ArgsProduct({bench_inputs::AllIsaArgs(), {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// ---- The host's conversions alone -------------------------------------------------------------

// The encoder's UTF-16 copy of the 1 MiB text.
void BM_HostCopyToUTF16(benchmark::State& state) {
  const Input& in = Get(kMiB);
  for (auto _ : state) {
    REALstring copy = REALConvertString(in.textString, EncodingUTF16);
    benchmark::DoNotOptimize(copy);
    REALUnlockString(copy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.text.size()));
}
BENCHMARK(BM_HostCopyToUTF16)->Unit(benchmark::kMicrosecond);

// The decoder's result: 1 MiB of units made a UTF-8 host string.
void BM_HostResultFromUTF16(benchmark::State& state) {
  const Input& in = Get(kMiB);
  std::u16string units(in.bytes.size(), u'\0');
  code_pages::DecodeCodePageBytes(strings::ByteSpan(reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size()),
                                  code_pages::kCP1252, units.data());
  for (auto _ : state) {
    REALstring result = REALBuildUnicodeString(units.data(), static_cast<int32_t>(2 * units.size()), EncodingUTF16);
    benchmark::DoNotOptimize(result);
    REALUnlockString(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}
BENCHMARK(BM_HostResultFromUTF16)->Unit(benchmark::kMicrosecond);

// ---- The decoder's block: sized once, or grown by about 1 KB ----------------------------------

// The decoder with the block that starts at n + 1024 bytes and grows to the
// bytes written + 1025 whenever the next unit does not fit; the kernel
// decodes all that fits between two growths.
REALstring DecodingWithGrowingBlock(REALstring s, const code_pages::CodePage& page) {
  const int64_t n = StringLength(s);
  if (n < 1 || n + code_pages::kFirstBlockSlack > INT32_MAX) return nullptr;
  int64_t size = n + code_pages::kFirstBlockSlack;
  Handle block = NewHandle(static_cast<Size>(size));
  if (!block) return nullptr;
  int64_t done = 0;
  for (;;) {
    const int64_t fitting = std::min(n - done, (size - 2 * done) / 2);
    HLock(block);
    code_pages::DecodeCodePageBytes(strings::ByteSpan(StringBytes(s) + done, static_cast<size_t>(fitting)), page,
                                    *block + 2 * done);
    HUnlock(block);
    done += fitting;
    if (done == n) break;
    const int64_t request = 2 * done + code_pages::kGrowthSlack;
    if (request >= code_pages::kBlockRequestLimit) break;
    SetHandleSize(block, static_cast<Size>(request));
    size = GetHandleSize(block);
    if (size < 2 * done + 2) break;
  }
  REALstring result = nullptr;
  if (done == n) {
    HLock(block);
    result = REALBuildUnicodeString(*block, static_cast<int32_t>(2 * n), EncodingUTF16);
    HUnlock(block);
  }
  DisposeHandle(block);
  return result;
}

template <int kWay>
void BM_DecoderBlock(benchmark::State& state) {
  const Input& in = Get(kMiB);
  for (auto _ : state) {
    memory_blocks::ClearRequests();  // the growing block logs a thousand resizes a call
    REALstring result = kWay == 0   ? DecodingToCP1252(in.bytesString)
                        : kWay == 1 ? DecodingWithGrowingBlock(in.bytesString, code_pages::kCP1252)
                                    : reference::DecodingToWithGrowingBlock(in.bytesString, escapecharsCP1252);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}
BENCHMARK_TEMPLATE(BM_DecoderBlock, 0)->Name("DecoderBlock/SizedOnce")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DecoderBlock, 1)->Name("DecoderBlock/Grown1KB")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DecoderBlock, 2)->Name("DecoderBlock/Grown1KBUnitByUnit")->Unit(benchmark::kMicrosecond);

// The same comparison without the host's conversion of the result, which
// costs both ways alike: the block's work and the kernel alone.
template <bool kGrow>
void BM_DecoderBlockOnly(benchmark::State& state) {
  const Input& in = Get(kMiB);
  const int64_t n = static_cast<int64_t>(in.bytes.size());
  const strings::ByteSpan bytes(reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size());
  for (auto _ : state) {
    memory_blocks::ClearRequests();
    Handle block = NewHandle(static_cast<Size>(kGrow ? n + code_pages::kFirstBlockSlack : 2 * n));
    int64_t size = GetHandleSize(block);
    int64_t done = 0;
    while (done < n) {
      const int64_t fitting = std::min(n - done, (size - 2 * done) / 2);
      HLock(block);
      code_pages::DecodeCodePageBytes(bytes.subspan(static_cast<size_t>(done), static_cast<size_t>(fitting)),
                                      code_pages::kCP1252, *block + 2 * done);
      HUnlock(block);
      done += fitting;
      if (done < n) {
        SetHandleSize(block, static_cast<Size>(2 * done + code_pages::kGrowthSlack));
        size = GetHandleSize(block);
      }
    }
    benchmark::DoNotOptimize(*block);
    DisposeHandle(block);
  }
  state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK_TEMPLATE(BM_DecoderBlockOnly, false)->Name("DecoderBlockOnly/SizedOnce")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DecoderBlockOnly, true)->Name("DecoderBlockOnly/Grown1KB")->Unit(benchmark::kMicrosecond);

}  // namespace
