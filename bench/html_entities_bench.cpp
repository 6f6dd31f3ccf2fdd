// Encoding and decoding a 1 MiB document with HTML entities: through the
// host-visible methods (host copy, builder, result string included), through
// the unit transforms alone, and the encoder with the table searched linearly
// for every unit, as the plain reference does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encodings/html_entities.h"
#include "encodings/kernels/html_entity_codec.h"
#include "encodings/kernels/html_entity_table.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/html_entities.h"

namespace {

constexpr size_t kDocumentBytes = 1 << 20;

// Mixed text: English with markup characters, French and German words,
// Greek, Russian and Chinese sentences, symbols that have names and an emoji.
const char* const kParagraphs[] = {
    "<p class=\"intro\">Fish & chips, \"quoted\" and 'single' text costs 5 < 7 > 3.</p>\n",
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e, na\xC3\xAFve fa\xC3\xA7"
    "ade; Stra\xC3\x9F"
    "e \xC3\xBC"
    "ber M\xC3\xBCnchen.\n",
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC: \xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xB4\xCE\xB5 "
    "\xCE\xA9\xCE\xA3 and plain ASCII words between them.\n",
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
    "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82 \xF0\x9F\x98\x80\n",
    "Price: 20 \xE2\x82\xAC \xE2\x80\x94 \xC2\xA9 2024 \xE2\x84\xA2; x \xE2\x89\xA4 y \xE2\x86\x92 z \xE2\x80\xA6 "
    "\xE2\x99\xA6\n",
    "A long line of ordinary ASCII prose that needs no escaping at all, as most of a web page does.\n",
};

std::string Document() {
  std::string doc;
  for (size_t i = 0; doc.size() < kDocumentBytes; ++i) doc += kParagraphs[i % std::size(kParagraphs)];
  // Cut at a line end so that no character is split.
  doc.resize(doc.rfind('\n', kDocumentBytes - 1) + 1);
  return doc;
}

using UnitSink = reference::UnitCollector;

std::u16string ToUnits(const std::string& utf8) {
  auto units =
      runtime::Convert({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()}, EncodingUTF8, EncodingUTF16);
  return std::u16string(reinterpret_cast<const char16_t*>(units->data()), units->size() / 2);
}

std::string ToUtf8(const std::u16string& units) {
  auto bytes =
      runtime::Convert({reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2}, EncodingUTF16, EncodingUTF8);
  return std::string(bytes->begin(), bytes->end());
}

// 1 MiB of HTML: the encoded document, cut at a line end.
std::string HtmlDocument() {
  std::string doc;
  while (doc.size() < 2 * kDocumentBytes) doc += Document();
  const std::u16string units = ToUnits(doc);
  UnitSink sink;
  html_entities::EncodeHTMLUnits(reference::Units(units), sink);
  std::string html = ToUtf8(sink.out);
  html.resize(html.rfind('\n', kDocumentBytes - 1) + 1);
  return html;
}

struct Inputs {
  Inputs() : text(Document()), html(HtmlDocument()), textUnits(ToUnits(text)), htmlUnits(ToUnits(html)) {
    REALPluginMain(&runtime::Resolve);
    textString = runtime::NewString(text, EncodingUTF8);
    htmlString = runtime::NewString(html, EncodingUTF8);
  }
  std::string text, html;
  std::u16string textUnits, htmlUnits;
  REALstring textString = nullptr;
  REALstring htmlString = nullptr;
};

const Inputs& Get() {
  static const Inputs inputs;
  return inputs;
}

void BM_EncodingToHTML(benchmark::State& state) {
  const Inputs& in = Get();
  for (auto _ : state) {
    REALstring result = EncodingToHTML(in.textString);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.text.size()));
}
BENCHMARK(BM_EncodingToHTML)->Unit(benchmark::kMillisecond);

void BM_DecodingToHTML(benchmark::State& state) {
  const Inputs& in = Get();
  for (auto _ : state) {
    REALstring result = DecodingToHTML(in.htmlString);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.html.size()));
}
BENCHMARK(BM_DecodingToHTML)->Unit(benchmark::kMillisecond);

void BM_EncodeHTMLUnits(benchmark::State& state) {
  const Inputs& in = Get();
  for (auto _ : state) {
    UnitSink sink;
    sink.out.reserve(in.textUnits.size() * 3);
    html_entities::EncodeHTMLUnits(reference::Units(in.textUnits), sink);
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.text.size()));
}
BENCHMARK(BM_EncodeHTMLUnits)->Unit(benchmark::kMillisecond);

void BM_DecodeHTMLUnits(benchmark::State& state) {
  const Inputs& in = Get();
  for (auto _ : state) {
    UnitSink sink;
    sink.out.reserve(in.htmlUnits.size());
    html_entities::DecodeHTMLUnits(reference::Units(in.htmlUnits), sink);
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.html.size()));
}
BENCHMARK(BM_DecodeHTMLUnits)->Unit(benchmark::kMillisecond);

// The plain encoder, the table searched from its first record for every
// unit: what the index saves.
void BM_EncodeHTMLUnitsLinearSearch(benchmark::State& state) {
  const Inputs& in = Get();
  for (auto _ : state) benchmark::DoNotOptimize(reference::EncodeHTML(in.textUnits));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.text.size()));
}
BENCHMARK(BM_EncodeHTMLUnitsLinearSearch)->Unit(benchmark::kMillisecond);

}  // namespace
