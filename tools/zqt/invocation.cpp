// The accounting around one call.
#include "tools/zqt/invocation.h"

#include <cassert>
#include <cstring>

#include "platform/memory_blocks.h"

namespace zqt {
namespace {

// What the calling thread made and has not released, less what it released
// that others made: a call runs on one thread, so its difference is exact
// whatever other threads do meanwhile.
int64_t LiveTotal() { return runtime::ThreadBalance().total() + memory_blocks::ThreadBalance(); }

// A 64-bit hash of `bytes`, eight at a time (multiply, rotate, mix).
uint64_t HashBytes(std::string_view bytes) {
  // The multiplier is odd, so multiplying by it modulo 2^64 maps different words to different
  // words and loses nothing.
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
  // Starting from the size separates inputs that the zero padding of the tail would make equal:
  // "a" and "a" followed by a zero byte give the same tail word but start from different values.
  uint64_t h = bytes.size() * kMultiplier;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    // Copied rather than read through a cast pointer, as the bytes may lie at any address.
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ (word * kMultiplier)) * kMultiplier;
    h ^= h >> 29;
  }
  // The last 0 to 7 bytes, padded with zeros: of 13 bytes the loop takes 8 and the tail 5.
  uint64_t tail = 0;
  if (i < bytes.size()) std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  h = (h ^ (tail * kMultiplier)) * kMultiplier;
  return h ^ (h >> 32);
}

}  // namespace

ArgumentFingerprint::ArgumentFingerprint(REALstring s)
    : string_(s),
      bytes_(s->bytes),
      length_(s->byteLength),
      encoding_(s->encoding),
      references_(runtime::ReferenceCount(s)),
      hash_(HashBytes(runtime::BytesView(s))) {}

bool ArgumentFingerprint::Unchanged() const {
  // This comes first because everything below reads through string_, which must not be touched
  // once freed. The hash comes last, so the bytes are read again only when their place and length
  // are the same as before.
  if (!runtime::IsLiveString(string_)) return false;
  return string_->bytes == bytes_ && string_->byteLength == length_ && string_->encoding == encoding_ &&
         runtime::ReferenceCount(string_) == references_ && HashBytes(runtime::BytesView(string_)) == hash_;
}

Arguments::~Arguments() {
  for (ArgumentSlot& slot : slots_) {
    if (slot.type == Type::kString) runtime::Release(slot.string);
  }
}

void Arguments::AddString(REALstring s) { slots_.push_back({.type = Type::kString, .string = s}); }

void Arguments::AddInteger(int32_t value) { slots_.push_back({.type = Type::kInteger, .integer = value}); }

void Arguments::AddBoolean(bool value) { slots_.push_back({.type = Type::kBoolean, .boolean = value}); }

void Arguments::AddDouble(double value) { slots_.push_back({.type = Type::kDouble, .real = value}); }

void Arguments::AddDefault(const Parameter& p) {
  assert(p.defaultValue);
  switch (p.type) {
    // The new string's reference passes to the slot, and the destructor releases it. The default
    // must hold the alternative that p.type names, or std::get throws.
    case Type::kString: AddString(runtime::NewString(std::get<std::string>(*p.defaultValue), EncodingUTF8)); break;
    case Type::kInteger: AddInteger(std::get<int32_t>(*p.defaultValue)); break;
    case Type::kBoolean: AddBoolean(std::get<bool>(*p.defaultValue)); break;
    case Type::kDouble: AddDouble(std::get<double>(*p.defaultValue)); break;
  }
}

CallAccount::CallAccount(const Arguments& arguments) {
  runtime::TakeException();
  for (const ArgumentSlot& slot : arguments.slots()) {
    if (slot.type == Type::kString && slot.string) {
      fingerprints_.emplace_back(slot.string);
    }
  }
  // Counted last, so that whatever the steps above release or make is not put down to the call.
  liveBefore_ = LiveTotal();
}

CallEffects CallAccount::Close() {
  CallEffects effects;
  // Taken before the count, so that a pending exception is not counted as a leak. With 10 alive
  // before and 12 now, leaked is 2; with 9 now, it is -1.
  effects.exception = runtime::TakeException();
  effects.leaked = LiveTotal() - liveBefore_;
  for (const ArgumentFingerprint& f : fingerprints_) {
    if (!f.Unchanged()) effects.argumentsChanged = true;
  }
  return effects;
}

ResultValue ReadResult(const Method& method, const RawResult& raw) {
  if (!method.declaration->result) return {};
  switch (*method.declaration->result) {
    case Type::kString: {
      StringResult s;
      if (raw.string) {
        s.nil = false;
        // Copies, since InvokeReading releases the raw string as soon as the reader returns.
        s.bytes = runtime::ByteString(raw.string);
        s.encoding = raw.string->encoding;
        s.text = runtime::Text(raw.string);
      }
      return s;
    }
    case Type::kInteger: return raw.integer;
    case Type::kBoolean: return raw.boolean != 0;
    case Type::kDouble: return raw.real;
  }
  return {};
}

Outcome Invoke(const Method& method, Arguments& arguments) {
  assert(method.Callable());
  ResultValue result;
  CallEffects effects =
      InvokeReading(method, arguments, [&](const RawResult& raw) { result = ReadResult(method, raw); });
  Outcome outcome;
  // Assigns only the CallEffects part of the outcome; the result, filled in by the lambda during
  // the call, is moved in separately.
  static_cast<CallEffects&>(outcome) = std::move(effects);
  outcome.result = std::move(result);
  return outcome;
}

}  // namespace zqt
