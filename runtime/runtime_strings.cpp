// Host strings and string-data copies: the string primitives, the entry
// points that build, tag, convert, lock, unlock and copy strings, and the
// functions with which host programs make and read them.
#include "runtime/runtime_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"

namespace runtime {
namespace {

using internal::RequireLiveString;
using internal::S;
using internal::Stop;

// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;

std::span<const uint8_t> Span(REALstring s) {
  return {s->bytes, static_cast<size_t>(s->byteLength)};
}

}  // namespace

namespace internal {

// Struct and bytes share one allocation, so the string is freed from its
// handle alone.
REALstring MakeString(std::span<const uint8_t> bytes, uint32_t encoding) {
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  void* block = std::malloc(sizeof(REALstringStruct) + bytes.size() + kStringTerminator);
  if (!block) return nullptr;
  auto* s = static_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(bytes.size());
  s->bytes = static_cast<unsigned char*>(block) + sizeof(REALstringStruct);
  if (!bytes.empty()) std::memcpy(s->bytes, bytes.data(), bytes.size());
  s->bytes[bytes.size()] = 0;
  try {
    S().strings.insert(s);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return s;
}

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  RequireLiveString(s, operation);
  if (s->referenceCount <= 0) Stop(operation, "reference count below zero", s);
  if (--s->referenceCount > 0) return;
  S().strings.erase(s);
  std::free(s);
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
  try {
    auto converted = Convert(Span(s), s->encoding, encoding);
    return converted ? internal::MakeString(*converted, encoding) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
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
  try {
    // EncodingNone asks for the raw bytes, whatever the string's tag.
    std::optional<std::vector<uint8_t>> text;
    if (encoding == EncodingNone) text.emplace(Span(s).begin(), Span(s).end());
    else text = Convert(Span(s), s->encoding, encoding);
    if (!text || text->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;

    void* data = std::calloc(text->size() + kStringDataTerminator, 1);
    if (!data) return 0;
    if (!text->empty()) std::memcpy(data, text->data(), text->size());
    S().stringData.insert(data);
    *out = REALstringData{};
    out->data = data;
    out->length = static_cast<int32_t>(text->size());
    out->encoding = encoding;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void DisposeStringData(REALstringData* record) {
  if (!record || !record->data) return;
  if (S().stringData.erase(record->data) == 0) {
    Stop("PluginDisposeStringData", "not a string-data copy that the runtime handed out",
         record->data);
  }
  std::free(record->data);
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

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  auto bytes = conversions::Transcode({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()},
                                      EncodingUTF8, encoding, conversions::Malformed::kFail);
  return bytes ? internal::MakeString(*bytes, encoding) : nullptr;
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

std::optional<std::string> Text(REALstring s) {
  if (!s) return std::nullopt;
  RequireLiveString(s, "Text");
  auto utf8 =
      conversions::Transcode(Span(s), s->encoding, EncodingUTF8, conversions::Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

}  // namespace runtime
