// What the runtime has handed out and not yet taken back (live host strings,
// objects and string-data copies), on every thread and on the calling one,
// and the stop on a fault of the caller: a handle that is not alive, or a
// reference count driven below zero, which a real host would turn into a
// crash somewhere later, stops the process at once with the operation named
// on stderr.
#pragma once

#include <cstdint>

namespace runtime {

struct LiveCounts {
  int64_t strings = 0;
  int64_t objects = 0;
  int64_t stringData = 0;
  int64_t total() const { return strings + objects + stringData; }
  friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};
// Everything alive, on every thread.
LiveCounts Live();
// What the calling thread made less what died or was disposed on it,
// wherever it was made: a call that leaves nothing alive leaves it as it
// was, whatever other threads do meanwhile. Only its changes mean anything.
LiveCounts ThreadBalance();

// Called once, just before the runtime stops the process on a fault of the
// caller (on the thread that met it), so that a tool can write out what it
// has not yet written. Null: none.
using StopHook = void (*)();
void SetStopHook(StopHook hook);

}  // namespace runtime
