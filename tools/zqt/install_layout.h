// Where zqt finds its parts: the plug-in module and the method reference
// lie beside zqt in a build folder, and in the installed layout they are
// reached from zqt's own folder by the relative paths that the build
// compiled in (bin/../lib/zqt for the module, bin/../share/doc/zqt/docs for
// the reference, with the default install folders).
#pragma once

#include <string>
#include <vector>

namespace zqt {

// The folder of the running executable, '/' included at the end; "" when it
// cannot be told.
std::string ExecutableFolder();

// The paths where zqt looks for zqt_string_plugin.so, in order: beside
// itself, then the module folder of the installed layout.
std::vector<std::string> PluginCandidates();

// The paths where zqt looks for methods.md, in order: beside itself, the
// documentation folder of the installed layout, and, for the zqt of a build
// folder, docs/ of the source tree it was built from.
std::vector<std::string> MethodReferenceCandidates();

}  // namespace zqt
