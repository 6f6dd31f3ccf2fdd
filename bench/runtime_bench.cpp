// The host runtime's hot entry points, as a method call of the plug-in uses
// them: building and releasing a string, converting it, taking a string-data
// copy; the one-pass conversion against the converter path it replaced, and
// ICU's own u_strFromUTF8 on the same text for scale.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <span>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "runtime/conversions.h"
#include "runtime/runtime.h"

namespace {

using host_abi::EntryPoint;
using runtime::conversions::Malformed;

template <EntryPoint E>
host_abi::EntryPointFn<E> Entry() {
  return host_abi::Lookup<E>(&runtime::Resolve);
}

const std::string kShortText = "Caf\xC3\xA9 au lait, s'il vous pla\xC3\xAEt";  // 32 bytes
// Mostly ASCII with two-, three- and four-byte characters throughout.
const std::string kMixedLine =
    "<p>Fish &amp; Chips at the caf\xC3\xA9: 10\xE2\x82\xAC, \"quoted\". "
    "\xC3\x80 bient\xC3\xB4t \xE2\x80\x94 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 <br/>\n";

// `kMixedLine` repeated to `bytes` bytes, cut after a whole character.
std::string MixedText(size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += kMixedLine;
  text.resize(bytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

std::vector<uint8_t> InCode(const std::string& utf8, uint32_t code) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  return *runtime::conversions::Transcode(bytes, EncodingUTF8, code, Malformed::kFail);
}

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {10, 1024, 1 << 20}) b->Arg(n);
}

void BM_BuildAndUnlock(benchmark::State& state) {
  auto build = Entry<EntryPoint::kBuildString>();
  auto unlock = Entry<EntryPoint::kUnlockString>();
  for (auto _ : state) {
    REALstring s = build(kShortText.data(), static_cast<int32_t>(kShortText.size()));
    benchmark::DoNotOptimize(s);
    unlock(s);
  }
}
BENCHMARK(BM_BuildAndUnlock);

// "REALConvertString" on a string of the mixed text, result released.
void BM_ConvertString(benchmark::State& state, uint32_t from, uint32_t to) {
  auto convert = Entry<EntryPoint::kConvertString>();
  auto unlock = Entry<EntryPoint::kUnlockString>();
  const std::vector<uint8_t> text = InCode(MixedText(static_cast<size_t>(state.range(0))), from);
  REALstring s = runtime::NewString(text, from);
  for (auto _ : state) {
    REALstring c = convert(s, to);
    benchmark::DoNotOptimize(c);
    unlock(c);
  }
  SetBytes(state, text.size());
  runtime::Release(s);
}
BENCHMARK_CAPTURE(BM_ConvertString, utf8ToUtf16, EncodingUTF8, EncodingUTF16)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ConvertString, utf16ToUtf8, EncodingUTF16, EncodingUTF8)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_ConvertString, utf8ToMacRoman, EncodingUTF8, EncodingMacRoman)->Apply(Sizes);

// ICU's own UTF-8 to UTF-16 into a buffer made once: the floor for the
// first of the conversions above.
void BM_IcuStrFromUtf8(benchmark::State& state) {
  const std::string text = MixedText(static_cast<size_t>(state.range(0)));
  std::vector<UChar> out(text.size() + 1);
  for (auto _ : state) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    benchmark::DoNotOptimize(out.data());
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_IcuStrFromUtf8)->Apply(Sizes);

// A string-data copy of a 10-letter word, as a similarity view takes it,
// or of the 32-byte text.
void BM_GetAndDisposeStringData(benchmark::State& state, uint32_t code, bool word) {
  auto get = Entry<EntryPoint::kGetStringData>();
  auto dispose = Entry<EntryPoint::kDisposeStringData>();
  REALstring s = runtime::NewString(word ? std::string("abcdefghij") : kShortText, EncodingUTF8);
  for (auto _ : state) {
    REALstringData data{};
    get(s, code, &data);
    benchmark::DoNotOptimize(data.data);
    dispose(&data);
  }
  runtime::Release(s);
}
BENCHMARK_CAPTURE(BM_GetAndDisposeStringData, sameCode, EncodingUTF8, false);
BENCHMARK_CAPTURE(BM_GetAndDisposeStringData, toUtf16, EncodingUTF16, false);
BENCHMARK_CAPTURE(BM_GetAndDisposeStringData, wordToUtf16, EncodingUTF16, true);

// The runtime's part of one similarity call on two 10-letter words: the
// host calls that its two views make, in their order.
void BM_SimilarityViewCalls(benchmark::State& state) {
  auto getEncoding = Entry<EntryPoint::kGetStringEncoding>();
  auto lock = Entry<EntryPoint::kLockString>();
  auto unlock = Entry<EntryPoint::kUnlockString>();
  auto get = Entry<EntryPoint::kGetStringData>();
  auto dispose = Entry<EntryPoint::kDisposeStringData>();
  REALstring a = runtime::NewString(std::string("abcdefghij"), EncodingUTF8);
  REALstring b = runtime::NewString(std::string("abcdfeghik"), EncodingUTF8);
  for (auto _ : state) {
    REALstringData da{}, db{};
    benchmark::DoNotOptimize(getEncoding(a));
    lock(a);
    benchmark::DoNotOptimize(getEncoding(b));
    lock(b);
    get(a, EncodingUTF16, &da);
    get(b, EncodingUTF16, &db);
    benchmark::DoNotOptimize(da.data);
    benchmark::DoNotOptimize(db.data);
    unlock(b);
    dispose(&db);
    unlock(a);
    dispose(&da);
  }
  runtime::Release(a);
  runtime::Release(b);
}
BENCHMARK(BM_SimilarityViewCalls);

// The one-pass conversion against the converter path (two passes, fresh
// converters, a UTF-16 buffer between them), both into a vector.
void BM_Transcode(benchmark::State& state, uint32_t from, uint32_t to, bool converterPath) {
  const std::vector<uint8_t> text = InCode(MixedText(static_cast<size_t>(state.range(0))), from);
  for (auto _ : state) {
    auto out = converterPath ? runtime::conversions::TranscodeThroughConverters(text, from, to, Malformed::kReplace)
                             : runtime::conversions::Transcode(text, from, to, Malformed::kReplace);
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, text.size());
}
BENCHMARK_CAPTURE(BM_Transcode, utf8ToUtf16, EncodingUTF8, EncodingUTF16, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Transcode, utf8ToUtf16ConverterPath, EncodingUTF8, EncodingUTF16, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Transcode, utf16ToUtf8, EncodingUTF16, EncodingUTF8, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Transcode, utf16ToUtf8ConverterPath, EncodingUTF16, EncodingUTF8, true)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Transcode, utf8ToLatin1, EncodingUTF8, EncodingWindowsLatin1, false)->Apply(Sizes);
BENCHMARK_CAPTURE(BM_Transcode, utf8ToLatin1ConverterPath, EncodingUTF8, EncodingWindowsLatin1, true)->Apply(Sizes);

}  // namespace
