// Hexadecimal text and the hex dump written as plainly as possible: digit by
// digit, and the dump through the padded text P built in full. For tests,
// benchmarks and fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// Two upper-case digits per byte.
std::string EncodeHex(std::string_view in);
// One byte per pair of bytes, a non-digit counting as 0; a last odd byte ignored.
std::string DecodeHex(std::string_view digits);

// The dump of `input`, cut at its first zero byte; "" stands for nil (an
// empty result, hexlen or linelen not above 0, or a buffer beyond 2^31 - 1
// bytes).
std::string Hexstring(std::string_view input, int32_t hexlen, int32_t linelen, std::string_view linestart,
                      std::string_view lineend, std::string_view spacer, std::string_view filler);

}  // namespace reference
