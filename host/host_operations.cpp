// The host operations: each resolves its entry point by name through
// gResolver on first use and caches it. A null answer is not cached, so the
// next call asks again.
#include "host/host_operations.h"

#include <array>
#include <cstdlib>
#include <cstring>

REALResolver gResolver = nullptr;

namespace {

enum EntryPoint {
  kBuildString,
  kSetStringEncoding,
  kGetStringEncoding,
  kConvertString,
  kLockString,
  kUnlockString,
  kUnlockObject,
  kNewInstance,
  kRaiseException,
  kSetPropValueString,
  kRegisterMethod,
  kGetStringData,
  kDisposeStringData,
  kStringGetCString,
  kLoadGlobalMethod,
  kEntryPointCount,
};

constexpr std::array<const char*, kEntryPointCount> kEntryPointNames = {
    "REALBuildString",      "REALSetStringEncoding", "REALGetStringEncoding",
    "REALConvertString",    "REALLockString",        "REALUnlockString",
    "REALUnlockObject",     "PluginNewInstance",     "RuntimeRaiseException",
    "REALSetPropValueString", "PluginRegisterMethod", "PluginGetStringData",
    "PluginDisposeStringData", "StringGetCString",   "REALLoadGlobalMethod",
};

std::array<void*, kEntryPointCount> gEntryPoints{};
host_abi::LenBFn gLenB = nullptr;

template <typename Fn>
Fn Resolved(EntryPoint which) {
  void*& cached = gEntryPoints[which];
  if (!cached && gResolver) cached = gResolver(kEntryPointNames[which]);
  return reinterpret_cast<Fn>(cached);
}

// The host's LenB, loaded as a global method of the framework.
host_abi::LenBFn REALLoadFrameworkMethodLenB() {
  if (!gLenB) {
    auto load = Resolved<host_abi::LoadGlobalMethodFn>(kLoadGlobalMethod);
    if (load) gLenB = reinterpret_cast<host_abi::LenBFn>(load(nullptr, "LenB( s as string ) as integer"));
  }
  return gLenB;
}

// Marks a record whose copy was made here, so that it is freed here even if the
// host offers "PluginGetStringData" by the time it is disposed. Host records
// leave this word zero.
constexpr int32_t kOwnCopy = 0x5A515431;

// The copy that REALGetStringData makes itself when the host cannot: the bytes
// of `s` (converted when another code is asked for) followed by four zeros.
bool CopyStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  auto cString = Resolved<host_abi::StringGetCStringFn>(kStringGetCString);
  host_abi::LenBFn lenB = REALLoadFrameworkMethodLenB();
  if (!cString || !lenB || !s) return false;

  REALstring converted = nullptr;
  REALstring source = s;
  if (encoding != EncodingNone && encoding != REALGetStringEncoding(s)) {
    converted = REALConvertString(s, encoding);
    if (!converted) return false;
    source = converted;
  }
  const int32_t n = lenB(source);
  const char* bytes = cString(source);
  void* buffer = nullptr;
  if (n >= 0 && (bytes || n == 0)) {
    buffer = std::calloc(static_cast<size_t>(n) + 4, 1);
    if (buffer && n > 0) std::memcpy(buffer, bytes, static_cast<size_t>(n));
  }
  // The converted source is released on every path, also when memory is short.
  if (converted) REALUnlockString(converted);
  if (!buffer) return false;

  *out = REALstringData{};
  out->data = buffer;
  out->length = n;
  out->encoding = encoding;
  out->reserved2 = kOwnCopy;
  return true;
}

}  // namespace

void StoreResolver(REALResolver resolver) {
  gResolver = resolver;
  gEntryPoints.fill(nullptr);
  gLenB = nullptr;
}

REALstring originalREALBuildString(const void* bytes, int32_t byteCount) {
  auto f = Resolved<host_abi::BuildStringFn>(kBuildString);
  return f ? f(bytes, byteCount) : nullptr;
}

void REALSetStringEncoding(REALstring s, uint32_t encoding) {
  if (auto f = Resolved<host_abi::SetStringEncodingFn>(kSetStringEncoding)) f(s, encoding);
}

uint32_t REALGetStringEncoding(REALstring s) {
  auto f = Resolved<host_abi::GetStringEncodingFn>(kGetStringEncoding);
  return f ? f(s) : 0;
}

REALstring REALConvertString(REALstring s, uint32_t encoding) {
  auto f = Resolved<host_abi::ConvertStringFn>(kConvertString);
  return f ? f(s, encoding) : nullptr;
}

void REALLockString(REALstring s) {
  if (auto f = Resolved<host_abi::LockStringFn>(kLockString)) f(s);
}

void REALUnlockString(REALstring s) {
  if (auto f = Resolved<host_abi::UnlockStringFn>(kUnlockString)) f(s);
}

void REALUnlockObject(REALobject o) {
  if (auto f = Resolved<host_abi::UnlockObjectFn>(kUnlockObject)) f(o);
}

REALobject REALnewInstance(const char* className) {
  auto f = Resolved<host_abi::NewInstanceFn>(kNewInstance);
  return f ? f(className) : nullptr;
}

void REALRaiseException(REALobject exception) {
  if (auto f = Resolved<host_abi::RaiseExceptionFn>(kRaiseException)) f(exception);
}

bool REALSetPropValue(REALobject o, const char* property, REALstring value) {
  auto f = Resolved<host_abi::SetPropValueStringFn>(kSetPropValueString);
  return f ? f(o, property, value) != 0 : false;
}

void REALRegisterMethod(const REALmethodDefinition* definition) {
  if (auto f = Resolved<host_abi::RegisterMethodFn>(kRegisterMethod)) f(definition);
}

bool REALGetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (!out) return false;
  if (auto f = Resolved<host_abi::GetStringDataFn>(kGetStringData)) return f(s, encoding, out) != 0;
  return CopyStringData(s, encoding, out);
}

void REALDisposeStringData(REALstringData* data) {
  if (!data || !data->data) return;
  // A copy made here is freed here, never handed to the host; a host copy goes
  // back to the host, or is freed here when the host cannot take it.
  auto dispose = Resolved<host_abi::DisposeStringDataFn>(kDisposeStringData);
  if (data->reserved2 != kOwnCopy && dispose) dispose(data);
  else std::free(data->data);
  *data = REALstringData{};
}
