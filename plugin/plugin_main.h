// Start-up: the plug-in's one exported function and the body it runs.
#pragma once

#include "host/host_abi.h"

// Called by the host once, at load: stores the resolver, announces plug-in
// interface version 9, reads the host version (host/host_version.h), then runs
// PluginEntry.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver);

// Seeds the random generator with the time and registers globalMethods in order.
void PluginEntry();
