// The host runtime stand-in: the process-wide runtime that the plug-in is loaded
// into. It hands out the entry points of host_abi.h through Resolve, owns host
// strings, objects, exceptions and string-data copies, converts text through
// ICU, records method registrations, and counts everything alive so that a test
// can prove a call released what it obtained. It also carries the test
// controls: the reported host version, entry points that answer null, and
// failure injection for the host calls that may fail.
//
// One runtime per process (the resolver is a plain function pointer). Not
// thread-safe: the host calls the plug-in from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_abi.h"

namespace runtime {

// The resolver to pass to REALPluginMain: the entry point named `name`, or
// null when the runtime has none or the name was made unavailable.
void* Resolve(const char* name);

// ---- Test controls ---------------------------------------------------------

// The value that "REALGetRBVersion" returns; nullopt makes the runtime offer
// no "REALGetRBVersion" at all. Default: 2012.0.
void SetHostVersion(std::optional<double> version);
// Makes Resolve answer null for `name` (or offer it again).
void SetUnavailable(std::string_view name, bool unavailable = true);

// Host calls that may fail on purpose.
enum class HostCall { BuildString, ConvertString, GetStringData, NewInstance };
// Lets the next `after` calls of `call` succeed, then fails `count` calls
// (count < 0: every later call).
void InjectFailure(HostCall call, int after = 0, int count = 1);
// How many times `call` was made since the last ResetControls.
int CallCount(HostCall call);

// Restores every control to its default (version 2012.0, all entry points
// offered, no injected failures), forgets registrations, the journal and any
// pending exception. Live strings and objects stay alive and counted.
void ResetControls();

// Called once, just before the runtime stops the process on a fault of the
// plug-in (a dead handle, a reference count below zero), so that a tool can
// write out what it has not yet written. Null: none.
using StopHook = void (*)();
void SetStopHook(StopHook hook);

// ---- Strings for test code and tools -----------------------------------------

// A new host string holding a copy of `bytes`, tagged `encoding`, with one
// reference that the caller owns (release with Release).
REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding);
REALstring NewString(std::string_view bytes, uint32_t encoding);
// A new host string with the UTF-8 `text` encoded into `encoding` (UTF-16 and
// UTF-32 in host byte order, no byte-order mark); null when the
// text cannot be encoded exactly (a character the target cannot hold), `utf8`
// is not UTF-8, or the code is unknown. EncodingNone gets the Mac Roman bytes
// of the text, so that Text reads it back.
REALstring NewStringFromText(std::string_view utf8, uint32_t encoding);
// Drops one reference, as REALUnlockString does. Null is ignored.
//
// Every function here that takes a string stops the process (abort, with the
// operation named on stderr) when it is not a live host string.
void Release(REALstring s);

std::vector<uint8_t> Bytes(REALstring s);   // empty for null
std::string ByteString(REALstring s);       // the same, as a std::string
// The text of `s` read in its tag's encoding, as UTF-8 (EncodingNone is read
// as Mac Roman); nullopt for null or when the bytes are not valid in it.
std::optional<std::string> Text(REALstring s);

// Converts `bytes` from one encoding code to another with the runtime's rules
// (the same as "REALConvertString"); nullopt when either code is unknown.
// Malformed input becomes U+FFFD in a Unicode target and '?' in a single-byte
// one; a character that a single-byte target cannot hold becomes '?'. To
// EncodingNone, or to the source's own code, the bytes are copied unchanged.
// EncodingNone as the source is read as Mac Roman.
std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> bytes, uint32_t from,
                                            uint32_t to);
// Whether the runtime knows the encoding code.
bool IsKnownEncoding(uint32_t encoding);

// ---- Accounting ----------------------------------------------------------------

struct LiveCounts {
  int64_t strings = 0;
  int64_t objects = 0;
  int64_t stringData = 0;
  int64_t total() const { return strings + objects + stringData; }
  friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};
LiveCounts Live();

// A snapshot of a string's bytes, tag and reference count; Unchanged tells
// whether the string still matches it (the plug-in must never write an
// argument, nor leave a reference on it).
struct Fingerprint {
  REALstring string = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t encoding = 0;
  int32_t references = 0;
  bool Unchanged() const;
};
Fingerprint Take(REALstring s);

// ---- Registrations and journal ---------------------------------------------------

// Every record passed to "PluginRegisterMethod", in order (copied).
const std::vector<REALmethodDefinition>& Registrations();

// Entries, in order: "resolve NAME" for every lookup, "call RegisterPluginVersion 9",
// "call REALGetRBVersion", "call PluginRegisterMethod DECLARATION",
// "call RuntimeRaiseException CLASS", "call REALSetPropValueString PROPERTY".
const std::vector<std::string>& Journal();

// ---- Exceptions --------------------------------------------------------------------

struct RaisedException {
  std::string className;
  std::optional<std::string> message;   // its bytes; nullopt: set to nil (or never set)
};
// The exception raised during the call in progress, if any. TakeException
// hands it over and releases the object (and its properties).
bool HasException();
std::optional<RaisedException> TakeException();

// Creates an object of a class the runtime knows ("OutOfMemoryException",
// "NilObjectException", ...), as "PluginNewInstance" does; null otherwise.
REALobject NewInstance(const char* className);
// A string property of an object, or null; the object keeps its reference.
REALstring StringProperty(REALobject o, std::string_view property);
void ReleaseObject(REALobject o);

// ---- Encoding names --------------------------------------------------------------------

// "MacRoman", "UTF16", "WindowsLatin1", "ASCII", "UTF8", "UTF32", "None".
std::optional<uint32_t> EncodingFromName(std::string_view name);
std::optional<std::string_view> EncodingName(uint32_t encoding);

}  // namespace runtime
