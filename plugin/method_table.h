// The host-visible methods, as registered at start-up, in registration order.
#pragma once

#include <cstddef>

#include "host/host_abi.h"

extern const REALmethodDefinition globalMethods[];
extern const size_t kGlobalMethodCount;
