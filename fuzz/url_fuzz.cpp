// Fuzzes the URL escapes: the kernels against the plain references for any
// options value, the round trip for every pair of options under which it
// holds, and the host methods, whose decoding of their own encoding must give
// the argument's bytes back.
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/kernels/url_escape.h"
#include "encodings/url.h"
#include "fuzz/fuzz_input.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/reference/url.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "url_fuzz", what); }

std::string Encode(const std::string& in, int32_t options) {
  const test::ExactBytes bytes(in);
  std::vector<uint8_t> out(url::EncodeURLCapacity(in.size()));
  const size_t n = url::EncodeURL(bytes, options, out.data());
  Check(n <= 3 * in.size(), "the encoder wrote more than three bytes per byte");
  return std::string(out.begin(), out.begin() + n);
}

std::string Decode(const std::string& in, int32_t options) {
  const test::ExactBytes bytes(in);
  std::vector<uint8_t> out(in.size());
  const size_t n = url::DecodeURL(bytes, options, out.data());
  Check(n <= in.size(), "the decoder wrote more bytes than it read");
  return std::string(out.begin(), out.begin() + n);
}

// Whether decoding with `decode` gives back what encoding with `encode`
// wrote: SPACE comes back only as it was written ('+' for options 1, which
// the decoder reads as SPACE with bit 0 set), and '+' only when the decoder
// leaves it alone or it was escaped (options 1 and 2).
bool RoundTrips(int32_t encode, int32_t decode) {
  const int32_t e = encode & 3;
  const bool plusIsSpace = decode & 1;
  return e == 2 || (e == 1) == plusIsSpace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  fuzz::FuzzInput in(data, size);
  const int32_t encodeOptions = in.Integer(), decodeOptions = in.Integer();
  const std::string text(in.Rest());

  const std::string encoded = Encode(text, encodeOptions);
  Check(encoded == reference::EncodeURL(text, encodeOptions), "the encoder differs from the plain one");
  Check(Decode(text, decodeOptions) == reference::DecodeURL(text, decodeOptions),
        "the decoder differs from the plain one");
  for (int32_t e = 0; e < 4; ++e) {
    for (int32_t d = 0; d < 4; ++d) {
      if (RoundTrips(e, d)) Check(Decode(Encode(text, e), d) == text, "the round trip lost bytes");
    }
  }

  const runtime::LiveCounts before = runtime::Live();
  REALstring s = runtime::NewString(text, EncodingUTF8);
  REALstring hostEncoded = EncodingToURL2(s, encodeOptions);
  Check(runtime::ByteString(hostEncoded) == encoded, "the host encoder differs from the kernel");
  REALstring hostDecoded = DecodingToURL2(hostEncoded, (encodeOptions & 3) == 1 ? 1 : 0);
  Check(runtime::ByteString(hostDecoded) == text, "the host round trip lost bytes");
  runtime::Release(hostDecoded);
  runtime::Release(hostEncoded);
  runtime::Release(s);
  Check(runtime::Live() == before, "a host string was left alive");
  return 0;
}
