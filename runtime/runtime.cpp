// The host runtime stand-in: the registry of live host strings, objects and
// string-data copies, the entry points that Resolve hands out, the pending
// exception, the journal and registrations, and the test controls. Text
// conversion itself lives in conversions.cpp.
//
// A handle that is not alive, or a reference count driven below zero, is a
// fault of the caller that a real host would turn into a crash somewhere
// later; here it stops the process at once with the operation's name.
#include "runtime/runtime.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <unordered_set>

#include "host/entry_points.h"
#include "runtime/conversions.h"

// A host object: a class, a reference count, and the class's string properties.
struct REALobjectStruct {
  int32_t references = 1;
  std::string_view className;
  std::map<std::string, REALstring, std::less<>> properties;
};

namespace runtime {
namespace {

constexpr double kDefaultHostVersion = 2012.0;
// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;

struct ClassInfo {
  std::string_view name;
  std::array<std::string_view, 1> stringProperties;
};
constexpr std::array<ClassInfo, 3> kClasses = {{
    {"RuntimeException", {"Message"}},
    {"NilObjectException", {"Message"}},
    {"OutOfMemoryException", {"Message"}},
}};

constexpr size_t kHostCallCount = 4;
constexpr size_t IndexOf(HostCall call) { return static_cast<size_t>(call); }
static_assert(IndexOf(HostCall::NewInstance) == kHostCallCount - 1);

// InjectFailure's plan for one host call.
struct Injection {
  bool armed = false;
  int succeedFirst = 0;
  int failures = 0;   // below zero: every later call
};

struct State {
  std::unordered_set<REALstring> strings;
  std::unordered_set<REALobject> objects;
  std::unordered_set<const void*> stringData;
  REALobject pendingException = nullptr;

  std::optional<double> hostVersion = kDefaultHostVersion;
  std::set<std::string, std::less<>> unavailable;
  std::array<Injection, kHostCallCount> injections{};
  std::array<int, kHostCallCount> callCounts{};

