// The two version numbers exchanged at start-up: the plug-in interface version
// that the plug-in announces, and the host's version number, which the text
// views compare with 2012.0 to choose how they read string contents. Both
// entry points are asked for by name through the stored resolver each time,
// never cached.
#pragma once

#include <cstdint>

// The host's version number; 0.0 until ReadHostVersion has run, and after it
// when the host offers no "REALGetRBVersion".
extern double rbversion_rbversion;

// Calls "RegisterPluginVersion" with `version`; does nothing when the resolver
// is unset or the host has no such entry point.
void AnnouncePluginVersion(int32_t version);

// Sets rbversion_rbversion to what "REALGetRBVersion" returns, or to 0.0 when
// the resolver is unset or the host has no such entry point.
void ReadHostVersion();
