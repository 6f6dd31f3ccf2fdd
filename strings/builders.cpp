// The builders' appends that write more than one element, and Finish. Room
// and growth follow one rule: an append needs room for what it writes plus a
// small reserve, and a growth asks for that need + 4096 bytes.
#include "strings/builders.h"

#include <algorithm>
#include <cstring>

#include "strings/result_strings.h"

namespace strings {

namespace {

// The block's first `bytes` bytes as a host string, made while it is pinned.
REALstring BuildPinned(const GrowableBlock& block, int64_t bytes, uint32_t encoding) {
  PinnedBlock pinned(block.handle());
  // `bytes` fits: it never exceeds the block's size, which is an int32_t.
  return REALBuildUnicodeString(pinned.data(), static_cast<int32_t>(bytes), encoding);
}

}  // namespace

// ---- AsciiStringHandle ---------------------------------------------------------

bool AsciiStringHandle::InitUTF8(int32_t capacity) {
  encoding_ = EncodingUTF8;
  used_ = 0;
  return block_.Create(capacity);
}

void AsciiStringHandle::AddBinary(ByteSpan bytes) {
  if (bytes.empty()) return;
  // Past the limit the exact length no longer matters (the growth is
  // refused); clamping keeps the sum exact.
  const int64_t n = std::min<uint64_t>(bytes.size(), GrowableBlock::kRequestLimit);
  const int64_t need = int64_t{used_} + n + kReserve;
  if (!block_.Reserve(need, need + kGrowthSlack)) {
    used_ = 0;
    return;
  }
  std::memcpy(block_.data() + used_, bytes.data(), bytes.size());
  used_ += static_cast<uint32_t>(bytes.size());
}

void AsciiStringHandle::AddString(const char* text) {
  if (!text) return;
  AddBinary(ByteSpan(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
}

void AsciiStringHandle::AddEach(ByteSpan bytes) {
  size_t i = 0;
  while (i < bytes.size() && block_.has_block()) {
    // A byte appended at `used` fits while capacity >= used + 5.
    const int64_t fit = int64_t{block_.capacity()} - kReserve - used_;
    if (fit <= 0) {
      Add(bytes[i++]);  // grows exactly as that one Add would
      continue;
    }
    const size_t k = std::min<uint64_t>(static_cast<uint64_t>(fit), bytes.size() - i);
    std::memcpy(block_.data() + used_, bytes.data() + i, k);
    used_ += static_cast<uint32_t>(k);
    i += k;
  }
}

REALstring AsciiStringHandle::Finish() {
  if (!block_.has_block()) return nullptr;
  REALstring result = BuildPinned(block_, used_, encoding_);
  block_.Release();
  used_ = 0;
  return result;
}

// ---- UnicodeStringHandle -------------------------------------------------------

bool UnicodeStringHandle::Init(int32_t capacity) {
  count_ = 0;
  return block_.Create(capacity);
}

void UnicodeStringHandle::Add(const char* name) {
  // A null name is a caller's fault; it appends nothing rather than crash.
  if (name) AddReference(name, std::strlen(name));
}

void UnicodeStringHandle::AddReference(const char* name, size_t len) {
  const int64_t need = 2 * (int64_t{count_} + static_cast<int64_t>(len)) + kEntityReserve;
  if (!block_.Reserve(need, need + kGrowthSlack)) {
    count_ = 0;
    return;
  }
  uint8_t* data = block_.data();
  StoreUnit(data, count_++, u'&');
  for (size_t i = 0; i < len; ++i) StoreUnit(data, count_++, static_cast<unsigned char>(name[i]));
  StoreUnit(data, count_++, u';');
}

void UnicodeStringHandle::AddEach(Span<const uint16_t> units) {
  const auto* source = reinterpret_cast<const uint8_t*>(units.data());
  size_t i = 0;
  while (i < units.size() && block_.has_block()) {
    // A unit appended at index `count` fits while capacity >= 2 × count + 10.
    const int64_t room = int64_t{block_.capacity()} - kUnitReserve;
    const int64_t fit = room < 0 ? 0 : room / 2 - count_ + 1;
    if (fit <= 0) {
      uint16_t unit;
      std::memcpy(&unit, source + 2 * i++, sizeof unit);
      Add(unit);  // grows exactly as that one Add would
      continue;
    }
    const size_t k = std::min<uint64_t>(static_cast<uint64_t>(fit), units.size() - i);
    std::memcpy(block_.data() + 2 * size_t{count_}, source + 2 * i, 2 * k);
    count_ += static_cast<uint32_t>(k);
    i += k;
  }
}

REALstring UnicodeStringHandle::Finish() {
  if (!block_.has_block()) return nullptr;
  REALstring result = BuildPinned(block_, 2 * int64_t{count_}, EncodingUTF16);
  block_.Release();
  count_ = 0;
  return result;
}

}  // namespace strings
