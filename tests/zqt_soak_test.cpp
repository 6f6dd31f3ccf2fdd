// Soak: a million random requests over every registered method, streamed
// through one `zqt batch` process as a long-running host program would make
// them. Every answer must be free of errors and leaks, and the process's
// resident memory at the end must stay within a small bound of what it was
// after the first 10,000 requests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tools/zqt/declaration.h"

namespace {

using nlohmann::json;

const std::string kZqt = ZQT_BINARY_DIR "/zqt";
// The sanitizer builds run a tenth of them, in the same pattern, and do not
// measure memory: AddressSanitizer's quarantine keeps freed memory resident on
// purpose, and ThreadSanitizer's history of accesses grows with the run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRequests = 100'000;
constexpr bool kMeasureMemory = false;
#else
constexpr int kRequests = 1'000'000;
constexpr bool kMeasureMemory = true;
#endif
constexpr int kEarly = 10'000;
// Growth allowed between the early and the final reading: allocator slack,
// never a leak, which grows with the number of requests.
constexpr int64_t kRssBoundKiB = 16 * 1024;

// The declarations that `zqt list` prints.
std::vector<zqt::Declaration> RegisteredDeclarations() {
  std::vector<zqt::Declaration> declarations;
  FILE* list = popen(test::ShellCommand(kZqt, {"list"}).c_str(), "r");
  if (!list) return declarations;
  char line[1024];
  while (std::fgets(line, sizeof line, list)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const zqt::ParseResult parsed = zqt::ParseDeclaration(text);
    if (parsed.declaration) declarations.push_back(*parsed.declaration);
  }
  pclose(list);
  return declarations;
}

// Random arguments for a declaration: strings of random bytes in random tags
// (nil and empty among them), integers at and around the interesting
// boundaries, doubles including NaN, infinities and subnormals.
class RequestMaker {
 public:
  explicit RequestMaker(uint64_t seed) : rng_(seed) {}

  std::string Make(const zqt::Declaration& d) {
    json args = json::array();
    for (const zqt::Parameter& p : d.parameters) {
      switch (p.type) {
        case zqt::Type::kString: args.push_back(String()); break;
        case zqt::Type::kInteger: args.push_back(Integer(d.name)); break;
        case zqt::Type::kBoolean: args.push_back(rng_() % 2 == 0); break;
        case zqt::Type::kDouble: args.push_back(Double()); break;
      }
    }
    return json{{"method", d.name}, {"args", args}}.dump();
  }

 private:
  json String() {
    static const char* const kTags[] = {"UTF8", "UTF8", "UTF16", "None", "ASCII", "MacRoman", "WindowsLatin1", "UTF32"};
    const uint32_t pick = rng_() % 16;
    if (pick == 0) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    // Bytes from a pool that makes markup, escapes and references likely.
    static const uint8_t kPool[] = {'<',  '>',  '&',  ';',  '#',  'x',  '%',  '=',  '\\', '\'', '"', ' ',
                                    '\r', '\n', 't',  'r',  'u',  'e',  'T',  'R',  'U',  'E',  'a', 'A',
                                    '4',  '1',  0x00, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xFF, 0xFE, 0x80};
    const size_t length = pick == 1 ? 0 : pick < 14 ? rng_() % 48 : rng_() % 600;
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
      const uint8_t b = rng_() % 3 == 0 ? static_cast<uint8_t>(rng_()) : kPool[rng_() % sizeof kPool];
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    return json{{"hex", hex}, {"enc", kTags[rng_() % std::size(kTags)]}};
  }

  int32_t Integer(const std::string& method) {
    // A random string of 2^31 - 1 bytes would take minutes of rand() calls.
    if (method == "RandomBytesStringZQT") return static_cast<int32_t>(rng_() % 300) - 20;
    static const int32_t kValues[] = {
        0,  -1,  1, 2, 3, 4, 8, 16, 40, 46, 72, 255, 321, -5, INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MIN + 1,
        65, 1000};
    if (rng_() % 4 == 0) return static_cast<int32_t>(rng_() % 200) - 100;
    return kValues[rng_() % std::size(kValues)];
  }

