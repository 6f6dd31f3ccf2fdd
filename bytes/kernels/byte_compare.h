// The byte order of two byte sequences, as -1, 0 or 1.
#pragma once

#include <cstring>

#include "strings/span.h"

namespace bytes {

// -1 when `a` sorts first, 1 when `b` does, 0 when they hold the same bytes.
// Bytes compare as unsigned values at the first position where they differ;
// a proper prefix sorts first. Example: "ab" against "abc" gives -1, byte
// 0x80 against byte 0x7F gives 1.
inline int CompareBytes(strings::ByteSpan a, strings::ByteSpan b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  // memcmp may not be handed a null pointer, even for no bytes.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace bytes
