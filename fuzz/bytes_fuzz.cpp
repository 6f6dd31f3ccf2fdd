// Fuzzes the byte kernels against the plain references, each wide one on
// every supported path: AND, OR and XOR with a repeating key, the position
// XOR (which applied twice gives the text back, also through the host
// method), the ASCII tests, the replacement of non-printable bytes, counting
// and the byte order.
#include <cstdint>
#include <string>
#include <vector>

#include "bytes/byte_combination.h"
#include "bytes/kernels/ascii_bytes.h"
#include "bytes/kernels/bitwise_key.h"
#include "bytes/kernels/byte_compare.h"
#include "bytes/kernels/count_occurrences.h"
#include "fuzz/fuzz_input.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/reference/byte_combination.h"
#include "tests/support/reference/byte_inspection.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "bytes_fuzz", what); }

// The output gets exactly one byte per byte of `a`, so the result is as long as the text. The key
// must not be empty; the caller checks that first.
std::string XorPosition(const test::ExactBytes& a, const test::ExactBytes& key, instruction_sets::Isa isa) {
  std::vector<uint8_t> out(a.span().size());
  bytes::XorWithKeyAndPosition(a, key, out.data(), isa);
  return std::string(out.begin(), out.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Initialising a static runs REALPluginMain once, on the first input; the comma expression only
  // supplies a value to store. It has to come before the StringXOR2 calls below.
  static const bool started = (REALPluginMain(&runtime::Resolve), true);
  (void)started;
  fuzz::FuzzInput in(data, size);
  // The order of these reads is the input format, so changing it changes what saved inputs mean.
  // Example: bytes 02 01 4B 61 62 give replacement -1 (table entry 2), key "K" (length 1) and text
  // "ab".
  const int32_t replacement = in.Integer();
  const std::string key(in.Text());
  const std::string text(in.Rest());
  const test::ExactBytes a(text), k(key);

  // An empty key has no byte to repeat, so the combinations are skipped; the checks after this
  // block still run with it.
  if (!key.empty()) {
    const std::string mixed = reference::XorWithKeyAndPosition(text, key);
    test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
      for (bytes::BitwiseOp op : {bytes::BitwiseOp::kAnd, bytes::BitwiseOp::kOr, bytes::BitwiseOp::kXor}) {
        // A fresh buffer for each operation and path, so bytes left by an earlier run cannot hide
        // a missing write.
        std::vector<uint8_t> out(text.size());
        bytes::CombineWithKey(op, a, k, out.data(), isa);
        Check(std::string(out.begin(), out.end()) == reference::CombineWithKey(op, text, key),
              "a bitwise combination path differs from the plain one");
      }
      Check(XorPosition(a, k, isa) == mixed, "a position XOR path differs from the plain one");
      // Starts from the reference's result, so each path is tested as the inverse on its own.
      Check(XorPosition(test::ExactBytes(mixed), k, isa) == text, "the position XOR twice is not the text");
    });

    // Counted before the first string is made, and compared only after all four are released.
    const runtime::LiveCounts before = runtime::Live();
    REALstring s = runtime::NewString(text, EncodingUTF8), b = runtime::NewString(key, EncodingNone);
    REALstring once = StringXOR2(s, b);
    REALstring twice = StringXOR2(once, b);
    Check(runtime::ByteString(twice) == text, "StringXOR2ZQT twice is not the text");
    for (REALstring r : {twice, once, b, s}) runtime::Release(r);
    Check(runtime::Live() == before, "a host string was left alive");
  }

  // The order must follow the mode numbers 0 to 2 of reference::IsAscii, since `mode` indexes this
  // array too.
  const bytes::AsciiCondition conditions[] = {bytes::AsciiCondition::kSevenBit, bytes::AsciiCondition::kPrintable,
                                              bytes::AsciiCondition::kNoControl};
  const std::string replaced = reference::ReplaceNonPrintable(text, replacement);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      // For empty text the kernel must answer true, and the reference is not asked.
      Check(bytes::AllBytesMeet(a, conditions[mode], isa) == (text.empty() || reference::IsAscii(text, mode)),
            "an ASCII test path differs from the plain one");
    }
    std::vector<uint8_t> out(text.size());
    // The kernel takes only the low byte, while the reference gets the whole integer and must
    // agree: 321 becomes 65, -1 becomes 255.
    bytes::ReplaceNonPrintableBytes(a, static_cast<uint8_t>(replacement), out.data(), isa);
    Check(std::string(out.begin(), out.end()) == replaced, "a replacement path differs from the plain one");
  });

  // The key may be empty here, and every path must then still give the reference's count.
  const size_t count = reference::CountOccurrences(text, key);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    Check(bytes::CountOccurrences(a, k, isa) == count, "a path's count differs from the plain scan");
    if (key.size() == 1) Check(bytes::CountByte(a, uint8_t(key[0]), isa) == count, "a path's byte count differs");
  });
  // Takes no instruction set, so one call outside the path loop is enough.
  Check(bytes::CompareBytes(a, k) == reference::CompareBytes(text, key), "the byte order differs");
  return 0;
}
