// Host objects and exceptions as host programs and tests see them. The runtime
// knows three classes, "RuntimeException", "NilObjectException" and
// "OutOfMemoryException", each with the string property "Message". An object
// raised through "RuntimeRaiseException" stays pending, with the reference
// that the raiser gave up, until it is taken or a later raise replaces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_abi.h"

namespace runtime {

struct RaisedException {
  std::string className;
  std::optional<std::string> message;  // its bytes; nullopt: set to nil (or never set)
};
// The exception raised during the call in progress, if any. TakeException
// hands it over and releases the object (and its properties).
bool HasException();
std::optional<RaisedException> TakeException();

// Creates an object of a class the runtime knows, with one reference that the
// caller owns, as "PluginNewInstance" does; null for another class or null.
REALobject NewInstance(const char* className);
// A string property of an object, or null; the object keeps its reference.
REALstring StringProperty(REALobject o, std::string_view property);
// Drops one reference, as "REALUnlockObject" does. Null is ignored; an object
// that is not alive stops the process.
void ReleaseObject(REALobject o);

}  // namespace runtime
