// Plain references for the SQL text helpers, byte by byte as the walks are
// described: undoing MySQL escapes, and replacing TRUE and FALSE. For tests,
// benchmarks and fuzzers.
#pragma once

#include <string>
#include <string_view>

namespace reference {

std::string UnescapeMySQL(std::string_view in);
std::string ReplaceSQLBooleans(std::string_view sql);

}  // namespace reference
