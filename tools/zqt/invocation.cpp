// The accounting around one call.
#include "tools/zqt/invocation.h"

#include <cassert>

#include "platform/memory_blocks.h"
#include "runtime/runtime_testing.h"

namespace zqt {
namespace {

int64_t LiveTotal() { return runtime::Live().total() + memory_blocks::LiveBlocks(); }

}  // namespace

Arguments::~Arguments() {
  for (ArgumentSlot& slot : slots_) {
    if (slot.type == Type::String) runtime::Release(slot.string);
  }
}

void Arguments::AddString(REALstring s) {
  slots_.push_back({.type = Type::String, .string = s});
}

void Arguments::AddInteger(int32_t value) {
  slots_.push_back({.type = Type::Integer, .integer = value});
}

void Arguments::AddBoolean(bool value) {
  slots_.push_back({.type = Type::Boolean, .boolean = value});
}

void Arguments::AddDouble(double value) {
  slots_.push_back({.type = Type::Double, .real = value});
}

void Arguments::AddDefault(const Parameter& p) {
  assert(p.defaultValue);
  switch (p.type) {
    case Type::String:
      AddString(runtime::NewString(std::get<std::string>(*p.defaultValue), EncodingUTF8));
      break;
    case Type::Integer: AddInteger(std::get<int32_t>(*p.defaultValue)); break;
    case Type::Boolean: AddBoolean(std::get<bool>(*p.defaultValue)); break;
    case Type::Double: AddDouble(std::get<double>(*p.defaultValue)); break;
  }
}

Outcome Invoke(const Method& method, Arguments& arguments) {
  assert(method.Callable());
  runtime::TakeException();

  std::vector<runtime::testing::Fingerprint> fingerprints;
  for (const ArgumentSlot& slot : arguments.slots()) {
    if (slot.type == Type::String && slot.string) {
      fingerprints.push_back(runtime::testing::FingerprintOf(slot.string));
    }
  }

  int64_t before = LiveTotal();
  RawResult raw = method.signature->Call(method.function, arguments.slots());

  Outcome outcome;
  if (method.declaration->result) {
    switch (*method.declaration->result) {
      case Type::String: {
        StringResult s;
        if (raw.string) {
          s.nil = false;
          s.bytes = runtime::ByteString(raw.string);
          s.encoding = raw.string->encoding;
          s.text = runtime::Text(raw.string);
          runtime::Release(raw.string);
        }
        outcome.result = std::move(s);
        break;
      }
      case Type::Integer: outcome.result = raw.integer; break;
      case Type::Boolean: outcome.result = raw.boolean != 0; break;
      case Type::Double: outcome.result = raw.real; break;
    }
  }
  outcome.exception = runtime::TakeException();
  outcome.leaked = LiveTotal() - before;

  for (const runtime::testing::Fingerprint& f : fingerprints) {
    if (!f.Unchanged()) outcome.argumentsChanged = true;
  }
  return outcome;
}

}  // namespace zqt
