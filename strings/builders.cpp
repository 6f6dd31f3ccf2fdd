// Growable string builders: the byte builder (AsciiStringHandle) and the
// UTF-16 builder (UnicodeStringHandle) over one relocatable memory block each.
// Both share one initialisation, one growth step and one finishing step; they
// differ only in the room an append needs and in what they write.
#include "strings/builders.h"

#include <cstring>

#include "strings/result_strings.h"

namespace {

// Each growth leaves this much room beyond what the append needs, so a block
// is resized at most once per 4096 bytes of output.
constexpr int64_t kGrowthSlack = 4096;
// Growth never asks for a block of this size or more: such a request is
// refused without reaching the allocator, and the output is lost.
constexpr int64_t kRequestLimit = 0x7FFFFFF1;
// Room kept beyond the bytes an append writes.
constexpr int64_t kByteAppendReserve = 4;
constexpr int64_t kUnitAppendReserve = 10;
constexpr int64_t kEntityAppendReserve = 8;

// Pins a block for one append or one Finish; the data address is read through
// the handle only after the pin, since an earlier resize may have moved it.
class PinnedBlock {
 public:
  explicit PinnedBlock(Handle block) : block_(block) { HLock(block_); }
  ~PinnedBlock() { HUnlock(block_); }
  PinnedBlock(const PinnedBlock&) = delete;
  PinnedBlock& operator=(const PinnedBlock&) = delete;

  unsigned char* data() const { return reinterpret_cast<unsigned char*>(*block_); }

 private:
  Handle block_;
};

// Leaves a builder with no block and no output.
void Lose(Handle& block, int32_t& capacity, uint32_t& length) {
  DisposeHandle(block);
  block = nullptr;
  capacity = 0;
  length = 0;
}

bool InitBlock(Handle& block, int32_t& capacity, uint32_t& length, int32_t requested) {
  length = 0;
  block = nullptr;
  capacity = 0;
  if (requested < 0) return false;
  block = NewHandle(requested);
  if (!block) return false;
  // The size asked for, not read back: a granted block has at least that.
  capacity = requested;
  return true;
}

// Makes sure the block has `need` bytes, growing it to need + 4096 when it is
// smaller. True when there is room; false when the builder has no block or the
// growth failed, in which case the block is released and the output so far is
// lost. `need` is computed by the caller in 64-bit, so it cannot have wrapped.
bool MakeRoom(Handle& block, int32_t& capacity, uint32_t& length, int64_t need) {
  if (!block) return false;
  if (capacity >= need) return true;
  const int64_t request = need + kGrowthSlack;
  if (request >= kRequestLimit) {
    Lose(block, capacity, length);
    return false;
  }
  SetHandleSize(block, static_cast<Size>(request));
  // The resize reports nothing; the block's size tells whether it took.
  capacity = GetHandleSize(block);
  if (capacity >= need) return true;
  Lose(block, capacity, length);
  return false;
}

// The shared tail of both Finish functions: the block's first `bytes` bytes as
// a host string, then the block released.
REALstring FinishBlock(Handle& block, int32_t& capacity, uint32_t& length, int64_t bytes,
                       uint32_t encoding) {
  if (!block) return nullptr;
  REALstring result;
  {
    PinnedBlock pinned(block);
    // `bytes` fits: it never exceeds the block's size, which is an int32_t.
    result = REALBuildUnicodeString(pinned.data(), static_cast<int32_t>(bytes), encoding);
  }
  Lose(block, capacity, length);
  return result;
}

// Appends `n` bytes; n is unsigned and 64-bit so that the length of any text
// reaches the limit check unchanged.
void AppendBytes(AsciiStringHandle& h, const void* data, uint64_t n) {
  if (n == 0) return;
  // Past the limit the exact length no longer matters (the growth is refused);
  // clamping keeps the sum exact.
  const int64_t bytes = n > uint64_t{kRequestLimit} ? kRequestLimit : static_cast<int64_t>(n);
  const int64_t need = int64_t{h.used} + bytes + kByteAppendReserve;
  if (!MakeRoom(h.block, h.capacity, h.used, need)) return;
  PinnedBlock pinned(h.block);
  std::memcpy(pinned.data() + h.used, data, static_cast<size_t>(n));
  h.used += static_cast<uint32_t>(n);
}

}  // namespace

bool Init(UnicodeStringHandle& h, int32_t capacity) {
  return InitBlock(h.block, h.capacity, h.count, capacity);
}

bool InitUTF8(AsciiStringHandle& h, int32_t capacity) {
  h.encoding = EncodingUTF8;
  return InitBlock(h.block, h.capacity, h.used, capacity);
}

void AddBinary(AsciiStringHandle& h, const void* data, int32_t n) {
  if (n <= 0) return;
  AppendBytes(h, data, static_cast<uint64_t>(n));
}

void Add(AsciiStringHandle& h, unsigned char c) { AddBinary(h, &c, 1); }

void AddString(AsciiStringHandle& h, const char* text) {
  if (!text) return;
  AppendBytes(h, text, std::strlen(text));
}

void Add(UnicodeStringHandle& h, uint16_t unit) {
  const int64_t need = 2 * int64_t{h.count} + kUnitAppendReserve;
  if (!MakeRoom(h.block, h.capacity, h.count, need)) return;
  PinnedBlock pinned(h.block);
  std::memcpy(pinned.data() + 2 * size_t{h.count}, &unit, sizeof unit);
  ++h.count;
}

void Add(UnicodeStringHandle& h, const char* name) {
  // A null name is a caller's fault; it appends nothing rather than crash.
  if (!name) return;
  const size_t len = std::strlen(name);
  const int64_t need = 2 * (int64_t{h.count} + static_cast<int64_t>(len)) + kEntityAppendReserve;
  if (!MakeRoom(h.block, h.capacity, h.count, need)) return;
  PinnedBlock pinned(h.block);
  unsigned char* out = pinned.data() + 2 * size_t{h.count};
  auto put = [&out](uint16_t unit) {
    std::memcpy(out, &unit, sizeof unit);
    out += sizeof unit;
  };
  put(u'&');
  for (size_t i = 0; i < len; ++i) put(static_cast<unsigned char>(name[i]));
  put(u';');
  h.count += static_cast<uint32_t>(len + 2);
}

REALstring Finish(AsciiStringHandle& h) {
  return FinishBlock(h.block, h.capacity, h.used, h.used, h.encoding);
}

REALstring Finish(UnicodeStringHandle& h) {
  return FinishBlock(h.block, h.capacity, h.count, 2 * int64_t{h.count}, EncodingUTF16);
}
