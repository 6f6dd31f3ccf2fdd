// zqt call with a 256 MiB input, measured as the system counts it (the
// child's peak resident memory, what `/usr/bin/time -v` reports): a file
// given as @PATH or as standard input is mapped, not copied, and the result
// goes out from the host string itself, so that the peak stays within the
// input, twice the result (the plug-in's buffer and the host string made
// from it) and 64 MB for everything else. The figures are printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/zqt_process.h"

namespace {

constexpr uint64_t kInputBytes = uint64_t{256} << 20;
constexpr uint64_t kSlackBytes = 64'000'000;

// A file of kInputBytes bytes of every value, removed when it goes.
struct BigFile {
  BigFile() {
    char name[] = "/tmp/zqt_big_input_XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 256);
    for (uint64_t written = 0; fd >= 0 && written < kInputBytes; written += block.size()) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    }
    if (fd >= 0) close(fd);
  }
  ~BigFile() { unlink(path.c_str()); }
  std::string path;
};

struct Case {
  const char* method;
  uint64_t resultBytes;
  bool fromStandardInput;
};

class ZqtBigInput : public ::testing::TestWithParam<Case> {};

TEST_P(ZqtBigInput, PeakMemoryIsTheInputTwiceTheResultAnd64MB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory and quarantine are no measure of zqt's";
#endif
  if (!test::EmulatorWords().empty()) GTEST_SKIP() << "an emulator's memory is no measure of zqt's";
  static const BigFile file;
  const Case& c = GetParam();
  test::ProcessRun run =
      c.fromStandardInput
          ? test::RunZqtWith({"call", c.method, "-"}, {.inputPath = file.path, .outputPath = "/dev/null"})
          : test::RunZqtWith({"call", c.method, "@" + file.path}, {.outputPath = "/dev/null"});
  ASSERT_EQ(run.status, 0) << run.err;
  const uint64_t bound = kInputBytes + 2 * c.resultBytes + kSlackBytes;
  const uint64_t peak = static_cast<uint64_t>(run.maxResidentKiB) * 1024;
  std::printf("zqt call %s %s (256 MiB): peak resident %.1f MiB, bound %.1f MiB\n", c.method,
              c.fromStandardInput ? "- <file" : "@file", peak / 1048576.0, bound / 1048576.0);
  RecordProperty("peak_resident_kib", static_cast<int>(run.maxResidentKiB));
  EXPECT_LE(peak, bound);
}

// "EncodingToHexZQTFromFile", as ctest lists the case.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.method) + (info.param.fromStandardInput ? "FromStandardInput" : "FromFile");
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.method << (c.fromStandardInput ? " -" : " @file"); }

INSTANTIATE_TEST_SUITE_P(Methods, ZqtBigInput,
                         ::testing::Values(Case{"EncodingToHexZQT", 2 * kInputBytes, false},
                                           Case{"EncodingToHexZQT", 2 * kInputBytes, true},
                                           Case{"DetectUnicodeMarkersZQT", 0, false}),
                         CaseName);

}  // namespace
