// Call interfaces through libffi. Types map as the host passes them: string to
// a pointer, integer to sint32, boolean to uint8, double to double.
#include "tools/zqt/ffi_call.h"

#include <array>
#include <cassert>

namespace zqt {
namespace {

ffi_type* FfiType(Type type) {
  switch (type) {
    case Type::kString: return &ffi_type_pointer;
    case Type::kInteger: return &ffi_type_sint32;
    case Type::kBoolean: return &ffi_type_uint8;
    case Type::kDouble: return &ffi_type_double;
  }
  return &ffi_type_void;
}

// More than any declaration of the table; the array of argument addresses
// stays on the stack.
constexpr size_t kMaxParameters = 32;

}  // namespace

void* ArgumentSlot::Address() {
  switch (type) {
    case Type::kString: return &string;
    case Type::kInteger: return &integer;
    case Type::kBoolean: return &boolean;
    case Type::kDouble: return &real;
  }
  return nullptr;
}

std::unique_ptr<CallSignature> CallSignature::Prepare(const Declaration& declaration, std::string* error) {
  if (declaration.parameters.size() > kMaxParameters) {
    if (error) *error = "more than " + std::to_string(kMaxParameters) + " parameters";
    return nullptr;
  }
  std::unique_ptr<CallSignature> signature(new CallSignature());
  for (const Parameter& p : declaration.parameters) {
    signature->parameters_.push_back(p.type);
    signature->types_.push_back(FfiType(p.type));
  }
  signature->result_ = declaration.result;
  ffi_type* resultType = declaration.result ? FfiType(*declaration.result) : &ffi_type_void;
  ffi_status status = ffi_prep_cif(&signature->cif_, FFI_DEFAULT_ABI, static_cast<unsigned>(signature->types_.size()),
                                   resultType, signature->types_.empty() ? nullptr : signature->types_.data());
  if (status != FFI_OK) {
    if (error) *error = "libffi cannot prepare the call (status " + std::to_string(status) + ")";
    return nullptr;
  }
  return signature;
}

RawResult CallSignature::Call(void* function, std::vector<ArgumentSlot>& arguments) const {
  assert(arguments.size() == parameters_.size());
  std::array<void*, kMaxParameters> addresses{};
  for (size_t i = 0; i < arguments.size(); ++i) {
    assert(arguments[i].type == parameters_[i]);
    addresses[i] = arguments[i].Address();
  }
  // libffi widens integral results narrower than a register to ffi_arg.
  union {
    ffi_arg integral;
    double real;
    void* pointer;
  } storage{};
  ffi_call(&cif_, FFI_FN(function), &storage, addresses.data());

  RawResult result;
  if (result_) {
    switch (*result_) {
      case Type::kString: result.string = static_cast<REALstring>(storage.pointer); break;
      case Type::kInteger: result.integer = static_cast<int32_t>(storage.integral); break;
      case Type::kBoolean: result.boolean = static_cast<RBBoolean>(storage.integral); break;
      case Type::kDouble: result.real = storage.real; break;
    }
  }
  return result;
}

}  // namespace zqt
