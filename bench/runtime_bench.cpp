// The host runtime's hot entry points, as a method call of the plug-in uses
// them: building and releasing a string, converting it, taking a string-data
// copy; and the cached ICU converters against converters opened per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/entry_points.h"
#include "runtime/conversions.h"
#include "runtime/runtime.h"

namespace {

using host_abi::EntryPoint;

template <EntryPoint E>
host_abi::EntryPointFn<E> Entry() {
  return host_abi::Lookup<E>(&runtime::Resolve);
}

const std::string kShortText = "Caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt";   // 32 bytes

void BM_BuildAndUnlock(benchmark::State& state) {
  auto build = Entry<EntryPoint::BuildString>();
  auto unlock = Entry<EntryPoint::UnlockString>();
  for (auto _ : state) {
    REALstring s = build(kShortText.data(), static_cast<int32_t>(kShortText.size()));
    benchmark::DoNotOptimize(s);
    unlock(s);
  }
}
BENCHMARK(BM_BuildAndUnlock);

void BM_ConvertStringUtf8ToUtf16(benchmark::State& state) {
  auto convert = Entry<EntryPoint::ConvertString>();
  auto unlock = Entry<EntryPoint::UnlockString>();
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += kShortText;
  REALstring s = runtime::NewString(text, EncodingUTF8);
  for (auto _ : state) {
    REALstring c = convert(s, EncodingUTF16);
    benchmark::DoNotOptimize(c);
    unlock(c);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  runtime::Release(s);
}
BENCHMARK(BM_ConvertStringUtf8ToUtf16)->Arg(32)->Arg(4096);

void BM_GetAndDisposeStringData(benchmark::State& state, uint32_t code) {
  auto get = Entry<EntryPoint::GetStringData>();
  auto dispose = Entry<EntryPoint::DisposeStringData>();
  REALstring s = runtime::NewString(kShortText, EncodingUTF8);
  for (auto _ : state) {
    REALstringData data{};
    get(s, code, &data);
    benchmark::DoNotOptimize(data.data);
    dispose(&data);
  }
  runtime::Release(s);
}
BENCHMARK_CAPTURE(BM_GetAndDisposeStringData, sameCode, EncodingUTF8);
BENCHMARK_CAPTURE(BM_GetAndDisposeStringData, toUtf16, EncodingUTF16);

// Cached converters against the reference that opens both converters per call.
void BM_Transcode(benchmark::State& state) {
  const std::vector<uint8_t> bytes(kShortText.begin(), kShortText.end());
  const bool fresh = state.range(0) != 0;
  for (auto _ : state) {
    auto out = fresh ? runtime::conversions::TranscodeWithFreshConverters(
                           bytes, EncodingUTF8, EncodingWindowsLatin1,
                           runtime::conversions::Malformed::kReplace)
                     : runtime::conversions::Transcode(bytes, EncodingUTF8, EncodingWindowsLatin1,
                                                       runtime::conversions::Malformed::kReplace);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel(fresh ? "fresh converters" : "cached converters");
}
BENCHMARK(BM_Transcode)->Arg(0)->Arg(1);

}  // namespace
