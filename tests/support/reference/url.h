// The URL escapes written as plainly as possible: a 128-entry escape table
// whose SPACE and '+' entries are set at every call, and a decoder that reads
// one escape at a time. For tests, benchmarks and fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// The URL text of `in` under `options`; "" for an empty input.
std::string EncodeURL(std::string_view in, int32_t options);
// The bytes that the URL text `in` stands for under `options`.
std::string DecodeURL(std::string_view in, int32_t options);

}  // namespace reference
