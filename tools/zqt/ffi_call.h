// Calls into the plug-in built at run time: a libffi call interface prepared
// once from a method's declaration, then used for every call of that method.
#pragma once

#include <ffi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "tools/zqt/declaration.h"

namespace zqt {

// One argument as it is passed: only the member of the parameter's type is
// used (a REALstring, a signed 32-bit integer, an 8-bit boolean, a double).
struct ArgumentSlot {
  Type type = Type::kString;
  REALstring string = nullptr;
  int32_t integer = 0;
  RBBoolean boolean = 0;
  double real = 0;

  // The address of the member that libffi passes.
  void* Address();
};

// A method's raw result: only the member of the declared result type is set.
struct RawResult {
  REALstring string = nullptr;
  int32_t integer = 0;
  RBBoolean boolean = 0;
  double real = 0;
};

// A prepared call interface for one declaration (default C calling convention).
// Not copyable or movable: libffi keeps a pointer to the argument types.
class CallSignature {
 public:
  // Null (and `error` set) when libffi refuses the signature.
  static std::unique_ptr<CallSignature> Prepare(const Declaration& declaration, std::string* error);
  CallSignature(const CallSignature&) = delete;
  CallSignature& operator=(const CallSignature&) = delete;

  // Calls `function` with `arguments`, which must match the declaration's
  // parameters one for one, in type and number.
  RawResult Call(void* function, std::vector<ArgumentSlot>& arguments) const;

 private:
  CallSignature() = default;

  std::vector<Type> parameters_;
  std::optional<Type> result_;
  std::vector<ffi_type*> types_;
  mutable ffi_cif cif_{};
};

}  // namespace zqt
