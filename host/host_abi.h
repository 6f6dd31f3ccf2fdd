// The binary interface between the host runtime and the plug-in: the layout of
// a host string (the plug-in reads bytes and byte length directly), the host's
// records for string-data copies and method definitions, the encoding codes, and
// the signature of every entry point that the resolver hands out by name.
// Both sides include this header; it is plain C++17.
#pragma once

#include <cstdint>

// A host string. Owned and reference-counted by the runtime; the plug-in only
// reads `bytes` and `byteLength` and never writes them. `bytes` holds
// `byteLength` bytes followed by one zero byte.
struct REALstringStruct {
  int32_t referenceCount;
  uint32_t encoding;
  int32_t byteLength;
  unsigned char* bytes;
};

// A host object; opaque to the plug-in.
struct REALobjectStruct;

using REALstring = REALstringStruct*;
using REALobject = REALobjectStruct*;

// A host boolean as it crosses the boundary: an unsigned 8-bit value.
using RBBoolean = uint8_t;

// A private copy of a string's text, filled by "PluginGetStringData": `data`
// holds `length` bytes followed by at least one zero byte.
struct REALstringData {
  void* data;
  int32_t length;
  uint32_t encoding;
  int32_t reserved1;
  int32_t reserved2;
};

// One global method as the plug-in registers it.
struct REALmethodDefinition {
  void* function;
  void* setter;
  const char* declaration;
  uint32_t flags;
};

// The host's text-encoding codes.
constexpr uint32_t EncodingMacRoman = 0x00000000;
constexpr uint32_t EncodingUTF16 = 0x00000100;  // host byte order
constexpr uint32_t EncodingWindowsLatin1 = 0x00000500;
constexpr uint32_t EncodingASCII = 0x00000600;
constexpr uint32_t EncodingUTF8 = 0x08000100;
constexpr uint32_t EncodingUTF32 = 0x0C000100;  // host byte order
constexpr uint32_t EncodingNone = 0x0000FFFF;   // raw bytes

// The resolver passed to REALPluginMain: entry point name to address, or null.
using REALResolver = void* (*)(const char* name);

// The function types of the entry points; host/entry_points.h pairs each with
// the name under which the resolver hands it out.
namespace host_abi {
using BuildStringFn = REALstring (*)(const void* bytes, int32_t byteCount);
using SetStringEncodingFn = void (*)(REALstring, uint32_t);
using GetStringEncodingFn = uint32_t (*)(REALstring);
using ConvertStringFn = REALstring (*)(REALstring, uint32_t);
using LockStringFn = void (*)(REALstring);
using UnlockStringFn = void (*)(REALstring);
using UnlockObjectFn = void (*)(REALobject);
using NewInstanceFn = REALobject (*)(const char* className);
using RaiseExceptionFn = void (*)(REALobject);
using SetPropValueStringFn = RBBoolean (*)(REALobject, const char* property, REALstring value);
using RegisterMethodFn = void (*)(const REALmethodDefinition*);
using GetStringDataFn = RBBoolean (*)(REALstring, uint32_t encoding, REALstringData* out);
using DisposeStringDataFn = void (*)(REALstringData*);
using RegisterPluginVersionFn = void (*)(int32_t version);
using GetRBVersionFn = double (*)();
using StringGetCStringFn = const char* (*)(REALstring);
// (module, declaration) to a global method's address; the plug-in asks for
// (null, kLenBDeclaration) and gets the host's LenB.
using LoadGlobalMethodFn = void* (*)(const char* module, const char* declaration);
using LenBFn = int32_t (*)(REALstring);
}  // namespace host_abi
