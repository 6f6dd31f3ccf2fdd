// Host strings as the plug-in holds them: OwnedString, a string that the
// plug-in obtained (a conversion, an intermediate) and must release, unlocked
// when the guard goes out of scope unless it was handed on as a result; and
// ArgumentBytes, the bytes of a borrowed argument as a span.
#pragma once

#include "host/host_operations.h"
#include "strings/span.h"

namespace strings {

class OwnedString {
 public:
  explicit OwnedString(REALstring s = nullptr) : s_(s) {}
  ~OwnedString() { reset(); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;

  REALstring get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }
  // The string's bytes; empty for nil.
  ByteSpan bytes() const { return ByteSpan(StringBytes(s_), static_cast<size_t>(StringLength(s_))); }

  // Unlocks the string now.
  void reset() {
    if (s_) REALUnlockString(s_);
    s_ = nullptr;
  }
  // Hands the string on (as a method result); the guard no longer owns it.
  REALstring release() {
    REALstring s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  REALstring s_;
};

// The bytes of a borrowed argument as stored, read directly (its tag is not
// looked at); empty for nil. The one way a host function reads an argument's
// bytes.
inline ByteSpan ArgumentBytes(REALstring s) {
  const int32_t n = StringLength(s);
  // Two cases rather than one span with a computed size: a caller's own test
  // of the length then folds into this one.
  return n > 0 ? ByteSpan(s->bytes, static_cast<size_t>(n)) : ByteSpan(StringBytes(s), 0);
}

}  // namespace strings