  json Double() {
    switch (rng_() % 8) {
      case 0: return "nan";
      case 1: return rng_() % 2 ? "inf" : "-inf";
      case 2: return "-0.0";
      case 3: return 5e-324;
      default: {
        const uint64_t bits = rng_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isnan(d) || std::isinf(d)) d = 1.5;
        return d;
      }
    }
  }

  std::mt19937_64 rng_;
};

int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

TEST(ZqtSoak, AMillionRandomRequestsLeakNothingAndKeepMemoryFlat) {
  const std::vector<zqt::Declaration> declarations = RegisteredDeclarations();
  ASSERT_FALSE(declarations.empty());

  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  // On one thread: each thread's allocator keeps what it once held, so with
  // several the resident memory climbs for millions of requests before it
  // levels off, which would hide a leak's climb (zqt_threads_test compares
  // the answers on several threads with these).
  std::vector<std::string> command = test::ProgramCommand(kZqt, {"batch", "--jobs", "1"});
  const std::vector<char*> argv = test::ExecArguments(command);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);

  // Requests are written from a thread of their own, so that neither side
  // blocks on a full pipe; the writer stops early once the reader has seen
  // enough for the early reading.
  std::thread writer([&] {
    RequestMaker maker(0x50A4);
    std::string chunk;
    for (int i = 0; i < kRequests; ++i) {
      chunk += maker.Make(declarations[static_cast<size_t>(i) % declarations.size()]);
      chunk += '\n';
      if (chunk.size() > 1 << 16 || i + 1 == kRequests) {
        size_t at = 0;
        while (at < chunk.size()) {
          const ssize_t n = write(toChild[1], chunk.data() + at, chunk.size() - at);
          if (n <= 0) return;
          at += static_cast<size_t>(n);
        }
        chunk.clear();
      }
    }
  });

  FILE* answers = fdopen(fromChild[0], "r");
  ASSERT_NE(answers, nullptr);
  std::string line;
  std::vector<char> buffer(1 << 20);
  int answered = 0, errors = 0, leaks = 0;
  int64_t early = -1, last = -1;
  while (answered < kRequests && std::fgets(buffer.data(), static_cast<int>(buffer.size()), answers)) {
    line.assign(buffer.data());
    while (!line.empty() && line.back() != '\n' &&
           std::fgets(buffer.data(), static_cast<int>(buffer.size()), answers)) {
      line += buffer.data();
    }
    const json a = json::parse(line, nullptr, false);
    if (a.is_discarded() || a.contains("error")) {
      if (++errors <= 5) ADD_FAILURE() << "answer " << answered << ": " << line;
    } else if (a["leaked"] != 0) {
      if (++leaks <= 5) ADD_FAILURE() << "answer " << answered << " leaked: " << line;
    }
    ++answered;
    if (answered == kEarly) early = ResidentKiB(pid);
    if (answered == kRequests) last = ResidentKiB(pid);
  }
  writer.join();
  close(toChild[1]);
  fclose(answers);
  int status = 0;
  waitpid(pid, &status, 0);

  EXPECT_EQ(answered, kRequests);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(leaks, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  ASSERT_GT(early, 0);
  ASSERT_GT(last, 0);
  if (kMeasureMemory) {
    EXPECT_LE(last, early + kRssBoundKiB) << "resident memory after " << kEarly << " requests: " << early
                                          << " KiB, after " << kRequests << ": " << last << " KiB";
  }
  RecordProperty("rss_early_kib", std::to_string(early));
  RecordProperty("rss_last_kib", std::to_string(last));
  std::printf("resident memory: %lld KiB after %d requests, %lld KiB after %d\n", static_cast<long long>(early), kEarly,
              static_cast<long long>(last), kRequests);
}

}  // namespace
