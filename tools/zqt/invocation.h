// One call of a registered method, with the accounting that the batch answer
// reports: the result read and released, the raised exception taken, what the
// call left alive counted, and the string arguments checked to be unchanged.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tools/zqt/ffi_call.h"
#include "tools/zqt/plugin_loader.h"

namespace zqt {

// The arguments of one call, in parameter order. Owns the host strings in it
// and releases them when it goes away, on every path.
class Arguments {
 public:
  Arguments() = default;
  ~Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Takes over one reference to `s` (null: the nil string).
  void AddString(REALstring s);
  void AddInteger(int32_t value);
  void AddBoolean(bool value);
  void AddDouble(double value);
  // The declared default of `p` (a string default becomes a UTF-8 string).
  void AddDefault(const Parameter& p);

  std::vector<ArgumentSlot>& slots() { return slots_; }
  const std::vector<ArgumentSlot>& slots() const { return slots_; }

 private:
  std::vector<ArgumentSlot> slots_;
};

struct StringResult {
  bool nil = true;
  std::string bytes;
  uint32_t encoding = 0;
  std::optional<std::string> text;  // UTF-8; nullopt when not readable in its tag's encoding
};

// No result (a method without one), a string, an integer, a boolean or a double.
using ResultValue = std::variant<std::monostate, StringResult, int32_t, bool, double>;

// What a call did besides giving its result.
struct CallEffects {
  std::optional<runtime::RaisedException> exception;
  // Host strings, objects, string-data copies and memory blocks alive after
  // the call that were not before, the result and the exception aside. Below
  // zero when the call released more than it obtained.
  int64_t leaked = 0;
  // A string argument's bytes, tag or reference count differ after the call.
  bool argumentsChanged = false;
};

struct Outcome : CallEffects {
  ResultValue result;
};

// A string argument at one moment: where its bytes are, how many, a 64-bit
// hash of them, its tag and its reference count. Unlike a copy of the bytes,
// it takes no memory in proportion to them, so that an argument of a
// gigabyte costs a reading, not a gigabyte. Unchanged is false once the
// string is freed (over-released) or differs in any of these.
class ArgumentFingerprint {
 public:
  explicit ArgumentFingerprint(REALstring s);
  bool Unchanged() const;

 private:
  REALstring string_;
  const unsigned char* bytes_;
  int32_t length_;
  uint32_t encoding_;
  int32_t references_;
  uint64_t hash_;
};

// The accounting around one call, from just before the method is called
// until its result has been released: a pending exception from before is
// discarded (so that only one raised by this call is reported), the string
// arguments are fingerprinted and what is alive is counted on the calling
// thread, so that calls on other threads meanwhile change nothing of it.
class CallAccount {
 public:
  explicit CallAccount(const Arguments& arguments);
  // Takes the exception the call raised and counts what it left alive; call
  // once, after the result has been released.
  CallEffects Close();

 private:
  std::vector<ArgumentFingerprint> fingerprints_;
  int64_t liveBefore_ = 0;
};

// Calls `method` with `arguments`, which must hold one value of the right type
// for each of its parameters (defaults already added), and gives its raw
// result to `read(const RawResult&)` while it is alive; a string result is
// released right after. The arguments stay owned by the caller.
template <typename ReadResult>
CallEffects InvokeReading(const Method& method, Arguments& arguments, ReadResult&& read) {
  assert(method.Callable());
  CallAccount account(arguments);
  RawResult raw = method.signature->Call(method.function, arguments.slots());
  read(raw);
  runtime::Release(raw.string);
  return account.Close();
}

// The result of a call of `method` copied out of `raw` while it is alive: a
// string result's bytes, tag and text (read in its tag's encoding).
ResultValue ReadResult(const Method& method, const RawResult& raw);

// The same call with the result read into an Outcome by ReadResult.
Outcome Invoke(const Method& method, Arguments& arguments);

}  // namespace zqt
