// The host runtime stand-in as a host program or tool uses it: the one
// process-wide runtime that the plug-in is loaded into. It hands out the entry
// points of host/entry_points.h through Resolve, owns host strings, objects,
// exceptions and string-data copies, converts text through ICU, records
// method registrations and counts everything alive; its test controls are in
// runtime_testing.h. Every function may be called from several threads at
// once. A thread that makes, uses and releases its own strings takes no lock;
// a string may also be used and released on another thread than the one that
// made it, at the cost of a lock (runtime_internal.h tells how).
#pragma once

#include "runtime/conversions.h"           // Convert, IsKnownEncoding, encoding names
#include "runtime/runtime_accounting.h"    // Live, SetStopHook
#include "runtime/runtime_entry_points.h"  // Resolve, Registrations
#include "runtime/runtime_objects.h"       // exceptions, NewInstance, StringProperty
#include "runtime/runtime_strings.h"       // NewString, Release, Bytes, Text
