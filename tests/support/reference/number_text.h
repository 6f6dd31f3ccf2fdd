// Plain references for the number texts: the C formatter's renderings and
// StrZQT's trimming and cut, written step by step as the method defines them.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

// StrZQT's text: "%.99f" into 500 bytes, zeros trimmed down to one, cut at
// 15 counted digits, trimmed again.
std::string FixedText(double d);

// "%.{digits}e" into 499 bytes: at most 498 characters.
std::string ScientificText(double d, int32_t digits);

}  // namespace reference
