// The version of ICU that the runtime converts text with, for the runner's
// --version.
#pragma once

#include <string>

namespace runtime {

// ICU's version as loaded, "72.1" say.
std::string IcuVersion();

}  // namespace runtime
