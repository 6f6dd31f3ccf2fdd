// The runtime's resolver: the address of every entry point by name, and the
// entry points of registration, versions and the framework's global methods.
#include "runtime/runtime_entry_points.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/runtime_internal.h"

namespace runtime {
namespace {

using internal::S;

// Every entry point's address, indexed by host_abi::EntryPoint.
const std::array<void*, host_abi::kEntryPointCount> kEntryPointAddresses = {
#define ZQT_RUNTIME_ENTRY_POINT_ADDRESS(id, name, type) reinterpret_cast<void*>(&entry::id),
    ZQT_HOST_ENTRY_POINTS(ZQT_RUNTIME_ENTRY_POINT_ADDRESS)
#undef ZQT_RUNTIME_ENTRY_POINT_ADDRESS
};

// The framework's LenB, handed out by "REALLoadGlobalMethod".
int32_t LenB(REALstring s) {
  // Null counts as the empty string here; it has to be answered before the check below, which
  // stops the process on null.
  if (!s) return 0;
  internal::RequireLiveString(s, "LenB");
  return s->byteLength;
}

}  // namespace

// ---- Entry points ------------------------------------------------------------

namespace entry {

// Keeps a copy of the record itself, but pointers inside it, such as the declaration, still refer
// to the caller's memory.
void RegisterMethod(const REALmethodDefinition* definition) {
  if (!definition) return;
  internal::State& state = S();
  std::lock_guard<std::mutex> hold(state.controlsLock);
  state.registrations.push_back(*definition);
  // Appended directly, since internal::Journal takes controlsLock too and that mutex cannot be
  // locked twice by one thread.
  state.journal.push_back(std::string("call PluginRegisterMethod ") +
                          (definition->declaration ? definition->declaration : "(null)"));
}

void RegisterPluginVersion(int32_t version) {
  internal::Journal("call RegisterPluginVersion " + std::to_string(version));
}

double GetRBVersion() {
  internal::State& state = S();
  std::lock_guard<std::mutex> hold(state.controlsLock);
  state.journal.push_back("call REALGetRBVersion");
  // Without a host version Resolve gives null for this entry point, so 0.0 reaches only a caller
  // that has the address from elsewhere or from an earlier lookup.
  return state.hostVersion.value_or(0.0);
}

void* LoadGlobalMethod(const char* module, const char* declaration) {
  // The declaration must match exactly, character for character, and the module must be null.
  if (module || !declaration || std::strcmp(declaration, host_abi::kLenBDeclaration) != 0) {
    return nullptr;
  }
  // The static_cast makes the compiler check LenB against the type callers will use, before the
  // reinterpret_cast drops it.
  return reinterpret_cast<void*>(static_cast<host_abi::LenBFn>(&LenB));
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

void* Resolve(const char* name) {
  internal::State& state = S();
  std::lock_guard<std::mutex> hold(state.controlsLock);
  // Journalled ahead of every test, so lookups that yield null are recorded too, a null name as an
  // empty one.
  state.journal.push_back(std::string("resolve ") + (name ? name : ""));
  if (!name || state.unavailable.contains(std::string_view(name))) return nullptr;
  const char* versionName = host_abi::NameOf(host_abi::EntryPoint::kGetRBVersion);
  if (!state.hostVersion && std::strcmp(name, versionName) == 0) return nullptr;
  // One index serves both tables, so the names must stay in the order of ZQT_HOST_ENTRY_POINTS,
  // which lays out the addresses.
  for (size_t i = 0; i < host_abi::kEntryPointCount; ++i) {
    if (std::strcmp(host_abi::kEntryPointNames[i], name) == 0) return kEntryPointAddresses[i];
  }
  return nullptr;
}

std::vector<REALmethodDefinition> Registrations() {
  std::lock_guard<std::mutex> hold(S().controlsLock);
  // The returned copy is complete before the lock is released, so a registration on another thread
  // cannot disturb it.
  return S().registrations;
}

}  // namespace runtime
