// Asks the loaded ICU library, not its headers, so that the version shown is
// the one that runs.
#include "runtime/icu_version.h"

#include <unicode/uversion.h>

namespace runtime {

std::string IcuVersion() {
  UVersionInfo version;
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

}  // namespace runtime
