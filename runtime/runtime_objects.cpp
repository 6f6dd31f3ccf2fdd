// Host objects and exceptions: the classes the runtime knows, the object and
// exception entry points, and the pending exception.
#include "runtime/runtime_objects.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "runtime/runtime_internal.h"
#include "runtime/runtime_strings.h"

namespace runtime {
namespace {

using internal::Mine;
using internal::RequireLiveObject;
using internal::S;

std::atomic_ref<int32_t> References(REALobject o) { return std::atomic_ref<int32_t>(o->references); }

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

void RequireLiveObject(REALobject o, const char* operation) {
  bool alive = false;
  {
    std::lock_guard<std::mutex> hold(S().objectsLock);
    alive = S().objects.contains(o);
  }
  if (!alive) Stop(operation, "not a live host object", o);
}

void UnlockObject(REALobject o, const char* operation) {
  if (!o) return;
  RequireLiveObject(o, operation);
  if (References(o).load(std::memory_order_relaxed) <= 0) Stop(operation, "reference count below zero", o);
  if (References(o).fetch_sub(1, std::memory_order_acq_rel) > 1) return;
  // The runtime holds the raised object's reference; a caller that releases
  // it over-releases.
  Shard* mine = Mine();
  if (mine && o == mine->pendingException) Stop(operation, "released the raised exception object", o);
  for (auto& [name, value] : o->properties) Unlock(value, operation);
  {
    std::lock_guard<std::mutex> hold(S().objectsLock);
    S().objects.erase(o);
  }
  if (mine) mine->objectsFreed.Add();
  delete o;
}

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

void UnlockObject(REALobject o) { internal::UnlockObject(o, "REALUnlockObject"); }

REALobject NewInstance(const char* className) {
  if (internal::Fails(testing::HostCall::kNewInstance, Mine())) return nullptr;
  return runtime::NewInstance(className);
}

void RaiseException(REALobject o) {
  if (!o) return;
  RequireLiveObject(o, "RuntimeRaiseException");
  internal::Journal("call RuntimeRaiseException " + std::string(o->className));
  internal::Shard* mine = Mine();
  if (!mine || o == mine->pendingException) return;
  // The runtime takes over the caller's reference; a newer exception replaces
  // the older one, whose reference the runtime then drops. Each thread has
  // its own: the one raised during its call in progress.
  REALobject previous = mine->pendingException;
  mine->pendingException = o;
  internal::UnlockObject(previous, "RuntimeRaiseException");
}

RBBoolean SetPropValueString(REALobject o, const char* property, REALstring value) {
  if (!o || !property) return 0;
  RequireLiveObject(o, "REALSetPropValueString");
  if (value) internal::RequireLiveString(value, "REALSetPropValueString");
  internal::Journal(std::string("call REALSetPropValueString ") + property);
  auto slot = o->properties.find(std::string_view(property));
  if (slot == o->properties.end()) return 0;
  // Locked before the old value goes, in case both are the same string.
  internal::Lock(value, "REALSetPropValueString");
  REALstring previous = slot->second;
  slot->second = value;
  internal::Unlock(previous, "REALSetPropValueString");
  return 1;
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

bool HasException() {
  internal::Shard* mine = Mine();
  return mine && mine->pendingException != nullptr;
}

std::optional<RaisedException> TakeException() {
  internal::Shard* mine = Mine();
  REALobject o = mine ? mine->pendingException : nullptr;
  if (!o) return std::nullopt;
  // Read now: the plug-in sets Message after raising.
  RaisedException e{std::string(o->className), std::nullopt};
  if (REALstring message = StringProperty(o, "Message")) e.message = ByteString(message);
  mine->pendingException = nullptr;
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
      {
        std::lock_guard<std::mutex> hold(S().objectsLock);
        if (!S().objects.insert(o.get())) return nullptr;
      }
      if (internal::Shard* mine = Mine()) mine->objectsMade.Add();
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
