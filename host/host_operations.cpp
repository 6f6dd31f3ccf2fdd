// The host operations: each resolves its entry point by name through
// gResolver on first use and caches it. A null answer is not cached, so the
// next call asks again. The cache is atomic, so that calls on several threads
// may fill it at once: each stores the same answer, and a load is a plain
// read on the usual processors.
#include "host/host_operations.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/entry_points.h"
#include "platform/heap.h"

std::atomic<REALResolver> gResolver{nullptr};

namespace host_operations_detail {

std::atomic<void*> gEntryPoints[host_abi::kEntryPointCount] = {};

void* ResolveEntryPoint(size_t index) {
  std::atomic<void*>& cached = gEntryPoints[index];
  void* address = cached.load(std::memory_order_acquire);
  if (!address) {
    if (REALResolver resolver = gResolver.load(std::memory_order_acquire)) {
      address = resolver(host_abi::kEntryPointNames[index]);
      if (address) cached.store(address, std::memory_order_release);
    }
  }
  return address;
}

}  // namespace host_operations_detail

namespace {

using host_abi::EntryPoint;

using host_operations_detail::Resolved;

std::atomic<host_abi::LenBFn> gLenB{nullptr};

// The host's LenB, loaded as a global method of the framework.
host_abi::LenBFn REALLoadFrameworkMethodLenB() {
  host_abi::LenBFn lenB = gLenB.load(std::memory_order_acquire);
  if (!lenB) {
    auto load = Resolved<EntryPoint::kLoadGlobalMethod>();
    if (load) lenB = reinterpret_cast<host_abi::LenBFn>(load(nullptr, host_abi::kLenBDeclaration));
    if (lenB) gLenB.store(lenB, std::memory_order_release);
  }
  return lenB;
}

// Marks a record whose copy was made here, so that it is freed here even if the
// host offers "PluginGetStringData" by the time it is disposed. Host records
// leave this word zero.
constexpr int32_t kOwnCopy = 0x5A515431;

// The copy that REALGetStringData makes itself when the host cannot: the bytes
// of `s` (converted when another code is asked for) followed by four zeros.
bool CopyStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  auto cString = Resolved<EntryPoint::kStringGetCString>();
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
    buffer = heap::AllocateZeroed(static_cast<size_t>(n) + 4);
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
  for (std::atomic<void*>& cached : host_operations_detail::gEntryPoints)
    cached.store(nullptr, std::memory_order_relaxed);
  gLenB.store(nullptr, std::memory_order_relaxed);
  gResolver.store(resolver, std::memory_order_release);
}

void REALUnlockObject(REALobject o) {
  if (auto f = Resolved<EntryPoint::kUnlockObject>()) f(o);
}

REALobject REALnewInstance(const char* className) {
  auto f = Resolved<EntryPoint::kNewInstance>();
  return f ? f(className) : nullptr;
}

void REALRaiseException(REALobject exception) {
  if (auto f = Resolved<EntryPoint::kRaiseException>()) f(exception);
}

bool REALSetPropValue(REALobject o, const char* property, REALstring value) {
  auto f = Resolved<EntryPoint::kSetPropValueString>();
  return f ? f(o, property, value) != 0 : false;
}

void REALRegisterMethod(const REALmethodDefinition* definition) {
  if (auto f = Resolved<EntryPoint::kRegisterMethod>()) f(definition);
}

bool REALGetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (!out) return false;
  if (auto f = Resolved<EntryPoint::kGetStringData>()) return f(s, encoding, out) != 0;
  return CopyStringData(s, encoding, out);
}

void REALDisposeStringData(REALstringData* data) {
  if (!data || !data->data) return;
  // A copy made here is freed here, never handed to the host; a host copy goes
  // back to the host, or is freed here when the host cannot take it.
  auto dispose = Resolved<EntryPoint::kDisposeStringData>();
  if (data->reserved2 == kOwnCopy) heap::Release(data->data);
  else if (dispose) dispose(data);
  else std::free(data->data);
  *data = REALstringData{};
}
