// The host operations as the plug-in sees them. Each operation resolves its
// entry point through gResolver on first use and caches it; while the cache is
// empty (also after a null answer) it asks again on the next call. Without an
// entry point an operation does nothing and returns 0, null or false. The
// string operations that every call makes are inline: a cached entry point
// costs a load and a test before the call into the host. Any operation may be
// called from several threads at once (the cache is atomic; a load is a plain
// one); StoreResolver runs at start-up, before any other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/entry_points.h"
#include "host/host_abi.h"

// The resolver that the host passed to REALPluginMain; null before start-up.
extern std::atomic<REALResolver> gResolver;

// Stores the resolver and forgets every cached entry point, so that a new
// resolver is never answered from an old one's cache.
void StoreResolver(REALResolver resolver);

namespace host_operations_detail {

// The cached entry points, indexed by host_abi::EntryPoint; null while not
// yet resolved (or after a null answer).
extern std::atomic<void*> gEntryPoints[host_abi::kEntryPointCount];
// Asks gResolver for entry point `index` and caches a non-null answer.
[[gnu::cold, gnu::noinline]] void* ResolveEntryPoint(size_t index);

// Entry point E, resolved on first use: a load and a test on every later
// call, inlined into the caller.
template <host_abi::EntryPoint E>
inline host_abi::EntryPointFn<E> Resolved() {
  void* cached = gEntryPoints[host_abi::IndexOf(E)].load(std::memory_order_acquire);
  if (__builtin_expect(cached == nullptr, 0)) cached = ResolveEntryPoint(host_abi::IndexOf(E));
  return reinterpret_cast<host_abi::EntryPointFn<E>>(cached);
}

}  // namespace host_operations_detail

inline REALstring originalREALBuildString(const void* bytes, int32_t byteCount) {
  auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kBuildString>();
  return f ? f(bytes, byteCount) : nullptr;
}
inline void REALSetStringEncoding(REALstring s, uint32_t encoding) {
  if (auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kSetStringEncoding>()) f(s, encoding);
}
inline uint32_t REALGetStringEncoding(REALstring s) {
  auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kGetStringEncoding>();
  return f ? f(s) : 0;
}
// A new string with the text of `s` in `encoding`, or null; the caller unlocks
// it or returns it to the host.
inline REALstring REALConvertString(REALstring s, uint32_t encoding) {
  auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kConvertString>();
  return f ? f(s, encoding) : nullptr;
}
inline void REALLockString(REALstring s) {
  if (auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kLockString>()) f(s);
}
inline void REALUnlockString(REALstring s) {
  if (auto f = host_operations_detail::Resolved<host_abi::EntryPoint::kUnlockString>()) f(s);
}
void REALUnlockObject(REALobject o);
REALobject REALnewInstance(const char* className);
void REALRaiseException(REALobject exception);
bool REALSetPropValue(REALobject o, const char* property, REALstring value);
void REALRegisterMethod(const REALmethodDefinition* definition);

// Fills `out` with a private copy of the text of `s` in `encoding`
// (EncodingNone: the raw bytes), followed by a zero byte; true on success.
// Without "PluginGetStringData" the copy is made here from "StringGetCString"
// and the host's LenB, and is freed by REALDisposeStringData.
bool REALGetStringData(REALstring s, uint32_t encoding, REALstringData* out);
// Frees a copy made by REALGetStringData and clears the record.
void REALDisposeStringData(REALstringData* data);

// Direct reads of an argument's bytes and byte length; null reads as empty.
inline const unsigned char* StringBytes(REALstring s) { return s ? s->bytes : nullptr; }
inline int32_t StringLength(REALstring s) { return s ? s->byteLength : 0; }
