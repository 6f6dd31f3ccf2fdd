// Fuzzes the runtime's conversions: the one-pass conversion on every
// supported instruction set against the converter path, between a pair of
// codes and in the mode that the input's first bytes choose, and the two
// UTF-8 and UTF-16 kernels on every set against their plain loops (where they
// stop, and what they write up to there).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/host_abi.h"
#include "runtime/conversions.h"
#include "runtime/utf16_to_utf8.h"
#include "runtime/utf8_to_utf16.h"
#include "tests/support/isa_paths.h"

namespace {

using runtime::conversions::Converted;
using runtime::conversions::Malformed;

void Check(bool condition, const char* what) { fuzz::Check(condition, "conversions_fuzz", what); }

constexpr uint32_t kCodes[] = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                               EncodingUTF8,     EncodingUTF32, EncodingNone};

// The kernels' results, on `isa`, into exactly the room they ask for.
struct Run {
  Converted converted;
  std::vector<uint8_t> out;
};

Run Utf8ToUtf16(const std::string& bytes, test::Isa isa) {
  Run r{{0, 0}, std::vector<uint8_t>(2 * bytes.size())};
  r.converted = runtime::conversions::WriteUtf8AsUtf16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                       reinterpret_cast<uint16_t*>(r.out.data()), isa);
  r.out.resize(2 * r.converted.written);
  return r;
}

Run Utf16ToUtf8(const std::string& bytes, test::Isa isa) {
  const size_t count = bytes.size() / 2;
  std::vector<uint16_t> units(count);
  if (count > 0) std::memcpy(units.data(), bytes.data(), 2 * count);
  Run r{{0, 0}, std::vector<uint8_t>(3 * count)};
  r.converted = runtime::conversions::WriteUtf16AsUtf8(units.data(), count, r.out.data(), isa);
  r.out.resize(r.converted.written);
  return r;
}

bool Same(const Run& a, const Run& b) {
  return a.converted.read == b.converted.read && a.converted.written == b.converted.written && a.out == b.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const std::string text(in.Rest());
  const std::vector<uint8_t> bytes(text.begin(), text.end());

  const uint32_t from = kCodes[(choice & 7) % 7];
  const uint32_t to = kCodes[((choice >> 3) & 7) % 7];
  const Malformed mode = (choice & 0x40) ? Malformed::kFail : Malformed::kReplace;
  const auto expected = runtime::conversions::TranscodeThroughConverters(bytes, from, to, mode);

  const Run plain8 = Utf8ToUtf16(text, test::Isa::kScalar);
  const Run plain16 = Utf16ToUtf8(text, test::Isa::kScalar);
  test::ForEachSupportedIsa([&](test::Isa isa) {
    Check(runtime::conversions::Transcode(bytes, from, to, mode, isa) == expected,
          "a conversion differs from the converter path");
    Check(Same(Utf8ToUtf16(text, isa), plain8), "a UTF-8 to UTF-16 path differs from the plain loop");
    Check(Same(Utf16ToUtf8(text, isa), plain16), "a UTF-16 to UTF-8 path differs from the plain loop");
  });
  return 0;
}
