// Start-up: the one function the host calls, once, at load.
#include "plugin/plugin_main.h"

#include <cstdlib>
#include <ctime>

#include "host/host_operations.h"
#include "plugin/method_table.h"

double rbversion_rbversion = 0.0;

extern "C" void REALPluginMain(REALResolver resolver) {
  StoreResolver(resolver);
  rbversion_rbversion = 0.0;
  if (resolver) {
    if (auto announce = reinterpret_cast<host_abi::RegisterPluginVersionFn>(
            resolver("RegisterPluginVersion"))) {
      announce(9);
    }
    // A host without a version number sends the views down the older road.
    if (auto version = reinterpret_cast<host_abi::GetRBVersionFn>(resolver("REALGetRBVersion"))) {
      rbversion_rbversion = version();
    }
  }
  PluginEntry();
}

void PluginEntry() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (size_t i = 0; i < kGlobalMethodCount; ++i) REALRegisterMethod(&globalMethods[i]);
}
