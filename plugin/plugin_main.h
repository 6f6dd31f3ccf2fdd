// Start-up: the plug-in's one exported function and the state it sets.
#pragma once

#include "host/host_abi.h"

// The host's version number; 0.0 until start-up reads it, and when the host
// offers no "REALGetRBVersion".
extern double rbversion_rbversion;

// Called by the host once, at load: stores the resolver, announces plug-in
// version 9, reads the host version, then runs PluginEntry.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver);

// Seeds the random generator with the time and registers globalMethods in order.
void PluginEntry();
