// The runtime's test controls, for tests and for tools that play a particular
// host: the host version it reports, entry points it withholds, host calls
// made to fail, the journal of lookups and calls, and fingerprints that tell
// whether a string was left as it was. Everything here lives in
// runtime::testing; runtime.h holds what every host program uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/entry_points.h"
#include "platform/fault_plan.h"

namespace runtime::testing {

// The value that "REALGetRBVersion" returns; nullopt makes the runtime offer
// no "REALGetRBVersion" at all. Default: 2012.0.
void SetHostVersion(std::optional<double> version);
// Makes Resolve answer null for `name` (or offer it again).
void SetUnavailable(std::string_view name, bool unavailable = true);

// Host calls that can be made to fail: a failed call gives null (or false for
// "PluginGetStringData", which leaves the record untouched).
enum class HostCall { kBuildString, kConvertString, kGetStringData, kNewInstance };
inline constexpr std::array kHostCalls = {HostCall::kBuildString, HostCall::kConvertString, HostCall::kGetStringData,
                                          HostCall::kNewInstance};
// The entry point behind a host call.
constexpr host_abi::EntryPoint EntryPointOf(HostCall call) {
  switch (call) {
    case HostCall::kBuildString: return host_abi::EntryPoint::kBuildString;
    case HostCall::kConvertString: return host_abi::EntryPoint::kConvertString;
    case HostCall::kGetStringData: return host_abi::EntryPoint::kGetStringData;
    case HostCall::kNewInstance: return host_abi::EntryPoint::kNewInstance;
  }
  return host_abi::EntryPoint::kBuildString;
}

// Arms `plan` for `call`, replacing any plan armed before.
// Example: Fail(HostCall::kConvertString, {.after = 1}) lets one conversion
// succeed and fails the second.
void Fail(HostCall call, FaultPlan plan = {});
// Calls of `call` on every thread since the last ClearFailures, failed ones
// and calls with null arguments included. Calls are counted once ClearFailures
// or Fail has been called in the process (ResetControls calls ClearFailures):
// until a test uses the controls, they cost the host calls one load. A plan
// armed by one thread fails calls on any: with calls on several threads,
// which ones is a matter of timing.
int64_t Calls(HostCall call);
// Disarms every plan and sets every count of Calls to zero.
void ClearFailures();

// Restores every control to its default (version 2012.0, all entry points
// offered, ClearFailures), forgets registrations, the journal and the calling
// thread's pending exception. Live strings and objects stay alive and
// counted.
void ResetControls();

// Entries, in order: "resolve NAME" for every lookup, "call RegisterPluginVersion 9",
// "call REALGetRBVersion", "call PluginRegisterMethod DECLARATION",
// "call RuntimeRaiseException CLASS", "call REALSetPropValueString PROPERTY".
std::vector<std::string> Journal();

// A string's bytes, tag and reference count (on every thread) at one moment; Unchanged tells
// whether the string still matches them (the plug-in must never write an
// argument, nor leave a reference on it).
struct Fingerprint {
  REALstring string = nullptr;
  std::vector<uint8_t> bytes;
  uint32_t encoding = 0;
  int32_t references = 0;
  // True for the fingerprint of null; false once the string has been freed.
  bool Unchanged() const;
};
// The fingerprint of a live string, or of null.
Fingerprint FingerprintOf(REALstring s);

// The bytes of the memory that holds a live string (from its struct on) or
// the data of a live string-data copy: a block of the slab of short ones, or
// what the C library gave it (glibc; elsewhere 0).
size_t BlockBytes(const void* block);

}  // namespace runtime::testing
