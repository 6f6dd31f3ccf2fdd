// The versions exchanged at start-up, through entry points asked for directly.
#include "host/host_version.h"

#include "host/host_operations.h"

double rbversion_rbversion = 0.0;

void AnnouncePluginVersion(int32_t version) {
  if (!gResolver) return;
  if (auto announce = reinterpret_cast<host_abi::RegisterPluginVersionFn>(
          gResolver("RegisterPluginVersion"))) {
    announce(version);
  }
}

void ReadHostVersion() {
  rbversion_rbversion = 0.0;
  if (!gResolver) return;
  if (auto version = reinterpret_cast<host_abi::GetRBVersionFn>(gResolver("REALGetRBVersion"))) {
    rbversion_rbversion = version();
  }
}
