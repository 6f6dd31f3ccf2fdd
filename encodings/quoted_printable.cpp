// The host-visible quoted-printable methods: the output is collected in a
// relocatable memory block that starts at the input length + 1024 bytes and,
// when an append does not fit, grows to what is needed + 1024; if it cannot,
// the output is lost and the method gives nil. A short input is encoded or
// decoded on the stack instead, since its output fits a block that never
// grows and a block would cost more than the work. LINELEN is the one value
// that outlives a call; everything else belongs to the call.
#include "encodings/quoted_printable.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "encodings/kernels/quoted_printable_codec.h"
#include "platform/memory_blocks.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace {

// The line length of the encoder: 72 at load, set by every call with a
// LineLen of 2 or more. Atomic, since encoders on several threads may set and
// read it at once; relaxed, since it orders nothing else (a load or a store
// is a plain one on the usual processors).
constexpr int32_t kDefaultLineLen = 72;
std::atomic<int32_t> LINELEN{kDefaultLineLen};

// Room beyond the input length in the first block, and beyond what an append
// needs when the block grows.
constexpr int64_t kBlockSlack = 1024;
// A growth request this large or larger loses the output.
constexpr int64_t kMaxBlockRequest = 0x7FFFFFF1;

// The output block of one call (`fo`), pinned from the start: an
// append that fits is one compare and a store. Growing unpins the block,
// resizes it, reads its real size back, pins it again and reads the data's
// address anew, since a resize may move them. A block that cannot grow is
// released, and every later append is ignored. The block is released when
// the output goes out of scope, on every path.
class BlockOutput {
 public:
  explicit BlockOutput(int32_t size) : block_(NewHandle(size)) {
    if (!block_) return;
    // A new block has the size asked for; only a resize needs it read back.
    HLock(block_);
    data_ = next_ = reinterpret_cast<uint8_t*>(*block_);
    end_ = data_ + size;
  }
  ~BlockOutput() { Release(); }
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  bool ok() const { return block_ != nullptr; }

  // The sink interface of quoted_printable_codec.h.
  void Byte(uint8_t c) {
    if (next_ != end_) {
      *next_++ = c;
    } else {
      Append(&c, 1);
    }
  }
  void Bytes(const uint8_t* bytes, size_t k) {
    if (size_t(end_ - next_) >= k) {
      std::memcpy(next_, bytes, k);
      next_ += k;
    } else {
      for (size_t i = 0; i < k; ++i) Byte(bytes[i]);
    }
  }
  void LineBreak() {
    static constexpr uint8_t kLineBreak[2] = {quoted_printable::kCR, quoted_printable::kLF};
    if (end_ - next_ >= 2) {
      std::memcpy(next_, kLineBreak, 2);
      next_ += 2;
    } else {
      Append(kLineBreak, 2);
    }
  }

  // The room left in the block, for a writer that knows it needs no more;
  // Commit(n) then counts n bytes written there.
  strings::MutableByteSpan Room() const { return {next_, size_t(end_ - next_)}; }
  void Commit(size_t n) { next_ += n; }

  // The bytes written as a host string tagged `encoding`, or nil when none
  // were written or the output was lost. Releases the block either way.
  REALstring Finish(uint32_t encoding) {
    REALstring result = nullptr;
    if (block_) result = REALBuildUnicodeString(data_, int32_t(next_ - data_), encoding);
    Release();
    return result;
  }

 private:
  // Pins the block and takes the data's address and the block's size afresh;
  // `written` bytes stay counted.
  void Pin(size_t written) {
    HLock(block_);
    data_ = reinterpret_cast<uint8_t*>(*block_);
    next_ = data_ + written;
    end_ = data_ + GetHandleSize(block_);
  }

  // An append of k bytes that did not fit: grows the block to the bytes
  // written + k + 1024, or loses the output.
  void Append(const uint8_t* bytes, size_t k) {
    if (!block_) return;
    const size_t written = size_t(next_ - data_);
    const int64_t needed = int64_t(written) + int64_t(k);
    const int64_t request = needed + kBlockSlack;
    if (request >= kMaxBlockRequest) return Release();
    HUnlock(block_);
    SetHandleSize(block_, Size(request));
    Pin(written);
    if (end_ - data_ < needed) return Release();
    std::memcpy(next_, bytes, k);
    next_ += k;
  }

  // A pinned block is released as it is: nothing can move it any more.
  void Release() {
    if (block_) DisposeHandle(block_);
    block_ = nullptr;
    data_ = next_ = end_ = nullptr;
  }

