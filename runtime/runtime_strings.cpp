// Host strings and string-data copies: the string primitives, the entry
// points that build, tag, convert, lock, unlock and copy strings, and the
// functions with which host programs make and read them.
#include "runtime/runtime_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"

namespace runtime {
namespace {

using conversions::Malformed;
using internal::RequireLiveString;
using internal::S;
using internal::Stop;

// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;
// A string's struct comes first in its allocation, its bytes right after.
constexpr size_t kStringHeader = sizeof(REALstringStruct);
// The longest text that a string or a string-data copy can hold.
constexpr uint64_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

std::span<const uint8_t> Span(REALstring s) {
  return {s->bytes, static_cast<size_t>(s->byteLength)};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsSmallBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepsSmallBlocks = false;
#else
constexpr bool kKeepsSmallBlocks = true;
#endif
#else
constexpr bool kKeepsSmallBlocks = true;
#endif

// A string or string-data copy of at most kSmallBlock bytes in all (struct
// and zero bytes included) takes a block of exactly that many, and a block
// given back is kept, up to kKeptSmallBlocks of them, for the next one: a
// method call makes and releases a few, and one from the list costs a
// fraction of the C library's allocation. Larger ones are the C library's,
// of the size asked. The size that a block is given back with decides
// whether it is kept, and a wrong one is harmless either way: every block
// that AllocateBlock hands out for kSmallBlock bytes or fewer has at least
// that many, and so has every larger one. The sanitizer build keeps none and
// asks for exact sizes, so that an overrun or a use after release is caught.
constexpr size_t kSmallBlock = 128;
constexpr size_t kKeptSmallBlocks = 256;

void* AllocateBlock(size_t bytes) {
  if (!kKeepsSmallBlocks || bytes > kSmallBlock) return std::malloc(bytes);
  internal::State& state = S();
  void* block = state.keptBlocks;
  if (!block) return std::malloc(kSmallBlock);
  std::memcpy(&state.keptBlocks, block, sizeof(void*));
  --state.keptBlockCount;
  return block;
}

void ReleaseBlock(void* block, size_t bytes) {
  if (!block) return;
  internal::State& state = S();
  if (kKeepsSmallBlocks && bytes <= kSmallBlock && state.keptBlockCount < kKeptSmallBlocks) {
    std::memcpy(block, &state.keptBlocks, sizeof(void*));
    state.keptBlocks = block;
    ++state.keptBlockCount;
    return;
  }
  std::free(block);
}

// Only blocks that are not small are cut in place: a small one must keep the
// full size of the blocks it may be kept among.
void* ShrinkBlock(void* block, size_t from, size_t to) {
  if (from <= kSmallBlock || to <= kSmallBlock) return nullptr;
  return std::realloc(block, to);
}

constexpr conversions::BlockMemory kTextMemory = {&AllocateBlock, &ReleaseBlock, &ShrinkBlock};

// The size in all of the block of a string with `length` bytes, as it is
// given back.
size_t StringBlockSize(size_t length) { return kStringHeader + length + kStringTerminator; }

// The string whose struct heads `block` (kStringHeader bytes, then `length`
// bytes and the terminator), counted alive; null, with the block given back,
// when the registry cannot grow.
REALstring AdoptString(uint8_t* block, size_t length, uint32_t encoding) {
  auto* s = reinterpret_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(length);
  s->bytes = block + kStringHeader;
  if (!S().strings.insert(s)) {
    ReleaseBlock(block, StringBlockSize(length));
    return nullptr;
  }
  return s;
}

// A borrowed string's block: the struct, then what gives its bytes back.
// Its bytes stand elsewhere, which is how Unlock tells it from an own one.
struct Borrow {
  void (*release)(void* context);
  void* context;
};
constexpr size_t kBorrowedBlock = kStringHeader + sizeof(Borrow);

bool IsBorrowed(REALstring s) {
  return s->bytes != reinterpret_cast<uint8_t*>(s) + kStringHeader;
}

REALstring ConvertToString(std::span<const uint8_t> text, uint32_t from, uint32_t to,
                           Malformed mode) {
  conversions::NewBlock b = conversions::TranscodeIntoNewBlock(
      text, from, to, mode, kStringHeader, kStringTerminator, kMaxTextBytes, kTextMemory);
  if (!b.block) return nullptr;
  b.block[kStringHeader + b.length] = 0;
  return AdoptString(b.block, b.length, to);
}

// Copies a string's bytes; texts of up to 32 bytes (most results of a
// call) by two overlapping fixed-size copies, without the call into the C
// library's memcpy.
inline void CopyText(uint8_t* to, std::span<const uint8_t> text) {
  const size_t n = text.size();
  const uint8_t* from = text.data();
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

}  // namespace

namespace internal {

// Struct and bytes share one allocation, so the string is freed from its
// handle alone.
REALstring MakeString(std::span<const uint8_t> bytes, uint32_t encoding) {
  if (bytes.size() > kMaxTextBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocateBlock(StringBlockSize(bytes.size())));
  if (!block) return nullptr;
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  return AdoptString(block, bytes.size(), encoding);
}

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  RequireLiveString(s, operation);
  if (s->referenceCount <= 0) Stop(operation, "reference count below zero", s);
  if (--s->referenceCount > 0) return;
  S().strings.erase(s);
  if (IsBorrowed(s)) {
    Borrow borrow;
    std::memcpy(&borrow, reinterpret_cast<uint8_t*>(s) + kStringHeader, sizeof borrow);
    std::free(s);
    if (borrow.release) borrow.release(borrow.context);
    return;
  }
  ReleaseBlock(s, StringBlockSize(static_cast<size_t>(s->byteLength)));
}

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

REALstring BuildString(const void* bytes, int32_t byteCount) {
  if (internal::Fails(testing::HostCall::BuildString)) return nullptr;
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  // A freshly built string is untagged until REALSetStringEncoding tags it.
  return internal::MakeString({static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)},
                              EncodingNone);
}

void SetStringEncoding(REALstring s, uint32_t encoding) {
  if (!s) return;
  RequireLiveString(s, "REALSetStringEncoding");
  s->encoding = encoding;
}

uint32_t GetStringEncoding(REALstring s) {
  if (!s) return 0;
  RequireLiveString(s, "REALGetStringEncoding");
  return s->encoding;
}

REALstring ConvertString(REALstring s, uint32_t encoding) {
  if (s) RequireLiveString(s, "REALConvertString");
  if (internal::Fails(testing::HostCall::ConvertString) || !s) return nullptr;
  return ConvertToString(Span(s), s->encoding, encoding, Malformed::kReplace);
}

void LockString(REALstring s) {
  if (!s) return;
  RequireLiveString(s, "REALLockString");
  if (s->referenceCount <= 0) Stop("REALLockString", "reference count below zero", s);
  if (s->referenceCount == std::numeric_limits<int32_t>::max()) {
    Stop("REALLockString", "reference count overflows", s);
  }
  ++s->referenceCount;
}

void UnlockString(REALstring s) { internal::Unlock(s, "REALUnlockString"); }

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (s) RequireLiveString(s, "PluginGetStringData");
  if (internal::Fails(testing::HostCall::GetStringData) || !s || !out) return 0;
  // EncodingNone asks for the raw bytes, whatever the string's tag.
  const uint32_t from = encoding == EncodingNone ? EncodingNone : s->encoding;
  conversions::NewBlock b = conversions::TranscodeIntoNewBlock(
      Span(s), from, encoding, Malformed::kReplace, 0, kStringDataTerminator, kMaxTextBytes,
      kTextMemory);
  if (!b.block) return 0;
  std::memset(b.block + b.length, 0, kStringDataTerminator);
  if (!S().stringData.insert(b.block)) {
    ReleaseBlock(b.block, b.size);
    return 0;
  }
  *out = REALstringData{};
  out->data = b.block;
  out->length = static_cast<int32_t>(b.length);
  out->encoding = encoding;
  return 1;
}

void DisposeStringData(REALstringData* record) {
  if (!record || !record->data) return;
  if (!S().stringData.erase(record->data)) {
    Stop("PluginDisposeStringData", "not a string-data copy that the runtime handed out",
         record->data);
  }
  // The length is the record's, which the caller holds; a wrong one only
  // decides whether the block is kept (see ReleaseBlock).
  ReleaseBlock(record->data, static_cast<size_t>(record->length) + kStringDataTerminator);
  *record = REALstringData{};
}

const char* StringGetCString(REALstring s) {
  if (!s) return nullptr;
  RequireLiveString(s, "StringGetCString");
  return reinterpret_cast<const char*>(s->bytes);
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding) {
  return internal::MakeString(bytes, encoding);
}

REALstring NewString(std::string_view bytes, uint32_t encoding) {
  return internal::MakeString({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                              encoding);
}

REALstring NewBorrowedString(std::span<const uint8_t> bytes, uint32_t encoding,
                             void (*release)(void* context), void* context) {
  auto* block = bytes.size() <= kMaxTextBytes ? static_cast<uint8_t*>(std::malloc(kBorrowedBlock))
                                              : nullptr;
  if (!block) {
    if (release) release(context);
    return nullptr;
  }
  const Borrow borrow{release, context};
  std::memcpy(block + kStringHeader, &borrow, sizeof borrow);
  auto* s = reinterpret_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(bytes.size());
  // The runtime never writes a string's bytes; the plug-in must not either.
  s->bytes = const_cast<uint8_t*>(bytes.data());
  if (!S().strings.insert(s)) {
    std::free(block);
    if (release) release(context);
    return nullptr;
  }
  return s;
}

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  return ConvertToString({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()},
                         EncodingUTF8, encoding, Malformed::kFail);
}

void Release(REALstring s) { internal::Unlock(s, "Release"); }

std::vector<uint8_t> Bytes(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "Bytes");
  return {s->bytes, s->bytes + s->byteLength};
}

std::string ByteString(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "ByteString");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

std::string_view BytesView(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "BytesView");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

bool IsLiveString(REALstring s) { return s && S().strings.contains(s); }

std::optional<std::string> Text(REALstring s) {
  if (!s) return std::nullopt;
  RequireLiveString(s, "Text");
  auto utf8 = conversions::Transcode(Span(s), s->encoding, EncodingUTF8, Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

}  // namespace runtime
