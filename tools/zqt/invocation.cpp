// The accounting around one call.
#include "tools/zqt/invocation.h"

#include <cassert>

#include "platform/memory_blocks.h"

namespace zqt {
namespace {

// What the calling thread made and has not released, less what it released
// that others made: a call runs on one thread, so its difference is exact
// whatever other threads do meanwhile.
int64_t LiveTotal() { return runtime::ThreadBalance().total() + memory_blocks::ThreadBalance(); }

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

CallAccount::CallAccount(const Arguments& arguments) {
  runtime::TakeException();
  for (const ArgumentSlot& slot : arguments.slots()) {
    if (slot.type == Type::String && slot.string) {
      fingerprints_.push_back(runtime::testing::FingerprintOf(slot.string));
    }
  }
  liveBefore_ = LiveTotal();
}

CallEffects CallAccount::Close() {
  CallEffects effects;
  effects.exception = runtime::TakeException();
  effects.leaked = LiveTotal() - liveBefore_;
  for (const runtime::testing::Fingerprint& f : fingerprints_) {
    if (!f.Unchanged()) effects.argumentsChanged = true;
  }
  return effects;
}

Outcome Invoke(const Method& method, Arguments& arguments) {
  assert(method.Callable());
  ResultValue result;
  CallEffects effects = InvokeReading(method, arguments, [&](const RawResult& raw) {
    if (!method.declaration->result) return;
    switch (*method.declaration->result) {
      case Type::String: {
        StringResult s;
        if (raw.string) {
          s.nil = false;
          s.bytes = runtime::ByteString(raw.string);
          s.encoding = raw.string->encoding;
          s.text = runtime::Text(raw.string);
        }
        result = std::move(s);
        break;
      }
      case Type::Integer: result = raw.integer; break;
      case Type::Boolean: result = raw.boolean != 0; break;
      case Type::Double: result = raw.real; break;
    }
  });
  Outcome outcome;
  static_cast<CallEffects&>(outcome) = std::move(effects);
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace zqt
