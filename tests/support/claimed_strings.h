// Claimed strings: live host strings that report a byte length far beyond the
// few bytes they hold, so that tests reach the size checks near 2^31 without
// gigabytes of memory. A method must give up on such a length, or be refused
// the buffer or block it asks for, before it reads the bytes; a test arms the
// refusal (test::heap, memory_blocks) and reads back what was asked for.
//
// Methods that read their arguments' bytes and lengths directly take claimed
// strings from any resolver. Methods that ask the host for a conversion or a
// copy first need ClaimingResolve, which answers those requests for a claimed
// string with a claimed result, so that the plug-in sees the length that a
// real host would report:
//   StartPlugin(Road::kNewer, &test::ClaimingResolve);
//   test::ClaimedString text(INT32_MAX - 10, EncodingUTF8);
//   memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
//   RemoveHTMLTags(text);   // asks for a block of INT32_MAX bytes, refused
#pragma once

#include <cstdint>

#include "host/host_abi.h"

namespace test {

// The bytes that a claimed string really holds (zeros), followed by its zero
// byte; every claimed result holds as many.
inline constexpr int32_t kClaimedStoredBytes = 16;

// The runtime's resolver, except for the entry points that would read a
// whole string: for a claimed string, "REALConvertString" and
// "PluginGetStringData" give a claimed result whose length is the claimed one
// converted as if every character took one code unit (UTF-16: 2 bytes,
// UTF-32: 4, every other code: 1; EncodingNone and the string's own code keep
// it), or nil beyond 2^31 - 1 bytes; "REALBuildString" from the bytes of a
// claimed string or copy gives a claimed string of the count asked for; and
// "REALUnlockString" and "PluginDisposeStringData" forget what they free.
// Claimed results bypass the runtime's failure controls. For every other
// string and name it answers as runtime::Resolve does.
void* ClaimingResolve(const char* name);

// A host string tagged `encoding` that claims `length` bytes (0 or more) and
// holds kClaimedStoredBytes zero bytes; released when it goes out of scope.
class ClaimedString {
 public:
  explicit ClaimedString(int32_t length, uint32_t encoding = EncodingNone);
  ~ClaimedString();
  ClaimedString(const ClaimedString&) = delete;
  ClaimedString& operator=(const ClaimedString&) = delete;

  REALstring get() const { return s_; }
  operator REALstring() const { return s_; }

 private:
  REALstring s_;
};

// Whether `s` is a claimed string (made by ClaimedString or given by
// ClaimingResolve) that is still alive.
bool IsClaimed(REALstring s);
// Releases one reference to a string that may be claimed (a method's result
// made from a claimed argument): runtime::Release must never read one.
void ReleaseClaimed(REALstring s);
// Claimed strings and copies alive, those of live ClaimedString objects
// included: a test's leak check for what the runtime does not count.
int64_t ClaimedAlive();

}  // namespace test
