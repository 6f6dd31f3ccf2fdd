// The host-visible code-page methods: the encoder runs the code-page kernel
// over the host's UTF-16 copy of its argument, the decoder over the argument's
// stored bytes; both collect their output in a relocatable block of their own.
#include "encodings/code_pages.h"

#include <cstdint>

#include "encodings/kernels/code_page_codec.h"
#include "host/host_operations.h"
#include "strings/growable_block.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"

REALstring EncodingTo(REALstring s, const code_pages::CodePage& page) {
  if (!s) return nullptr;
  strings::OwnedString utf16(REALConvertString(s, EncodingUTF16));
  const int32_t byteLength = StringLength(utf16.get());
  if (byteLength < 2) return nullptr;
  // Each unit gives at most one byte, so the block never needs to grow.
  strings::GrowableBlock block;
  if (!block.Create(byteLength)) return nullptr;
  strings::PinnedBlock pinned(block.handle());
  // A trailing odd byte is ignored; the kernel reads the units at any alignment.
  const auto* units = reinterpret_cast<const uint16_t*>(StringBytes(utf16.get()));
  const size_t written = code_pages::EncodeCodePageUnits(
      strings::Span<const uint16_t>(units, static_cast<size_t>(byteLength) / 2), page, pinned.data());
  utf16.reset();
  // Nil when every unit was dropped.
  return REALBuildUnicodeString(pinned.data(), static_cast<int32_t>(written), EncodingNone);
}

REALstring DecodingTo(REALstring s, const code_pages::CodePage& page) {
  const int32_t n = StringLength(s);
  if (n < 1) return nullptr;
  // The block is sized once for the whole output. The result is still nil for
  // exactly the arguments for which a block that starts at n + 1024 bytes and
  // grows by about 1 KB whenever the next unit would not fit would have to ask
  // for kBlockRequestLimit bytes or more. Those blocks always end at least 2n
  // bytes large, so 2n fits a signed 32-bit size here.
  if (code_pages::StepwiseGrowthPeak(n) >= code_pages::kBlockRequestLimit) return nullptr;
  const int64_t bytes = 2 * int64_t{n};
  strings::GrowableBlock block;
  if (!block.Create(bytes)) return nullptr;
  strings::PinnedBlock pinned(block.handle());
  code_pages::DecodeCodePageBytes(strings::ArgumentBytes(s), page, pinned.data());
  return REALBuildUnicodeString(pinned.data(), static_cast<int32_t>(bytes), EncodingUTF16);
}

REALstring EncodingToISO8859(REALstring s) { return EncodingTo(s, code_pages::kISO8859); }
REALstring DecodingToISO8859(REALstring s) { return DecodingTo(s, code_pages::kISO8859); }
REALstring EncodingToCP1252(REALstring s) { return EncodingTo(s, code_pages::kCP1252); }
REALstring DecodingToCP1252(REALstring s) { return DecodingTo(s, code_pages::kCP1252); }
