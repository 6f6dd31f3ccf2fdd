// Fuzzes quoted-printable: the encoder and decoder kernels, on every
// supported path, against the plain references for any line length, the
// round trip (decoding the encoding gives the input with every hard line
// break as one LF), and the host methods, whose results and block requests
// (the first block, every growth) must be the reference's, appended byte by
// byte, for every input but a short one, which asks for none.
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
#include "tests/support/isa_paths.h"
#include "tests/support/reference/quoted_printable.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "quoted_printable_fuzz", what); }

std::string Decode(const std::string& in, instruction_sets::Isa isa) {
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
    if (r.kind != memory_blocks::Request::Kind::kDispose) sizes.push_back(r.size);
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
  const reference::QuotedPrintableOutput plainDecoded = reference::DecodeQuotedPrintable(text);
  const std::string lineBreaksAsLF = reference::HardLineBreaksAsLF(text);
  std::vector<uint8_t> shortOut(quoted_printable::ShortEncoderRoom(text.size()));
  const size_t shortLength =
      quoted_printable::EncodeShortQuotedPrintable(test::ExactBytes(text), lineLen, shortOut.data());
  Check(shortLength <= shortOut.size() &&
            std::string(shortOut.begin(), shortOut.begin() + shortLength) == plainEncoded.bytes,
        "the short encoder differs from the plain one");
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    quoted_printable::StringSink sink;
    quoted_printable::EncodeQuotedPrintable(test::ExactBytes(text), lineLen, sink, isa);
    Check(sink.out == plainEncoded.bytes, "an encoder path differs from the plain one");
    Check(Decode(text, isa) == plainDecoded.bytes, "a decoder path differs from the plain one");
    Check(Decode(sink.out, isa) == lineBreaksAsLF, "the round trip lost bytes");
  });

  const runtime::LiveCounts before = runtime::Live();
  const int64_t blocksBefore = memory_blocks::LiveBlocks();
  REALstring s = runtime::NewString(text, EncodingNone);
  memory_blocks::ClearRequests();
  REALstring encoded = EncodingToQuotedPrintable2(s, lineLen);
  Check(runtime::ByteString(encoded) == plainEncoded.bytes, "the host encoder differs from the plain one");
  // A short input is encoded on the stack, a longer one into blocks that
  // grow as appends byte by byte would make them.
  const std::vector<int64_t> encoderBlocks =
      text.size() <= kQuotedPrintableStackInput ? std::vector<int64_t>{} : Expected(plainEncoded);
  Check(BlockSizes() == encoderBlocks, "the host encoder asked for other blocks than byte-by-byte appends");
  memory_blocks::ClearRequests();
  REALstring decoded = DecodingToQuotedPrintable(s);
  Check(runtime::ByteString(decoded) == plainDecoded.bytes, "the host decoder differs from the plain one");
  // A short input is decoded on the stack, a longer one into its first block.
  const std::vector<int64_t> decoderBlocks =
      text.size() <= strings::WorkBuffer::kInlineBytes ? std::vector<int64_t>{} : Expected(plainDecoded);
  Check(BlockSizes() == decoderBlocks, "the host decoder asked for other blocks than its first (or any, when short)");
  memory_blocks::ClearRequests();
  runtime::Release(decoded);
  runtime::Release(encoded);
  runtime::Release(s);
  Check(runtime::Live() == before && memory_blocks::LiveBlocks() == blocksBefore, "something was left alive");
  return 0;
}
