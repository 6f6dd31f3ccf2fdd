// The host runtime stand-in as a host program or tool uses it: the one
// process-wide runtime that the plug-in is loaded into. It hands out the entry
// points of host/entry_points.h through Resolve, owns host strings, objects,
// exceptions and string-data copies, converts text through ICU, records
// method registrations and counts everything alive; its test controls are in
// runtime_testing.h. Not thread-safe: the host calls from one thread.
#pragma once

#include "runtime/conversions.h"           // Convert, IsKnownEncoding, encoding names
#include "runtime/runtime_accounting.h"    // Live, SetStopHook
#include "runtime/runtime_entry_points.h"  // Resolve, Registrations
#include "runtime/runtime_objects.h"       // exceptions, NewInstance, StringProperty
#include "runtime/runtime_strings.h"       // NewString, Release, Bytes, Text
