// Fuzzes the HTML entity encoder and decoder. The input is read as UTF-16
// units for the transforms (the round trip must hold, and decoding never
// lengthens the text) and handed to the host-visible methods as UTF-16 and as
// UTF-8 strings, which must release everything they obtained.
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

  UnitSink encoded, roundTrip;
  html_entities::EncodeHTMLUnits(reference::Units(units), encoded);
  Check(encoded.out == reference::EncodeHTML(units), "the encoder differs from the plain one");
  html_entities::DecodeHTMLUnits(reference::Units(encoded.out), roundTrip);
  Check(roundTrip.out == reference::HTMLRoundTrip(units), "decoding the encoder's output lost units");

  const runtime::LiveCounts before = runtime::Live();
  const int64_t blocksBefore = memory_blocks::LiveBlocks();
  RunMethods(data, size, EncodingUTF16);
  RunMethods(data, size, EncodingUTF8);
  Check(runtime::Live() == before, "a host string or copy was left alive");
  Check(memory_blocks::LiveBlocks() == blocksBefore, "a memory block was left alive");
  return 0;
}