  std::vector<REALmethodDefinition> registrations;
  std::vector<std::string> journal;
};

// Never destroyed, so that strings still alive at exit stay reachable and
// nothing runs after the tests' own static destructors.
State& S() {
  static State& state = *new State;
  return state;
}

runtime::StopHook gStopHook = nullptr;

[[noreturn]] void Stop(const char* operation, const char* fault, const void* handle) {
  if (runtime::StopHook hook = gStopHook) {
    gStopHook = nullptr;  // a fault inside the hook must not loop
    hook();
  }
  std::fprintf(stderr, "zqt runtime: %s: %s (%p)\n", operation, fault, handle);
  std::fflush(stderr);
  std::abort();
}

void RequireLiveString(REALstring s, const char* operation) {
  if (!S().strings.contains(s)) Stop(operation, "not a live host string", s);
}

void RequireLiveObject(REALobject o, const char* operation) {
  if (!S().objects.contains(o)) Stop(operation, "not a live host object", o);
}

// Counts the call and tells whether it is to fail by InjectFailure's plan.
bool InjectedFailure(HostCall call) {
  State& state = S();
  ++state.callCounts[IndexOf(call)];
  Injection& plan = state.injections[IndexOf(call)];
  if (!plan.armed) return false;
  if (plan.succeedFirst > 0) {
    --plan.succeedFirst;
    return false;
  }
  if (plan.failures == 0) {
    plan.armed = false;
    return false;
  }
  if (plan.failures > 0) --plan.failures;
  return true;
}

// A new string with one reference; struct and bytes share one allocation, so
// the string is freed from its handle alone. Null when too long or out of memory.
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

std::span<const uint8_t> Span(REALstring s) {
  return {s->bytes, static_cast<size_t>(s->byteLength)};
}

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  RequireLiveString(s, operation);
  if (s->referenceCount <= 0) Stop(operation, "reference count below zero", s);
  if (--s->referenceCount > 0) return;
  S().strings.erase(s);
  std::free(s);
}

void UnlockObject(REALobject o, const char* operation) {
  if (!o) return;
  RequireLiveObject(o, operation);
  if (o->references <= 0) Stop(operation, "reference count below zero", o);
  if (--o->references > 0) return;
  // The runtime holds the raised object's reference; a caller that releases
  // it over-releases.
  if (o == S().pendingException) Stop(operation, "released the raised exception object", o);
  for (auto& [name, value] : o->properties) Unlock(value, operation);
  S().objects.erase(o);
  delete o;
}

// ---- Entry points ------------------------------------------------------------

// One function for each row of ZQT_HOST_ENTRY_POINTS, under its identifier.
namespace entry {

REALstring BuildString(const void* bytes, int32_t byteCount) {
  if (InjectedFailure(HostCall::BuildString)) return nullptr;
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  // A freshly built string is untagged until REALSetStringEncoding tags it.
  return MakeString({static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)},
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
  if (InjectedFailure(HostCall::ConvertString) || !s) return nullptr;
  try {
    auto converted = Convert(Span(s), s->encoding, encoding);
    return converted ? MakeString(*converted, encoding) : nullptr;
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

void UnlockString(REALstring s) { Unlock(s, "REALUnlockString"); }

void UnlockObject(REALobject o) { runtime::UnlockObject(o, "REALUnlockObject"); }

REALobject NewInstance(const char* className) {
  if (InjectedFailure(HostCall::NewInstance)) return nullptr;
  return runtime::NewInstance(className);
}

void RaiseException(REALobject o) {
  if (!o) return;
  RequireLiveObject(o, "RuntimeRaiseException");
  State& state = S();
  state.journal.push_back("call RuntimeRaiseException " + std::string(o->className));
  if (o == state.pendingException) return;
  // The runtime takes over the caller's reference; a newer exception replaces
  // the older one, whose reference the runtime then drops.
  REALobject previous = state.pendingException;
  state.pendingException = o;
  runtime::UnlockObject(previous, "RuntimeRaiseException");
}

RBBoolean SetPropValueString(REALobject o, const char* property, REALstring value) {
  if (!o || !property) return 0;
  RequireLiveObject(o, "REALSetPropValueString");
  if (value) RequireLiveString(value, "REALSetPropValueString");
  S().journal.push_back(std::string("call REALSetPropValueString ") + property);
  auto slot = o->properties.find(std::string_view(property));
  if (slot == o->properties.end()) return 0;
  // Locked before the old value goes, in case both are the same string.
  LockString(value);
  REALstring previous = slot->second;
  slot->second = value;
  Unlock(previous, "REALSetPropValueString");
  return 1;
}

void RegisterMethod(const REALmethodDefinition* definition) {
  if (!definition) return;
  State& state = S();
  state.registrations.push_back(*definition);
  state.journal.push_back(std::string("call PluginRegisterMethod ") +
                          (definition->declaration ? definition->declaration : "(null)"));
}

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (s) RequireLiveString(s, "PluginGetStringData");
  if (InjectedFailure(HostCall::GetStringData) || !s || !out) return 0;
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

void RegisterPluginVersion(int32_t version) {
  S().journal.push_back("call RegisterPluginVersion " + std::to_string(version));
}

double GetRBVersion() {
  S().journal.push_back("call REALGetRBVersion");
  return S().hostVersion.value_or(0.0);
}

const char* StringGetCString(REALstring s) {
  if (!s) return nullptr;
  RequireLiveString(s, "StringGetCString");
  return reinterpret_cast<const char*>(s->bytes);
}

int32_t LenB(REALstring s) {
  if (!s) return 0;
  RequireLiveString(s, "LenB");
  return s->byteLength;
}

void* LoadGlobalMethod(const char* module, const char* declaration) {
  if (module || !declaration || std::strcmp(declaration, host_abi::kLenBDeclaration) != 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<host_abi::LenBFn>(&LenB));
}

}  // namespace entry

// Every entry point's address, indexed by host_abi::EntryPoint.
const std::array<void*, host_abi::kEntryPointCount> kEntryPointAddresses = {
#define ZQT_RUNTIME_ENTRY_POINT(id, name, type) \
  reinterpret_cast<void*>(static_cast<host_abi::type>(&entry::id)),
    ZQT_HOST_ENTRY_POINTS(ZQT_RUNTIME_ENTRY_POINT)
#undef ZQT_RUNTIME_ENTRY_POINT
};

}  // namespace

void* Resolve(const char* name) {
  State& state = S();
  state.journal.push_back(std::string("resolve ") + (name ? name : ""));
  if (!name || state.unavailable.contains(std::string_view(name))) return nullptr;
  if (!state.hostVersion && std::strcmp(name, host_abi::NameOf(host_abi::EntryPoint::GetRBVersion)) == 0) {
    return nullptr;
  }
  for (size_t i = 0; i < host_abi::kEntryPointCount; ++i) {
    if (std::strcmp(host_abi::kEntryPointNames[i], name) == 0) return kEntryPointAddresses[i];
  }
  return nullptr;
}

// ---- Test controls -------------------------------------------------------------

void SetStopHook(StopHook hook) { gStopHook = hook; }

void SetHostVersion(std::optional<double> version) { S().hostVersion = version; }

void SetUnavailable(std::string_view name, bool unavailable) {
  if (unavailable) S().unavailable.emplace(name);
  else if (auto it = S().unavailable.find(name); it != S().unavailable.end()) S().unavailable.erase(it);
}

void InjectFailure(HostCall call, int after, int count) {
  S().injections[IndexOf(call)] = Injection{true, after > 0 ? after : 0, count};
}

int CallCount(HostCall call) { return S().callCounts[IndexOf(call)]; }

void ResetControls() {
  State& state = S();
  REALobject pending = state.pendingException;
  state.pendingException = nullptr;
  UnlockObject(pending, "ResetControls");
  state.hostVersion = kDefaultHostVersion;
  state.unavailable.clear();
  state.injections = {};
  state.callCounts = {};
  state.registrations.clear();
  state.journal.clear();
}

// ---- Strings -------------------------------------------------------------------

REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding) {
  return MakeString(bytes, encoding);
}

REALstring NewString(std::string_view bytes, uint32_t encoding) {
  return MakeString({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, encoding);
}

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  auto bytes = conversions::Transcode({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()},
                                      EncodingUTF8, encoding, conversions::Malformed::kFail);
  return bytes ? MakeString(*bytes, encoding) : nullptr;
}

void Release(REALstring s) { Unlock(s, "Release"); }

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
  auto utf8 = conversions::Transcode(Span(s), s->encoding, EncodingUTF8, conversions::Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

// ---- Accounting ------------------------------------------------------------------

LiveCounts Live() {
  const State& state = S();
  return {static_cast<int64_t>(state.strings.size()), static_cast<int64_t>(state.objects.size()),
          static_cast<int64_t>(state.stringData.size())};
}

bool Fingerprint::Unchanged() const {
  if (!string) return true;
  // A string freed since the snapshot was over-released: certainly changed.
  if (!S().strings.contains(string)) return false;
  return string->referenceCount == references && string->encoding == encoding &&
         Bytes(string) == bytes;
}

Fingerprint Take(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "Take");
  return {s, Bytes(s), s->encoding, s->referenceCount};
}

// ---- Registrations and journal -----------------------------------------------------

const std::vector<REALmethodDefinition>& Registrations() { return S().registrations; }

const std::vector<std::string>& Journal() { return S().journal; }

// ---- Objects and exceptions ------------------------------------------------------------

bool HasException() { return S().pendingException != nullptr; }

std::optional<RaisedException> TakeException() {
  State& state = S();
  REALobject o = state.pendingException;
  if (!o) return std::nullopt;
  // Read now: the plug-in sets Message after raising.
  RaisedException e{std::string(o->className), std::nullopt};
  if (REALstring message = StringProperty(o, "Message")) e.message = ByteString(message);
  state.pendingException = nullptr;
  UnlockObject(o, "TakeException");
  return e;
}

REALobject NewInstance(const char* className) {
  if (!className) return nullptr;
  for (const ClassInfo& c : kClasses) {
    if (c.name != className) continue;
    try {
      auto o = std::make_unique<REALobjectStruct>();
      o->className = c.name;
      for (std::string_view p : c.stringProperties) o->properties.emplace(p, nullptr);
      S().objects.insert(o.get());
      return o.release();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return nullptr;
}

REALstring StringProperty(REALobject o, std::string_view property) {
  if (!o) return nullptr;
  RequireLiveObject(o, "StringProperty");
  auto slot = o->properties.find(property);
  return slot == o->properties.end() ? nullptr : slot->second;
}

void ReleaseObject(REALobject o) { UnlockObject(o, "ReleaseObject"); }

}  // namespace runtime
