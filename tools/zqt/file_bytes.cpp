// Through POSIX open and read, so that the message gives the reason errno
// gives, and a directory fails at its first read.
#include "tools/zqt/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zqt {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Closes a file descriptor on every path.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes,
                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = "cannot read " + path + ": " + why;
    return std::nullopt;
  };
  FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(std::strerror(errno));
  std::string bytes;
  char chunk[kReadChunk];
  while (true) {
    ssize_t n = read(file.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) return bytes;
    if (uint64_t{bytes.size()} + static_cast<uint64_t>(n) > maxBytes) {
      return fail("it holds more than " + std::to_string(maxBytes) + " bytes");
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace zqt
