// The host-visible code-page methods: the encoder runs the code-page kernel
// over the host's UTF-16 copy of its argument, the decoder over the argument's
// stored bytes; both collect their output in a relocatable block of their own.
#include "encodings/code_pages.h"

#include <cstdint>

#include "encodings/kernels/code_page_codec.h"
#include "host/host_operations.h"
#include "platform/memory_blocks.h"
#include "strings/result_strings.h"

namespace {

// A host string the plug-in obtained; unlocked when the guard goes.
class OwnedString {
 public:
  explicit OwnedString(REALstring s) : s_(s) {}
  ~OwnedString() { reset(); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;

  REALstring get() const { return s_; }
  void reset() {
    if (s_) REALUnlockString(s_);
    s_ = nullptr;
  }

 private:
  REALstring s_;
};

// A relocatable block that belongs to the call, pinned for its whole life (it
// is never resized) and disposed when the guard goes.
class PinnedBlock {
 public:
  explicit PinnedBlock(Size size) : block_(NewHandle(size)) {
    if (block_) HLock(block_);
  }
  ~PinnedBlock() {
    if (!block_) return;
    HUnlock(block_);
    DisposeHandle(block_);
  }
  PinnedBlock(const PinnedBlock&) = delete;
  PinnedBlock& operator=(const PinnedBlock&) = delete;

  // Null when no block could be had.
  uint8_t* data() const { return block_ ? reinterpret_cast<uint8_t*>(*block_) : nullptr; }

 private:
  Handle block_;
};

}  // namespace

REALstring EncodingTo(REALstring s, const code_pages::CodePage& page) {
  if (!s) return nullptr;
  OwnedString utf16(REALConvertString(s, EncodingUTF16));
  const int32_t byteLength = StringLength(utf16.get());
  if (byteLength < 2) return nullptr;
  // Each unit gives at most one byte, so the block never needs to grow.
  PinnedBlock block(byteLength);
  if (!block.data()) return nullptr;
  // A trailing odd byte is ignored.
  const size_t written = code_pages::EncodeCodePageUnits(StringBytes(utf16.get()),
                                                         static_cast<size_t>(byteLength) / 2, page, block.data());
  utf16.reset();
  // Nil when every unit was dropped.
  return REALBuildUnicodeString(block.data(), static_cast<int32_t>(written), EncodingNone);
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
  PinnedBlock block(static_cast<Size>(bytes));
  if (!block.data()) return nullptr;
  code_pages::DecodeCodePageBytes(ByteSpan(StringBytes(s), static_cast<size_t>(n)), page, block.data());
  return REALBuildUnicodeString(block.data(), static_cast<int32_t>(bytes), EncodingUTF16);
}

REALstring EncodingToISO8859(REALstring s) { return EncodingTo(s, code_pages::kISO8859); }
REALstring DecodingToISO8859(REALstring s) { return DecodingTo(s, code_pages::kISO8859); }
REALstring EncodingToCP1252(REALstring s) { return EncodingTo(s, code_pages::kCP1252); }
REALstring DecodingToCP1252(REALstring s) { return DecodingTo(s, code_pages::kCP1252); }