  Handle block_ = nullptr;
  uint8_t* data_ = nullptr;
  uint8_t* next_ = nullptr;  // data_ + bytes written
  uint8_t* end_ = nullptr;   // data_ + the block's size
};

// The output of a short input, on the stack: it never outgrows kShortRoom,
// so every append fits.
class StackOutput {
 public:
  void Byte(uint8_t c) { *next_++ = c; }
  void Bytes(const uint8_t* bytes, size_t k) {
    std::memcpy(next_, bytes, k);
    next_ += k;
  }
  void LineBreak() {
    next_[0] = quoted_printable::kCR;
    next_[1] = quoted_printable::kLF;
    next_ += 2;
  }
  strings::MutableByteSpan Room() { return {next_, size_t(bytes_ + sizeof bytes_ - next_)}; }
  void Commit(size_t n) { next_ += n; }

  REALstring Finish(uint32_t encoding) { return REALBuildUnicodeString(bytes_, int32_t(next_ - bytes_), encoding); }

  // Inputs of up to this many bytes are encoded here. A byte takes at most
  // 6 bytes (a soft line break and an escape) and the end a soft line break.
  static constexpr size_t kShortInput = kQuotedPrintableStackInput;
  static constexpr size_t kShortRoom = 6 * kShortInput + 3;

 private:
  uint8_t bytes_[kShortRoom];
  uint8_t* next_ = bytes_;
};
// A block would not grow either: the first one has the input length + 1024.
static_assert(StackOutput::kShortRoom <= StackOutput::kShortInput + 1024);

// The first block's size: the input length + 1024, or -1 beyond the signed
// 32-bit range.
int32_t FirstBlockSize(strings::ByteSpan in) {
  const int64_t size = int64_t(in.size()) + kBlockSlack;
  return size > INT32_MAX ? -1 : int32_t(size);
}

}  // namespace

REALstring EncodingToQuotedPrintable2(REALstring s, int32_t LineLen) {
  // A call that gives a line length writes its own text with it, whatever
  // another thread stores meanwhile; one that gives none takes the latest
  // stored. On one thread this is the same as storing first and reading back.
  int32_t lineLen = LineLen;
  if (LineLen >= 2) {
    LINELEN.store(LineLen, std::memory_order_relaxed);
  } else {
    lineLen = LINELEN.load(std::memory_order_relaxed);
  }
  if (!s) return nullptr;
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  if (in.size() <= quoted_printable::kShortEncoderInput) {
    uint8_t bytes[quoted_printable::ShortEncoderRoom(quoted_printable::kShortEncoderInput)];
    const size_t n = quoted_printable::EncodeShortQuotedPrintable(in, lineLen, bytes);
    return REALBuildUnicodeString(bytes, int32_t(n), EncodingASCII);
  }
  if (in.size() <= StackOutput::kShortInput) {
    StackOutput out;
    quoted_printable::EncodeQuotedPrintable(in, lineLen, out);
    return out.Finish(EncodingASCII);
  }
  const int32_t size = FirstBlockSize(in);
  if (size < 0) return nullptr;
  BlockOutput out(size);
  if (!out.ok()) return nullptr;
  quoted_printable::EncodeQuotedPrintable(in, lineLen, out);
  return out.Finish(EncodingASCII);
}

REALstring EncodingToQuotedPrintable1(REALstring s) { return EncodingToQuotedPrintable2(s, kDefaultLineLen); }

REALstring DecodingToQuotedPrintable(REALstring s) {
  if (!s) return nullptr;
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  const int32_t size = FirstBlockSize(in);
  if (size < 0) return nullptr;
  // The output is never longer than the input. A short one goes on the
  // stack (a block would cost more than the decoding); a longer one into a
  // block that holds the input with 1024 bytes to spare and so never grows.
  if (in.size() <= strings::WorkBuffer::kInlineBytes) {
    strings::WorkBuffer buffer;
    uint8_t* out = buffer.AllocateForOverwrite(in.size());
    if (!out) return nullptr;
    const size_t length = quoted_printable::DecodeQuotedPrintable(in, out);
    return REALBuildUnicodeString(out, int32_t(length), EncodingASCII);
  }
  BlockOutput out(size);
  if (!out.ok()) return nullptr;
  out.Commit(quoted_printable::DecodeQuotedPrintable(in, out.Room().data()));
  return out.Finish(EncodingASCII);
}
