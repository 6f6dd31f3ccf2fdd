// The plain byte inspection rules; see byte_inspection.h.
#include "tests/support/reference/byte_inspection.h"

namespace reference {

// Answers each question with a single pass over the bytes and no shared state, so that a result
// can be checked by hand. Bytes are compared as unsigned wherever their order or range matters,
// since a plain char may be negative from 128 up.
size_t CountOccurrences(std::string_view s, std::string_view find) {
  const size_t n = find.size();
  if (n == 0 || s.size() < n) return 0;
  size_t count = 0;
  size_t p = 0;
  // The size check above keeps this subtraction from wrapping below zero.
  while (p <= s.size() - n) {
    bool equal = true;
    for (size_t i = 0; i < n && equal; ++i) equal = s[p + i] == find[i];
    if (equal) {
      ++count;
      // Skipping the whole match keeps matches from overlapping: "aa" is found once in "aaa" and
      // twice in "aaaa".
      p += n;
    } else {
      ++p;
    }
  }
  return count;
}

bool IsAscii(std::string_view s, int32_t mode) {
  if (s.empty() || mode < 0 || mode > 2) return false;
  for (unsigned char c : s) {
    // Byte 127 passes in all three modes; 200 passes in mode 2 alone, and a tab (9) in mode 0
    // alone.
    const bool ok = mode == 0 ? c < 128 : mode == 1 ? c >= 32 && c <= 127 : c >= 32;
    if (!ok) return false;
  }
  return true;
}

std::string ReplaceNonPrintable(std::string_view s, int32_t replacevalue) {
  std::string out;
  for (unsigned char c : s) {
    out.push_back(c >= 32 && c <= 127 ? static_cast<char>(c) : static_cast<char>(replacevalue & 0xFF));
  }
  return out;
}

int CompareBytes(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const unsigned char x = a[i], y = b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  // The shared part is equal here, so length decides: "ab" against "abc" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace reference
