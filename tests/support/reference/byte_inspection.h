// Plain references for the byte inspection methods: the counting scan, the
// ASCII modes, the replacement of non-printable bytes and the byte order,
// each written one byte at a time as the methods define them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// Start positions left to right; a match counts and the scan resumes behind
// it. 0 for an empty find or a find longer than s.
size_t CountOccurrences(std::string_view s, std::string_view find);

// IsASCIIStringZQT(s, mode): false for an empty s and for modes other than
// 0 (below 128), 1 (32 to 127) and 2 (32 and above).
bool IsAscii(std::string_view s, int32_t mode);

// Every byte outside 32 to 127 replaced by the low 8 bits of replacevalue.
std::string ReplaceNonPrintable(std::string_view s, int32_t replacevalue);

// -1, 0 or 1 by unsigned bytes, a proper prefix first.
int CompareBytes(std::string_view a, std::string_view b);

}  // namespace reference
