// The bytes of @PATH and - arguments: regular files mapped (with the zero
// byte after them even when they fill their last page), other files and
// pipes read, sizes checked before reading, host strings that share the
// bytes, and the messages for what cannot be read or written.
#include "tools/zqt/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "runtime/runtime.h"

namespace zqt {
namespace {

// A temporary file holding `bytes`, removed when it goes out of scope.
struct TempFile {
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/zqt_file_bytes_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

constexpr uint64_t kMax = 2147483647;

TEST(LoadedBytes, MapsARegularFileWithAZeroByteAfterItsBytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t size : {size_t{1}, size_t{100}, page - 1, page, 3 * page}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    TempFile file(bytes);
    std::string error;
    std::optional<LoadedBytes> loaded = LoadedBytes::FromFile(file.path, kMax, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_TRUE(loaded->mapped()) << size;
    EXPECT_EQ(loaded->bytes(), bytes);
    EXPECT_EQ(loaded->bytes().data()[size], '\0') << size;
  }
}

TEST(LoadedBytes, HostStringsShareTheBytesUntilTheLastOneGoes) {
  TempFile file("caf\xC3\xA9");
  std::string error;
  runtime::LiveCounts before = runtime::Live();
  REALstring a = nullptr, b = nullptr;
  {
    std::optional<LoadedBytes> loaded = LoadedBytes::FromFile(file.path, kMax, &error);
    ASSERT_TRUE(loaded) << error;
    a = loaded->NewHostString(EncodingUTF8);
    b = loaded->NewHostString(EncodingNone);
  }
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes) << "no copy";
  EXPECT_EQ(runtime::Text(a), "caf\xC3\xA9");
  EXPECT_EQ(b->encoding, EncodingNone);
  runtime::Release(a);
  EXPECT_EQ(runtime::ByteString(b), "caf\xC3\xA9") << "still there for the other string";
  runtime::Release(b);
  EXPECT_EQ(runtime::Live(), before);
}

TEST(LoadedBytes, ReadsWhatCannotBeMapped) {
  // A pipe.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "piped", 5), 5);
  close(ends[1]);
  std::string error;
  std::optional<LoadedBytes> piped = LoadedBytes::FromDescriptor(ends[0], "standard input", kMax, &error);
  close(ends[0]);
  ASSERT_TRUE(piped) << error;
  EXPECT_FALSE(piped->mapped());
  EXPECT_EQ(piped->bytes(), "piped");
  EXPECT_EQ(piped->bytes().data()[5], '\0');
  // A file that reports no size, and an empty one.
  std::optional<LoadedBytes> proc = LoadedBytes::FromFile("/proc/self/status", kMax, &error);
  ASSERT_TRUE(proc) << error;
  EXPECT_NE(proc->bytes().find("Name:"), std::string_view::npos);
  TempFile empty("");
  std::optional<LoadedBytes> none = LoadedBytes::FromFile(empty.path, kMax, &error);
  ASSERT_TRUE(none) << error;
  EXPECT_EQ(none->bytes(), "");
  // A descriptor read from where it stands.
  TempFile file("skipped|read");
  const int fd = open(file.path.c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
  std::optional<LoadedBytes> rest = LoadedBytes::FromDescriptor(fd, "standard input", kMax, &error);
  close(fd);
  ASSERT_TRUE(rest) << error;
  EXPECT_EQ(rest->bytes(), "read");
}

TEST(LoadedBytes, SaysWhyBytesCannotBeHad) {
  TempFile file("12345");
  struct Case {
    std::string path;
    uint64_t max;
    std::string error;
  };
  const Case kCases[] = {
      {"/no/such/file", kMax, "cannot read /no/such/file: No such file or directory"},
      {"/", kMax, "cannot read /: Is a directory"},
      {file.path, 4, "cannot read " + file.path + ": it holds more than 4 bytes, the most a host string can hold"},
  };
  for (const Case& c : kCases) {
    std::string error;
    EXPECT_FALSE(LoadedBytes::FromFile(c.path, c.max, &error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_FALSE(LoadedBytes::FromDescriptor(-1, "standard input", kMax, &error));
  EXPECT_EQ(error, "standard input is closed");
  // Too much from a pipe is found while reading.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "123456", 6), 6);
  close(ends[1]);
  EXPECT_FALSE(LoadedBytes::FromDescriptor(ends[0], "standard input", 5, &error));
  close(ends[0]);
  EXPECT_EQ(error, "cannot read standard input: it holds more than 5 bytes, the most a host string can hold");
}

TEST(WriteAll, GivesTheReasonOfAFailedWrite) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  int error = 0;
  EXPECT_FALSE(WriteAll(full, "x", &error));
  EXPECT_EQ(error, ENOSPC);
  close(full);
  EXPECT_TRUE(WriteAll(full, "", &error)) << "nothing to write";
}

}  // namespace
}  // namespace zqt
