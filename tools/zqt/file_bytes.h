// Files and file descriptors for the runner's commands: the bytes of a file
// read whole (the method reference), the bytes that `zqt call` takes from
// @PATH and from standard input, mapped where they can be instead of copied,
// and writing all of a buffer to a descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_abi.h"

namespace zqt {

// All of the bytes of the file at `path`. Nullopt, with `error` set (may be
// null) when it cannot be opened or read ("cannot read PATH: No such file
// or directory", "...: Is a directory") or holds more than `maxBytes`.
std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes, std::string* error);

// The bytes of a file or of a descriptor's input, with what keeps them: a
// private mapping of a regular file (read from the disk only where they are
// used), or a buffer the bytes were read into; either way followed by a zero
// byte. Copies share the bytes, and so do the host strings made from them;
// they are given back with the last of these.
class LoadedBytes {
 public:
  std::string_view bytes() const { return bytes_; }
  // Whether the bytes are a mapping of the file rather than a copy.
  bool mapped() const { return mapped_; }
  // A new host string, tagged `encoding`, that borrows the bytes (no copy)
  // and keeps them until its last reference goes; null when the runtime
  // cannot make one.
  REALstring NewHostString(uint32_t encoding) const;

  // The bytes of the file at `path` (`name` says so in messages: "cannot
  // read NAME: ..."). A regular file is mapped; anything else (a pipe, a
  // device, a file the system cannot map) is read to its end. A regular file
  // is measured before it is read, so one larger than `maxBytes` is refused
  // at once. Nullopt, with `error` set, when the bytes cannot be had.
  static std::optional<LoadedBytes> FromFile(const std::string& path, uint64_t maxBytes, std::string* error);
  // The same for the open descriptor `fd` from its current offset (standard
  // input), named `name` in messages; a closed descriptor is an error ("NAME
  // is closed").
  static std::optional<LoadedBytes> FromDescriptor(int fd, const std::string& name, uint64_t maxBytes,
                                                   std::string* error);

 private:
  struct Storage;
  std::shared_ptr<const Storage> storage_;
  std::string_view bytes_;
  bool mapped_ = false;
};

// Writes all of `bytes` to `fd`, going on after interruptions and partial
// writes. False, with `*error` set to errno (may be null), when a write fails.
bool WriteAll(int fd, std::string_view bytes, int* error = nullptr);

}  // namespace zqt
