// Through POSIX open, fstat, mmap, read and write, so that every message gives
// the reason errno gives, and a directory fails at its first read.
#include "tools/zqt/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/runtime.h"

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

std::string TooLarge(uint64_t maxBytes) {
  return "it holds more than " + std::to_string(maxBytes) + " bytes, the most a host string can hold";
}

// Reads `fd` to its end into `bytes`; false, with `why` set, on a read error
// or when there are more than `maxBytes`.
bool ReadToEnd(int fd, uint64_t maxBytes, std::string& bytes, std::string* why) {
  char chunk[kReadChunk];
  while (true) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (uint64_t{bytes.size()} + static_cast<uint64_t>(n) > maxBytes) {
      *why = TooLarge(maxBytes);
      return false;
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

// A mapping (region, length) or a buffer; the mapping is given back when the
// storage goes.
struct LoadedBytes::Storage {
  void* region = nullptr;
  size_t length = 0;
  std::string buffer;

  ~Storage() {
    if (region) munmap(region, length);
  }
};

std::optional<std::string> ReadFileBytes(const std::string& path, uint64_t maxBytes, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<std::string> {
    if (error) *error = "cannot read " + path + ": " + why;
    return std::nullopt;
  };
  FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(std::strerror(errno));
  std::string bytes, why;
  if (!ReadToEnd(file.fd, maxBytes, bytes, &why)) return fail(why);
  return bytes;
}

std::optional<LoadedBytes> LoadedBytes::FromFile(const std::string& path, uint64_t maxBytes, std::string* error) {
  FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return FromDescriptor(file.fd, path, maxBytes, error);
}

std::optional<LoadedBytes> LoadedBytes::FromDescriptor(int fd, const std::string& name, uint64_t maxBytes,
                                                       std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LoadedBytes> {
    *error = "cannot read " + name + ": " + why;
    return std::nullopt;
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    if (errno == EBADF) {
      *error = name + " is closed";
      return std::nullopt;
    }
    return fail(std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));

  auto storage = std::make_shared<Storage>();
  LoadedBytes loaded;
  const bool regular = S_ISREG(info.st_mode);
  if (regular && static_cast<uint64_t>(info.st_size) > maxBytes) return fail(TooLarge(maxBytes));
  // A regular file read from its start is mapped: one page more than it
  // needs is reserved as zeros, and the file mapped over the start of it, so
  // that a zero byte follows the bytes even when they end on a page boundary
  // (the rest of the file's last page reads as zeros too). Files that report
  // no size (those of /proc, say) are read.
  const off_t offset = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  if (regular && info.st_size > 0 && offset == 0) {
    const size_t size = static_cast<size_t>(info.st_size);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t length = (size / page + 1) * page;
    void* region = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region != MAP_FAILED) {
      storage->region = region;
      storage->length = length;
      // Writable but private: a write by the plug-in (a fault that the call's
      // accounting reports) changes its own copy of the page, never the file.
      if (mmap(region, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) != MAP_FAILED) {
        madvise(region, size, MADV_SEQUENTIAL);
        loaded.bytes_ = std::string_view(static_cast<const char*>(region), size);
        loaded.mapped_ = true;
        loaded.storage_ = std::move(storage);
        return loaded;
      }
      // Not mappable after all (some file systems): read it instead.
      munmap(region, length);
      storage->region = nullptr;
    }
  }
  std::string why;
  if (!ReadToEnd(fd, maxBytes, storage->buffer, &why)) return fail(why);
  loaded.bytes_ = storage->buffer;
  loaded.storage_ = std::move(storage);
  return loaded;
}

REALstring LoadedBytes::NewHostString(uint32_t encoding) const {
  // Each string holds a share of the storage, dropped with its last reference.
  auto* share = new std::shared_ptr<const Storage>(storage_);
  auto release = [](void* context) { delete static_cast<std::shared_ptr<const Storage>*>(context); };
  const auto* data = reinterpret_cast<const uint8_t*>(bytes_.data());
  return runtime::NewBorrowedString({data, bytes_.size()}, encoding, release, share);
}

bool WriteAll(int fd, std::string_view bytes, int* error) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace zqt
