// Result strings: the one way computed bytes become a host string, and
// raising a host exception by class name.
#pragma once

#include <cstdint>

#include "host/host_abi.h"
#include "host/host_operations.h"

namespace result_strings_detail {
// REALBuildUnicodeString for EncodingUTF16 and EncodingUTF32, with data and
// a length of at least 1.
REALstring BuildFromUnicodeUnits(const void* data, int32_t length, uint32_t encoding);
}  // namespace result_strings_detail

// A new host string from `length` bytes at `data`, or null (no data, a length
// below 1, or a host failure). EncodingUTF16 and EncodingUTF32 input reaches the
// host as UTF-8: UTF-32 units are narrowed to their low 16 bits first (no
// surrogate pairs are formed; 1 to 3 trailing bytes are ignored). Every other
// code, known or not, tags exactly the given bytes. The caller owns the result.
// Example: (u"\u00E9" as 2 bytes, 2, EncodingUTF16) gives C3 A9 tagged UTF-8.
// (Inline: every method that returns a string ends here.)
inline REALstring REALBuildUnicodeString(const void* data, int32_t length, uint32_t encoding) {
  if (!data || length < 1) return nullptr;
  if (encoding == EncodingUTF16 || encoding == EncodingUTF32) {
    return result_strings_detail::BuildFromUnicodeUnits(data, length, encoding);
  }
  REALstring result = originalREALBuildString(data, length);
  if (result) REALSetStringEncoding(result, encoding);
  return result;
}

// Raises a host exception of class `className` (or "NilObjectException" when
// the host has no such class; nothing when it has neither) whose "Message" is
// `message` as ASCII, or nil for a null message. The caller goes on afterwards.
void RaiseException(const char* className, const char* message);
