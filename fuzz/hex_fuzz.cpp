// Fuzzes hexadecimal text and the hex dump: every instruction-set path of the
// encoder and decoder against the plain references, the round trip, and the
// dump kernel on every path against the reference for layouts read from the
// input (the sizes are bounded first, since the reference builds the padded
// text).
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/kernels/hex_codec.h"
#include "encodings/kernels/hex_dump.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/hex.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "hex_fuzz", what); }

constexpr uint64_t kLargestDump = uint64_t{1} << 20;

strings::ByteSpan SpanOf(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const int32_t hexlen = in.Integer(), linelen = in.Integer();
  const std::string linestart(in.Text()), lineend(in.Text()), spacer(in.Text()), filler(in.Text());
  const std::string bytes(in.Rest());
  const test::ExactBytes input(bytes);

  const std::string plainHex = reference::EncodeHex(bytes);
  const std::string plainBytes = reference::DecodeHex(bytes);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    std::vector<uint8_t> text(2 * bytes.size());
    hex::EncodeHex(input, text.data(), isa);
    Check(std::string(text.begin(), text.end()) == plainHex, "an encoder path differs from the plain one");
    std::vector<uint8_t> decoded(bytes.size() / 2);
    Check(hex::DecodeHex(input, decoded.data(), isa) == decoded.size(), "a decoder path miscounts");
    Check(std::string(decoded.begin(), decoded.end()) == plainBytes, "a decoder path differs from the plain one");
    std::vector<uint8_t> back(bytes.size());
    const test::ExactBytes hex(plainHex);
    hex::DecodeHex(hex, back.data(), isa);
    Check(std::string(back.begin(), back.end()) == bytes, "decoding the encoding lost bytes");
  });

  const hex::Layout layout{hexlen, linelen, SpanOf(linestart), SpanOf(lineend), SpanOf(spacer), SpanOf(filler)};
  hex::BufferSizes sizes;
  // An empty input has no lines, whatever the layout (the plain dump would
  // still build g copies of the filler).
  if (bytes.empty()) return 0;
  if (!hex::ComputeBufferSizes(bytes.size(), layout, &sizes)) {
    // The plain dump gives up on the same sizes before it builds anything.
    Check(reference::Hexstring(bytes, hexlen, linelen, linestart, lineend, spacer, filler).empty(),
          "sizes refused that the plain dump takes");
    return 0;
  }
  if (sizes.output > kLargestDump || sizes.padded > kLargestDump) return 0;
  const std::string plainDump = reference::Hexstring(bytes, hexlen, linelen, linestart, lineend, spacer, filler);
  std::vector<uint8_t> out(sizes.output);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    const size_t length = hex::WriteHexDump(input, layout, sizes, out.data(), isa);
    Check(length < sizes.output, "the dump filled its buffer");
    Check(std::string(out.begin(), out.begin() + length) == plainDump, "a dump path differs from the plain one");
  });
  return 0;
}
