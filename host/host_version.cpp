// The versions exchanged at start-up, through entry points asked for directly.
#include "host/host_version.h"

#include "host/entry_points.h"
#include "host/host_operations.h"

double rbversion_rbversion = 0.0;

void AnnouncePluginVersion(int32_t version) {
  using host_abi::EntryPoint;
  if (auto announce = host_abi::Lookup<EntryPoint::kRegisterPluginVersion>(gResolver.load())) announce(version);
}

void ReadHostVersion() {
  using host_abi::EntryPoint;
  auto version = host_abi::Lookup<EntryPoint::kGetRBVersion>(gResolver.load());
  rbversion_rbversion = version ? version() : 0.0;
}
