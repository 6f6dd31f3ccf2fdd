// Fuzzes the single-byte code pages: the encoder and decoder on every
// supported path against the plain references, with both tables; the round trip
// from bytes to units and back (Windows-1252's five undefined bytes come back
// as 0x00); and the same round trip through the host methods.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "encodings/code_pages.h"
#include "encodings/kernels/code_page_codec.h"
#include "encodings/kernels/code_page_tables.h"
#include "fuzz/fuzz_input.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/code_pages.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "code_pages_fuzz", what); }

struct Page {
  const code_pages::CodePage& page;
  const CodePageTable& table;
  REALstring (*encode)(REALstring);
  REALstring (*decode)(REALstring);
};

std::string EncodeUnits(const std::u16string& units, const code_pages::CodePage& page,
                        instruction_sets::Isa isa = instruction_sets::BestIsa()) {
  // Exactly the units' bytes, so that a read past them is seen.
  const test::ExactBytes raw(std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2));
  const strings::Span<const uint16_t> span(reinterpret_cast<const uint16_t*>(raw.span().data()), units.size());
  std::vector<uint8_t> out(units.size());
  const size_t n = code_pages::EncodeCodePageUnits(span, page, out.data(), isa);
  Check(n <= units.size(), "the encoder wrote more bytes than units");
  return std::string(out.begin(), out.begin() + n);
}

std::u16string DecodeBytes(const std::string& bytes, const code_pages::CodePage& page, instruction_sets::Isa isa) {
  std::vector<uint8_t> out(2 * bytes.size());
  code_pages::DecodeCodePageBytes(test::ExactBytes(bytes), page, out.data(), isa);
  std::u16string units(bytes.size(), u'\0');
  if (!units.empty()) std::memcpy(units.data(), out.data(), out.size());
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);

  const Page pages[] = {{code_pages::kISO8859, escapecharsISO8859, EncodingToISO8859, DecodingToISO8859},
                        {code_pages::kCP1252, escapecharsCP1252, EncodingToCP1252, DecodingToCP1252}};
  for (const Page& p : pages) {
    const std::string plainBytes = reference::EncodeCodePageUnits(units, p.table);
    const std::u16string plainUnits = reference::DecodeCodePageBytes(bytes, p.table);
    test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
      Check(EncodeUnits(units, p.page, isa) == plainBytes, "an encoder path differs from the plain one");
      Check(DecodeBytes(bytes, p.page, isa) == plainUnits, "a decoder path differs from the plain one");
    });

    // Every byte comes back, but for the undefined ones, which stand for U+0000.
    std::string expected = bytes;
    for (char& b : expected) {
      if (p.table[static_cast<unsigned char>(b)] == 0) b = '\0';
    }
    Check(EncodeUnits(plainUnits, p.page) == expected, "the round trip lost bytes");

    const runtime::LiveCounts before = runtime::Live();
    REALstring s = runtime::NewString(bytes, EncodingNone);
    REALstring decoded = p.decode(s);
    REALstring encoded = p.encode(decoded);
    Check(runtime::ByteString(encoded) == expected, "the host round trip lost bytes");
    runtime::Release(encoded);
    runtime::Release(decoded);
    runtime::Release(s);
    Check(runtime::Live() == before, "a host string was left alive");
  }
  return 0;
}
