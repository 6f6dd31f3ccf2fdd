// The runtime's resolver and what the plug-in registers through it. Resolve
// hands out every entry point of host/entry_points.h; the registrations are
// the method records that the plug-in passed to "PluginRegisterMethod".
#pragma once

#include <vector>

#include "host/host_abi.h"

namespace runtime {

// The resolver to pass to REALPluginMain: the entry point named `name`, or
// null when the runtime has none, the name was made unavailable, or it is
// "REALGetRBVersion" and the runtime offers no host version
// (runtime_testing.h). Every lookup is journalled.
// Example: Resolve("REALBuildString") is the runtime's string builder;
// Resolve("realbuildstring") is null.
void* Resolve(const char* name);

// Every record passed to "PluginRegisterMethod", in order (copied).
std::vector<REALmethodDefinition> Registrations();

}  // namespace runtime
