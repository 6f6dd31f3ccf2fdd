// The host operations as the plug-in sees them. Each operation resolves its
// entry point through gResolver on first use and caches it; while the cache is
// empty (also after a null answer) it asks again on the next call. Without an
// entry point an operation does nothing and returns 0, null or false. Any
// operation may be called from several threads at once (the cache is atomic);
// StoreResolver runs at start-up, before any other.
#pragma once

#include <atomic>

#include "host/host_abi.h"

// The resolver that the host passed to REALPluginMain; null before start-up.
extern std::atomic<REALResolver> gResolver;

// Stores the resolver and forgets every cached entry point, so that a new
// resolver is never answered from an old one's cache. Not to be called while
// another thread is inside a host operation.
void StoreResolver(REALResolver resolver);

REALstring originalREALBuildString(const void* bytes, int32_t byteCount);
void REALSetStringEncoding(REALstring s, uint32_t encoding);
uint32_t REALGetStringEncoding(REALstring s);
// A new string with the text of `s` in `encoding`, or null; the caller unlocks
// it or returns it to the host.
REALstring REALConvertString(REALstring s, uint32_t encoding);
void REALLockString(REALstring s);
void REALUnlockString(REALstring s);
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
