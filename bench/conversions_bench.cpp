// The runtime's conversions between UTF-8 and UTF-16 against ICU's direct
// functions on the same text: the conversion into a buffer made once
// (TranscodeInto, u_strToUTF8WithSub and u_strFromUTF8WithSub, each sized
// for its worst case) and REALConvertString with its result made and
// released, as every method call of the plug-in pays it. Texts: Latin-1
// (random characters up to U+00FF, as decoded random bytes are), Western
// European text, prose (ASCII with a curly quote or a dash now and then),
// the same prose without them (all ASCII),
// CJK text and a mixed HTML-like document; sizes are of the UTF-8 form.
// ZQT_ISA picks the runtime's path (scalar, ssse3, avx2).
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "host/entry_points.h"
#include "runtime/conversions.h"
#include "runtime/runtime.h"

namespace {

using runtime::conversions::Malformed;

// The first `n` bytes of UTF-8 `text` repeated, cut back to a whole character.
std::string RepeatToCharacters(const std::string& text, size_t n) {
  std::string out;
  while (out.size() < n + 4) out += text;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  return out;
}

void PutUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Random bytes read as ISO-8859-1: half ASCII, half two-byte characters.
std::string Latin1Text(size_t n) {
  const std::string bytes = bench_inputs::RandomBytes(n);
  std::string out;
  for (unsigned char b : bytes) {
    if (out.size() + 2 > n) break;
    PutUtf8(out, b);
  }
  return out;
}

const std::string kWestern =
    "Cr\u00e8me br\u00fbl\u00e9e, sm\u00f8rrebr\u00f8d und Gr\u00fc\u00dfe aus K\u00f6ln \u2014 "
    "\u201eZitat\u201c, 10\u20ac, \u2122 et \u0153uvre. ";
const std::string kMixedDocument =
    "<p>Fish &amp; Chips at the caf\u00e9: 10\u20ac, \"quoted\" & 'single'.</p>\n"
    "Plain text runs for a while without anything that needs a reference at all. "
    "\u00c0 bient\u00f4t \u2014 \u4e2d\u6587 \U0001F600 <br/>\n";

std::string Text(const std::string& kind, size_t n) {
  if (kind == "latin1") return Latin1Text(n);
  if (kind == "western") return RepeatToCharacters(kWestern, n);
  if (kind == "prose") return RepeatToCharacters(bench_inputs::RepeatedText("prose_text.txt", 1 << 12), n);
  if (kind == "ascii") {
    std::string prose = bench_inputs::RepeatedText("prose_text.txt", 1 << 12), ascii;
    for (char c : prose)
      if (static_cast<unsigned char>(c) < 0x80) ascii += c;
    return RepeatToCharacters(ascii, n);
  }
  if (kind == "cjk") return RepeatToCharacters(bench_inputs::RepeatedText("cjk_text.txt", 1 << 12), n);
  return RepeatToCharacters(kMixedDocument, n);
}

std::vector<uint8_t> Utf16Of(const std::string& utf8) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  return *runtime::conversions::Transcode(bytes, EncodingUTF8, EncodingUTF16, Malformed::kFail);
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

enum class Side { kOurs, kOursString, kIcu };

void Utf16ToUtf8(benchmark::State& state, std::string kind, Side side) {
  const std::vector<uint8_t> in = Utf16Of(Text(kind, static_cast<size_t>(state.range(0))));
  std::vector<uint8_t> out(3 * in.size() / 2 + 64);
  if (side == Side::kOursString) {
    auto convert = host_abi::Lookup<host_abi::EntryPoint::kConvertString>(&runtime::Resolve);
    REALstring s = runtime::NewString(in, EncodingUTF16);
    for (auto _ : state) runtime::Release(convert(s, EncodingUTF8));
    runtime::Release(s);
  } else if (side == Side::kOurs) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(
          runtime::conversions::TranscodeInto(in, EncodingUTF16, EncodingUTF8, Malformed::kReplace, out));
      benchmark::ClobberMemory();
    }
  } else {
    const auto* units = reinterpret_cast<const UChar*>(in.data());
    for (auto _ : state) {
      UErrorCode error = U_ZERO_ERROR;
      int32_t length = 0;
      u_strToUTF8WithSub(reinterpret_cast<char*>(out.data()), static_cast<int32_t>(out.size()), &length, units,
                         static_cast<int32_t>(in.size() / 2), 0xFFFD, nullptr, &error);
      benchmark::DoNotOptimize(length);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void Utf8ToUtf16(benchmark::State& state, std::string kind, Side side) {
  const std::vector<uint8_t> in = Bytes(Text(kind, static_cast<size_t>(state.range(0))));
  std::vector<uint8_t> out(2 * in.size() + 64);
  if (side == Side::kOursString) {
    auto convert = host_abi::Lookup<host_abi::EntryPoint::kConvertString>(&runtime::Resolve);
    REALstring s = runtime::NewString(in, EncodingUTF8);
    for (auto _ : state) runtime::Release(convert(s, EncodingUTF16));
    runtime::Release(s);
  } else if (side == Side::kOurs) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(
          runtime::conversions::TranscodeInto(in, EncodingUTF8, EncodingUTF16, Malformed::kReplace, out));
      benchmark::ClobberMemory();
    }
  } else {
    for (auto _ : state) {
      UErrorCode error = U_ZERO_ERROR;
      int32_t length = 0;
      u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size() / 2), &length,
                           reinterpret_cast<const char*>(in.data()), static_cast<int32_t>(in.size()), 0xFFFD, nullptr,
                           &error);
      benchmark::DoNotOptimize(length);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 1024, 1 << 20}) b->Arg(n);
}

const bool kRegistered = [] {
  const std::pair<Side, const char*> sides[] = {{Side::kOurs, "ours"},
                                                {Side::kOursString, "oursString"},
                                                {Side::kIcu, "icu"}};
  for (const char* kind : {"latin1", "western", "prose", "ascii", "cjk", "mixed"}) {
    for (const auto& [side, name] : sides) {
      benchmark::RegisterBenchmark((std::string("Utf16ToUtf8/") + kind + "/" + name).c_str(), Utf16ToUtf8,
                                   std::string(kind), side)
          ->Apply(Sizes);
    }
  }
  for (const char* kind : {"latin1", "western", "prose", "ascii", "cjk", "mixed"}) {
    for (const auto& [side, name] : sides) {
      benchmark::RegisterBenchmark((std::string("Utf8ToUtf16/") + kind + "/" + name).c_str(), Utf8ToUtf16,
                                   std::string(kind), side)
          ->Apply(Sizes);
    }
  }
  return true;
}();

}  // namespace
