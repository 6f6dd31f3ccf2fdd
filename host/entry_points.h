// The host's entry points, one row each: an identifier, the name under which
// the resolver hands the entry point out, and its function type from
// host_abi.h. The plug-in's host operations, the runtime's resolver and the
// tests all take names and types from this one list. Plain C++17.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "host/host_abi.h"

// X(Id, "name", Type) for every entry point; Type names a host_abi:: alias.
#define ZQT_HOST_ENTRY_POINTS(X)                                             \
  X(BuildString, "REALBuildString", BuildStringFn)                           \
  X(SetStringEncoding, "REALSetStringEncoding", SetStringEncodingFn)         \
  X(GetStringEncoding, "REALGetStringEncoding", GetStringEncodingFn)         \
  X(ConvertString, "REALConvertString", ConvertStringFn)                     \
  X(LockString, "REALLockString", LockStringFn)                              \
  X(UnlockString, "REALUnlockString", UnlockStringFn)                        \
  X(UnlockObject, "REALUnlockObject", UnlockObjectFn)                        \
  X(NewInstance, "PluginNewInstance", NewInstanceFn)                         \
  X(RaiseException, "RuntimeRaiseException", RaiseExceptionFn)               \
  X(SetPropValueString, "REALSetPropValueString", SetPropValueStringFn)      \
  X(RegisterMethod, "PluginRegisterMethod", RegisterMethodFn)                \
  X(GetStringData, "PluginGetStringData", GetStringDataFn)                   \
  X(DisposeStringData, "PluginDisposeStringData", DisposeStringDataFn)       \
  X(RegisterPluginVersion, "RegisterPluginVersion", RegisterPluginVersionFn) \
  X(GetRBVersion, "REALGetRBVersion", GetRBVersionFn)                        \
  X(StringGetCString, "StringGetCString", StringGetCStringFn)                \
  X(LoadGlobalMethod, "REALLoadGlobalMethod", LoadGlobalMethodFn)

namespace host_abi {

enum class EntryPoint : size_t {
#define ZQT_ENTRY_POINT_ID(id, name, type) k##id,
  ZQT_HOST_ENTRY_POINTS(ZQT_ENTRY_POINT_ID)
#undef ZQT_ENTRY_POINT_ID
};

// Every entry point's name, indexed by EntryPoint.
inline constexpr std::array kEntryPointNames = {
#define ZQT_ENTRY_POINT_NAME(id, name, type) name,
    ZQT_HOST_ENTRY_POINTS(ZQT_ENTRY_POINT_NAME)
#undef ZQT_ENTRY_POINT_NAME
};
inline constexpr size_t kEntryPointCount = kEntryPointNames.size();

constexpr size_t IndexOf(EntryPoint e) { return static_cast<size_t>(e); }
// Example: NameOf(EntryPoint::kGetStringData) is "PluginGetStringData".
constexpr const char* NameOf(EntryPoint e) { return kEntryPointNames[IndexOf(e)]; }

// EntryPointFn<E>: the function type of entry point E.
template <EntryPoint E>
struct EntryPointType;
#define ZQT_ENTRY_POINT_TYPE(id, name, type) \
  template <>                                \
  struct EntryPointType<EntryPoint::k##id> { \
    using Fn = type;                         \
  };
ZQT_HOST_ENTRY_POINTS(ZQT_ENTRY_POINT_TYPE)
#undef ZQT_ENTRY_POINT_TYPE
template <EntryPoint E>
using EntryPointFn = typename EntryPointType<E>::Fn;

// Entry point E as `resolver` answers for its name; null for a null resolver
// or a null answer.
template <EntryPoint E>
EntryPointFn<E> Lookup(REALResolver resolver) {
  return resolver ? reinterpret_cast<EntryPointFn<E>>(resolver(NameOf(E))) : nullptr;
}

// The declaration for which "REALLoadGlobalMethod" gives the host's LenB
// (LenBFn), asked for with a null module.
inline constexpr const char* kLenBDeclaration = "LenB( s as string ) as integer";

namespace entry_points_detail {
constexpr bool NamesAreDistinct() {
  for (size_t i = 0; i < kEntryPointCount; ++i) {
    for (size_t j = i + 1; j < kEntryPointCount; ++j) {
      if (std::string_view(kEntryPointNames[i]) == kEntryPointNames[j]) return false;
    }
  }
  return true;
}
}  // namespace entry_points_detail
static_assert(entry_points_detail::NamesAreDistinct());

}  // namespace host_abi
