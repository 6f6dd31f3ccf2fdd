// A method record of a stand-in function, as a plug-in registers one, for the
// tests and fuzzers that give zqt methods of their own instead of the
// plug-in's.
#pragma once

#include "host/host_abi.h"

namespace test {

template <typename Fn>
REALmethodDefinition Record(Fn* function, const char* declaration) {
  return {reinterpret_cast<void*>(function), nullptr, declaration, 4};
}

}  // namespace test
