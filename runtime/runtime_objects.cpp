// Host objects and exceptions: the classes the runtime knows, the object and
// exception entry points, and the pending exception.
#include "runtime/runtime_objects.h"

#include <array>
#include <memory>
#include <new>

#include "runtime/runtime_internal.h"
#include "runtime/runtime_strings.h"

namespace runtime {
namespace {

using internal::RequireLiveObject;
using internal::S;

struct ClassInfo {
  std::string_view name;
  std::array<std::string_view, 1> stringProperties;
};
constexpr std::array<ClassInfo, 3> kClasses = {{
    {"RuntimeException", {"Message"}},
    {"NilObjectException", {"Message"}},
    {"OutOfMemoryException", {"Message"}},
}};

}  // namespace

namespace internal {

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

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

void UnlockObject(REALobject o) { internal::UnlockObject(o, "REALUnlockObject"); }

REALobject NewInstance(const char* className) {
  if (internal::Fails(testing::HostCall::NewInstance)) return nullptr;
  return runtime::NewInstance(className);
}

void RaiseException(REALobject o) {
  if (!o) return;
  RequireLiveObject(o, "RuntimeRaiseException");
  internal::State& state = S();
  state.journal.push_back("call RuntimeRaiseException " + std::string(o->className));
  if (o == state.pendingException) return;
  // The runtime takes over the caller's reference; a newer exception replaces
  // the older one, whose reference the runtime then drops.
  REALobject previous = state.pendingException;
  state.pendingException = o;
  internal::UnlockObject(previous, "RuntimeRaiseException");
}

RBBoolean SetPropValueString(REALobject o, const char* property, REALstring value) {
  if (!o || !property) return 0;
  RequireLiveObject(o, "REALSetPropValueString");
  if (value) internal::RequireLiveString(value, "REALSetPropValueString");
  S().journal.push_back(std::string("call REALSetPropValueString ") + property);
  auto slot = o->properties.find(std::string_view(property));
  if (slot == o->properties.end()) return 0;
  // Locked before the old value goes, in case both are the same string.
  LockString(value);
  REALstring previous = slot->second;
  slot->second = value;
  internal::Unlock(previous, "REALSetPropValueString");
  return 1;
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

bool HasException() { return S().pendingException != nullptr; }

std::optional<RaisedException> TakeException() {
  internal::State& state = S();
  REALobject o = state.pendingException;
  if (!o) return std::nullopt;
  // Read now: the plug-in sets Message after raising.
  RaisedException e{std::string(o->className), std::nullopt};
  if (REALstring message = StringProperty(o, "Message")) e.message = ByteString(message);
  state.pendingException = nullptr;
  internal::UnlockObject(o, "TakeException");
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
      if (!S().objects.insert(o.get())) return nullptr;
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

void ReleaseObject(REALobject o) { internal::UnlockObject(o, "ReleaseObject"); }

}  // namespace runtime
