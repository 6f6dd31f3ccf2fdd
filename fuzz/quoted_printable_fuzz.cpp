// Fuzzes quoted-printable: the encoder and decoder kernels, on the fastest
// path and the per-byte one, against the plain references for any line
// length, the round trip (decoding the encoding gives the input with every
// hard line break as one LF), and the host methods, whose
// results and block requests (the first block, every growth) must be the
// reference's, appended byte by byte.
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/kernels/quoted_printable_codec.h"
#include "encodings/quoted_printable.h"
#include "fuzz/fuzz_input.h"
#include "platform/memory_blocks.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "strings/work_buffer.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/reference/quoted_printable.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "quoted_printable_fuzz", what); }

std::string Decode(const std::string& in, quoted_printable::Isa isa = quoted_printable::BestIsa()) {
  const test::ExactBytes bytes(in);
  std::vector<uint8_t> out(in.size());
  const size_t n = quoted_printable::DecodeQuotedPrintable(bytes, out.data(), isa);
  Check(n <= in.size(), "the decoder wrote more bytes than it read");
  return std::string(out.begin(), out.begin() + n);
}

// The block sizes asked for (new and resized, in order) since the log was cleared.
std::vector<int64_t> BlockSizes() {
  std::vector<int64_t> sizes;
  for (const memory_blocks::Request& r : memory_blocks::Requests()) {
    if (r.kind != memory_blocks::Request::Kind::Dispose) sizes.push_back(r.size);
  }
  return sizes;
}

std::vector<int64_t> Expected(const reference::QuotedPrintableOutput& r) {
  std::vector<int64_t> sizes{r.firstBlock};
  sizes.insert(sizes.end(), r.resizes.begin(), r.resizes.end());
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (REALPluginMain(&runtime::Resolve), memory_blocks::LogRequests(true), true);
  (void)started;
  fuzz::FuzzInput in(data, size);
  int32_t lineLen = in.Integer();
  if (lineLen < 2) lineLen = 72;  // the encoder then keeps the last length set
  const std::string text(in.Rest());

  const reference::QuotedPrintableOutput plainEncoded = reference::EncodeQuotedPrintable(text, lineLen);
  quoted_printable::StringSink sink;
  quoted_printable::EncodeQuotedPrintable(test::ExactBytes(text), lineLen, sink);
  Check(sink.out == plainEncoded.bytes, "the encoder differs from the plain one");
  quoted_printable::StringSink scalarSink;
  quoted_printable::EncodeQuotedPrintable(test::ExactBytes(text), lineLen, scalarSink, quoted_printable::Isa::kScalar);
  Check(scalarSink.out == plainEncoded.bytes, "the per-byte encoder differs from the plain one");
  const reference::QuotedPrintableOutput plainDecoded = reference::DecodeQuotedPrintable(text);
  Check(Decode(text) == plainDecoded.bytes, "the decoder differs from the plain one");
  Check(Decode(text, quoted_printable::Isa::kScalar) == plainDecoded.bytes,
        "the per-byte decoder differs from the plain one");
  Check(Decode(sink.out) == reference::HardLineBreaksAsLF(text), "the round trip lost bytes");

  const runtime::LiveCounts before = runtime::Live();
  const int64_t blocksBefore = memory_blocks::LiveBlocks();
  REALstring s = runtime::NewString(text, EncodingNone);
  memory_blocks::ClearRequests();
  REALstring encoded = EncodingToQuotedPrintable2(s, lineLen);
  Check(runtime::ByteString(encoded) == plainEncoded.bytes, "the host encoder differs from the plain one");
  Check(BlockSizes() == Expected(plainEncoded), "the host encoder asked for other blocks than byte-by-byte appends");
  memory_blocks::ClearRequests();
  REALstring decoded = DecodingToQuotedPrintable(s);
  Check(runtime::ByteString(decoded) == plainDecoded.bytes, "the host decoder differs from the plain one");
  // A short input is decoded on the stack, a longer one into its first block.
  const std::vector<int64_t> decoderBlocks =
      text.size() <= WorkBuffer::kInlineBytes ? std::vector<int64_t>{} : Expected(plainDecoded);
  Check(BlockSizes() == decoderBlocks, "the host decoder asked for other blocks than its first (or any, when short)");
  memory_blocks::ClearRequests();
  runtime::Release(decoded);
  runtime::Release(encoded);
  runtime::Release(s);
  Check(runtime::Live() == before && memory_blocks::LiveBlocks() == blocksBefore, "something was left alive");
  return 0;
}
