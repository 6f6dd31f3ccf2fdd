// Loading the plug-in the way the host does: dlopen the shared module, set up
// the runtime (host version, entry points withheld), call REALPluginMain with
// the runtime's resolver, and read back what it registered. Each registration
// becomes a Method: its declaration, parsed once, and a call interface
// prepared once, so that a call costs no parsing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/zqt/declaration.h"
#include "tools/zqt/ffi_call.h"

namespace zqt {

struct LoadOptions {
  std::string path;                             // empty: DefaultPluginPath()
  std::optional<double> hostVersion = 2012.0;   // nullopt: no "REALGetRBVersion"
  std::vector<std::string> withoutEntryPoints;  // answered null by the resolver
};

// The first of PluginCandidates() (install_layout.h) that exists: the
// module beside zqt in a build folder, or in the installed layout's module
// folder; the first candidate when none exists, so that the message names it.
std::string DefaultPluginPath();

struct Method {
  std::string declarationText;             // exactly as registered
  std::optional<Declaration> declaration;  // empty when it does not parse
  std::string problem;                     // why the method cannot be called, if so
  void* function = nullptr;
  std::unique_ptr<CallSignature> signature;  // null when it cannot be called

  bool Callable() const { return signature != nullptr; }
};

class Plugin {
 public:
  // Loads the plug-in and starts it. Null, with `error` set to a message
  // naming the path, when the module cannot be loaded or has no
  // REALPluginMain. Resets the runtime's controls first, so a second load in
  // one process starts from a clean registry. The module is never unloaded:
  // the runtime keeps the registered records, which point into it.
  static std::unique_ptr<Plugin> Load(const LoadOptions& options, std::string* error);
  // The methods of `registrations` (records as a plug-in registers them),
  // without loading anything: what Load does after start-up. The functions
  // and declarations must outlive the Plugin.
  static std::unique_ptr<Plugin> FromRegistrations(const std::vector<REALmethodDefinition>& registrations);

  // Every registration, in order.
  const std::vector<Method>& Methods() const { return methods_; }
  // Messages about registrations that cannot be called (a declaration that
  // does not parse, no function, a signature libffi refuses).
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // The overload of `name` that takes `argumentCount` arguments: the first in
  // registration order with exactly that many parameters, else the first whose
  // trailing defaults cover the missing ones. Null, with `error` saying why
  // (unknown method, or which counts it takes), when there is none.
  const Method* Find(std::string_view name, size_t argumentCount, std::string* error) const;
  // The callable overloads of `name`, in registration order; empty for an
  // unknown name.
  std::vector<const Method*> Overloads(std::string_view name) const;
  // What Find says of a name that no callable method has: "unknown method
  // NAME", with the nearest registered names when some are near
  // ("unknown method strzqt (did you mean StrZQT?)").
  std::string UnknownMethod(std::string_view name) const;

 private:
  Plugin() = default;

  std::vector<Method> methods_;
  std::vector<std::string> warnings_;
  // Looked up by a string_view without making a std::string of it.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::vector<size_t>, NameHash, std::equal_to<>> byName_;  // callable methods
};

}  // namespace zqt
