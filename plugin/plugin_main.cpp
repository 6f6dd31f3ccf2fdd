// Start-up: the one function the host calls, once, at load.
#include "plugin/plugin_main.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "host/host_operations.h"
#include "host/host_version.h"
#include "plugin/method_table.h"

namespace {

constexpr int32_t kPluginInterfaceVersion = 9;

}  // namespace

extern "C" void REALPluginMain(REALResolver resolver) {
  StoreResolver(resolver);
  AnnouncePluginVersion(kPluginInterfaceVersion);
  ReadHostVersion();
  PluginEntry();
}

void PluginEntry() {
  // Seeding comes before registration, so no registered method can draw from the generator
  // unseeded.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // Passes the address of the table entry itself, not of a local copy; globalMethods has static
  // storage, so the pointer stays valid after this returns.
  for (size_t i = 0; i < kGlobalMethodCount; ++i) REALRegisterMethod(&globalMethods[i]);
}
