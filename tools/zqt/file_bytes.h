// Reading a whole file's bytes, for the runner's commands: the arguments of
// `zqt call` given as @PATH, and the method reference.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zqt {

// All of the bytes of the file at `path`. Nullopt, with `error` set (may be
// null) when it cannot be opened or read ("cannot read PATH: No such file
// or directory", "...: Is a directory") or holds more than `maxBytes`.
std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes,
                                         std::string* error);

}  // namespace zqt
