// Fuzzes the HTML entity encoder and decoder. The input is read as UTF-16
// units for the transforms (each against its plain reference; the round trip
// must hold, and decoding never lengthens the text) and handed to the
// host-visible methods as UTF-16 and as UTF-8 strings, which must release
// everything they obtained; encoding then decoding through the host gives
// the round trip's units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encodings/html_entities.h"
#include "encodings/kernels/html_entity_codec.h"
#include "encodings/kernels/html_entity_table.h"
#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/html_entities.h"

namespace {

using UnitSink = reference::UnitCollector;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "html_entities_fuzz: %s\n", what);
    std::abort();
  }
}

void RunMethods(const uint8_t* data, size_t size, uint32_t encoding) {
  REALstring s = runtime::NewString({data, size}, encoding);
  runtime::Release(EncodingToHTML(s));
  runtime::Release(DecodingToHTML(s));
  runtime::Release(s);
}

// The units as the host hands them back after a trip through UTF-8: lone
// surrogates become U+FFFD.
std::u16string ThroughUTF8(const std::u16string& units) {
  auto utf8 =
      runtime::Convert({reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2}, EncodingUTF16, EncodingUTF8);
  auto back = runtime::Convert(*utf8, EncodingUTF8, EncodingUTF16);
  std::u16string out(back->size() / 2, u'\0');
  if (!out.empty()) std::memcpy(out.data(), back->data(), out.size() * 2);
  return out;
}

// EncodingToHTMLZQT then DecodingFromHTMLZQT through the host gives the
// round trip of the units, as UTF-8.
void RoundTripThroughTheHost(const std::u16string& units) {
  REALstring s = runtime::NewString({reinterpret_cast<const uint8_t*>(units.data()), units.size() * 2}, EncodingUTF16);
  REALstring encoded = EncodingToHTML(s);
  REALstring decoded = DecodingToHTML(encoded);
  auto back = runtime::Convert(runtime::Bytes(decoded), EncodingUTF8, EncodingUTF16);
  std::u16string got(back->size() / 2, u'\0');
  if (!got.empty()) std::memcpy(got.data(), back->data(), got.size() * 2);
  Check(got == ThroughUTF8(reference::HTMLRoundTrip(units)), "the host round trip lost units");
  runtime::Release(decoded);
  runtime::Release(encoded);
  runtime::Release(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    REALPluginMain(&runtime::Resolve);
    return true;
  }();
  (void)started;

  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);

  UnitSink decoded;
  html_entities::DecodeHTMLUnits(reference::Units(units), decoded);
  Check(decoded.out.size() <= units.size(), "decoding lengthened the text");
  Check(decoded.out == reference::DecodeHTML(units), "the decoder differs from the plain one");

  const std::u16string plainEncoded = reference::EncodeHTML(units);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    UnitSink onPath;
    html_entities::EncodeHTMLUnits(reference::Units(units), onPath, isa);
    Check(onPath.out == plainEncoded, "an encoder path differs from the plain one");
  });
  UnitSink encoded, roundTrip;
  html_entities::EncodeHTMLUnits(reference::Units(units), encoded);
  Check(encoded.out == plainEncoded, "the encoder differs from the plain one");
  html_entities::DecodeHTMLUnits(reference::Units(encoded.out), roundTrip);
  Check(roundTrip.out == reference::HTMLRoundTrip(units), "decoding the encoder's output lost units");

  const runtime::LiveCounts before = runtime::Live();
  const int64_t blocksBefore = memory_blocks::LiveBlocks();
  RunMethods(data, size, EncodingUTF16);
  RunMethods(data, size, EncodingUTF8);
  RoundTripThroughTheHost(units);
  Check(runtime::Live() == before, "a host string or copy was left alive");
  Check(memory_blocks::LiveBlocks() == blocksBefore, "a memory block was left alive");
  return 0;
}
