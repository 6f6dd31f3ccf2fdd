// The plug-in loader and the method registry behind it.
#include "tools/zqt/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tools/zqt/install_layout.h"
#include "tools/zqt/suggestions.h"

namespace zqt {
namespace {

using PluginMainFn = void (*)(REALResolver);

// Joins the argument counts of the overloads for Find's error message, a range where trailing
// defaults make arguments optional: overloads taking 1 to 3 and exactly 5 give "1 to 3 or 5", and
// three fixed ones give "0, 1 or 2". Each overload must have a declaration, which callable methods
// do.
std::string CountsTaken(const std::vector<const Method*>& overloads) {
  std::string out;
  for (size_t i = 0; i < overloads.size(); ++i) {
    const Declaration& d = *overloads[i]->declaration;
    if (i > 0) out += i + 1 == overloads.size() ? " or " : ", ";
    size_t required = d.RequiredCount();
    out += std::to_string(required);
    if (required != d.parameters.size()) out += " to " + std::to_string(d.parameters.size());
  }
  return out;
}

}  // namespace

std::string DefaultPluginPath() {
  std::vector<std::string> candidates = PluginCandidates();
  for (const std::string& path : candidates) {
    // F_OK asks only whether the path exists, so a file that cannot be loaded is still chosen and
    // dlopen then gives the reason.
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  return candidates.front();
}

std::unique_ptr<Plugin> Plugin::Load(const LoadOptions& options, std::string* error) {
  std::string path = options.path.empty() ? DefaultPluginPath() : options.path;
  // dlopen searches the library path for a bare name; a file name given on the
  // command line is meant as a file.
  std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW binds every symbol here, so an unresolved one fails the load instead of a later call.
  void* module = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror clears its message once read and may return null, so it is called once and checked.
    const char* why = dlerror();
    if (error) *error = "cannot load plug-in " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto pluginMain = reinterpret_cast<PluginMainFn>(dlsym(module, "REALPluginMain"));
  if (!pluginMain) {
    if (error) *error = "plug-in " + path + " has no REALPluginMain";
    // Closing is possible only because REALPluginMain has not run: no registered record points
    // into the module yet.
    dlclose(module);
    return nullptr;
  }

  // The order matters: the reset comes before the settings it would otherwise undo, and both come
  // before pluginMain, which receives the resolver they govern.
  runtime::testing::ResetControls();
  runtime::testing::SetHostVersion(options.hostVersion);
  for (const std::string& name : options.withoutEntryPoints) runtime::testing::SetUnavailable(name);
  pluginMain(&runtime::Resolve);

  return FromRegistrations(runtime::Registrations());
}

std::unique_ptr<Plugin> Plugin::FromRegistrations(const std::vector<REALmethodDefinition>& registrations) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->methods_.reserve(registrations.size());
  for (const REALmethodDefinition& record : registrations) {
    Method method;
    method.declarationText = record.declaration ? record.declaration : "";
    method.function = record.function;
    ParseResult parsed = ParseDeclaration(method.declarationText);
    if (!parsed.declaration) {
      method.problem = "its declaration does not parse: " + parsed.error;
    } else if (!method.function) {
      method.declaration = std::move(parsed.declaration);
      method.problem = "it was registered without a function";
    } else {
      method.declaration = std::move(parsed.declaration);
      method.signature = CallSignature::Prepare(*method.declaration, &method.problem);
    }
    // A method that cannot be called still goes into methods_, so that Methods() shows every
    // registration; only the name index leaves it out.
    if (!method.Callable()) {
      plugin->warnings_.push_back("\"" + method.declarationText + "\" cannot be called: " + method.problem);
    }
    plugin->methods_.push_back(std::move(method));
  }
  // Indexes are added in ascending order, so each name's list keeps registration order, which Find
  // and Overloads rely on.
  for (size_t i = 0; i < plugin->methods_.size(); ++i) {
    const Method& m = plugin->methods_[i];
    if (m.Callable()) plugin->byName_[m.declaration->name].push_back(i);
  }
  return plugin;
}

// An exact count returns at once, while a covering overload is only remembered until the loop
// ends. With f(a, b = 1) registered before f(a), a call with one argument therefore gets f(a).
const Method* Plugin::Find(std::string_view name, size_t argumentCount, std::string* error) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) {
    if (error) *error = UnknownMethod(name);
    return nullptr;
  }
  const Method* covering = nullptr;
  std::vector<const Method*> overloads;
  for (size_t index : it->second) {
    const Method& m = methods_[index];
    const Declaration& d = *m.declaration;
    if (d.parameters.size() == argumentCount) return &m;
    if (!covering && d.RequiredCount() <= argumentCount && argumentCount <= d.parameters.size()) {
      covering = &m;
    }
    overloads.push_back(&m);
  }
  if (covering) return covering;
  if (error) {
    *error = "no overload of " + std::string(name) + " takes " + std::to_string(argumentCount) +
             (argumentCount == 1 ? " argument" : " arguments") + " (it takes " + CountsTaken(overloads) + ")";
  }
  return nullptr;
}

// The pointers lead into methods_, so they are valid only as long as the Plugin.
std::vector<const Method*> Plugin::Overloads(std::string_view name) const {
  std::vector<const Method*> overloads;
  if (auto it = byName_.find(name); it != byName_.end()) {
    for (size_t index : it->second) overloads.push_back(&methods_[index]);
  }
  return overloads;
}

std::string Plugin::UnknownMethod(std::string_view name) const {
  std::vector<std::string_view> names;
  for (const Method& m : methods_) {
    // Only callable methods are suggested; this check also guarantees that the declaration exists
    // before its name is read.
    if (m.Callable()) names.push_back(m.declaration->name);
  }
  return "unknown method " + std::string(name) + DidYouMean(NearestNames(name, names));
}

}  // namespace zqt
