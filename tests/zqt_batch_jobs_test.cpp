// zqt batch on several threads, in-process: how a request line bears on the
// quoted-printable line length; answers and warnings the same, byte for
// byte, as on one thread, over stand-in methods and over the plug-in's
// quoted-printable encoder with line lengths that change; the earlier answers
// written when a fault stops the process; the progress line.
#include "tools/zqt/batch_jobs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/stand_in_methods.h"
#include "tools/zqt/batch.h"
#include "tools/zqt/batch_progress.h"
#include "tools/zqt/plugin_loader.h"

namespace zqt {
namespace {

using Kind = LineLengthUse::Kind;

TEST(LineLengthUseOf, TellsSettersReadersAndLinesItCannotTell) {
  struct Case {
    const char* line;
    Kind kind;
    int32_t value = 0;
  } cases[] = {
      {R"({"method": "EncodingToHexZQT", "args": [{"text": "Printable"}]})", Kind::kNone},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}]})", Kind::kSets, 72},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 40]})", Kind::kSets, 40},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [null, 2]})", Kind::kSets, 2},
      {R"({"args": [{"hex": "41"}, 2147483647], "method": "EncodingToQuotedPrintableZQT"})", Kind::kSets, INT32_MAX},
      {"{\"method\": \"EncodingToQuotedPrintableZQT\", \"args\": [{\"text\": \"a\"}, 76]}\r", Kind::kSets, 76},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 1]})", Kind::kReads},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, -2147483648]})", Kind::kReads},
      // Letters written as escapes name it too.
      {R"({"method": "EncodingToQuotedPrint\u0061bleZQT", "args": [{"text": "a"}, 9]})", Kind::kSets, 9},
      {R"({"method": "\u0045ncodingToQuotedPrintableZQT", "args": [{"text": "a"}]})", Kind::kSets, 72},
      // No call: no overload with that many arguments, another method.
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": []})", Kind::kNone},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [null, 2, 3]})", Kind::kNone},
      {R"({"method": "DecodingFromQuotedPrintableZQT", "args": [{"text": "=41"}]})", Kind::kNone},
      // A line length that is not a plain integer, or a line that is not a
      // request the quick reader takes.
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 40.0]})", Kind::kUnsure},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 4294967296]})", Kind::kUnsure},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 40], "x": 1})", Kind::kUnsure},
      {R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 40)", Kind::kUnsure},
      // Neither the name nor an escape of a letter: never read.
      {R"({"method": "EncodingToURLZQT", "args": [{"text": "caf\u00e9 \n"}, 1]})", Kind::kNone},
      {"not json", Kind::kNone},
  };
  RequestReader reader;
  // A line with a NUL is answered with an error and calls nothing.
  constexpr char kWithNul[] = "{\"method\": \"EncodingToQuotedPrintableZQT\", \"args\": [{\"text\": \"\0\"}, 40]}";
  const std::string withNul(kWithNul, sizeof kWithNul - 1);
  EXPECT_EQ(LineLengthUseOf(withNul, reader).kind, Kind::kNone);
  for (const Case& c : cases) {
    const LineLengthUse use = LineLengthUseOf(c.line, reader);
    EXPECT_EQ(use.kind, c.kind) << c.line;
    if (c.kind == Kind::kSets) {
      EXPECT_EQ(use.value, c.value) << c.line;
    }
  }
}

// A file for the input, one for the output.
struct Files {
  Files() : in(std::tmpfile()), out(std::tmpfile()) {}
  ~Files() {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
  void Write(const std::string& input) {
    std::fwrite(input.data(), 1, input.size(), in);
    std::fflush(in);
    std::rewind(in);
  }
  std::string Output() {
    std::fflush(out);
    std::rewind(out);
    std::string written;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) written.append(buffer, n);
    return written;
  }
  FILE* in;
  FILE* out;
};

struct Answers {
  std::string out;
  std::string warnings;
  int status = -1;
};

Answers OnOneThread(const Plugin& plugin, const std::string& input) {
  Files files;
  files.Write(input);
  std::ostringstream warnings;
  BatchSession session(plugin, &warnings);
  Answers run;
  run.status = RunBatch(session, fileno(files.in), fileno(files.out));
  run.out = files.Output();
  run.warnings = warnings.str();
  return run;
}

Answers OnThreads(const Plugin& plugin, const std::string& input, int jobs) {
  Files files;
  files.Write(input);
  std::ostringstream warnings;
  BatchJobsOptions options;
  options.jobs = jobs;
  Answers run;
  run.status = RunBatchJobs(plugin, &warnings, options, fileno(files.in), fileno(files.out));
  run.out = files.Output();
  run.warnings = warnings.str();
  return run;
}

// ---- Stand-in methods ---------------------------------------------------------------

REALstring Echo(REALstring s) { return s ? runtime::NewString(runtime::Bytes(s), s->encoding) : nullptr; }
int32_t Identity(int32_t i) { return i; }
REALstring LeakString(REALstring) {
  runtime::NewString("kept", EncodingASCII);
  return nullptr;
}
int32_t Scribble(REALstring s) {
  if (s && s->byteLength > 0) s->bytes[0] ^= 1;
  return 0;
}
int32_t OverRelease(REALstring s) {
  auto unlock = reinterpret_cast<host_abi::UnlockStringFn>(runtime::Resolve("REALUnlockString"));
  unlock(s);
  unlock(s);
  return 0;
}

using test::Record;

const std::vector<REALmethodDefinition>& StandIns() {
  static const std::vector<REALmethodDefinition> kRecords = {
      Record(Echo, "Echo(s as string) as string"),
      Record(Identity, "Identity(i as integer) as integer"),
      Record(LeakString, "LeakString(s as string) as string"),
      Record(Scribble, "Scribble(s as string) as integer"),
      Record(OverRelease, "OverRelease(s as string) as integer"),
  };
  return kRecords;
}

// Lines of every kind: answers, errors, leaks, warnings, lines the quick
// reader gives up, blank and CR LF lines, a NUL, escapes.
const std::vector<std::string> kLines = {
    R"({"method": "Echo", "args": [{"text": "caf\u00e9 \ud83d\ude00\n", "enc": "UTF16"}]})",
    R"({"method": "Echo", "args": [{"hex": "c3A9FF", "enc": 4660}]})",
    R"({"method": "Identity", "args": [7]})",
    R"({"method": "Identity", "args": [2147483648]})",
    R"({"method": "LeakString", "args": [null]})",
    R"({"method": "Scribble", "args": [{"text": "xyz"}]})",
    R"({"method": "Nope", "args": [[[]]]})",
    R"({"method": "Echo", "args": [{"text": "A", "text": "B"}]})",
    "not json",
    "",
    "{\"method\": \"Identity\", \"args\": [3]}\r",
    std::string("{\"method\": \"Identity\", \"args\": [\0]}", 35),
    "\xEF\xBB\xBF{\"method\": \"Identity\", \"args\": [5]}",
};

std::string RandomInput(const std::vector<std::string>& lines, size_t count, uint32_t seed, bool lastEnded) {
  std::mt19937 rng(seed);
  std::string input;
  for (size_t i = 0; i < count; ++i) input += lines[rng() % lines.size()] + "\n";
  if (!lastEnded) input += lines[0];
  return input;
}

class BatchJobs : public ::testing::Test {
 protected:
  BatchJobs() : plugin_(Plugin::FromRegistrations(StandIns())) {}
  std::unique_ptr<Plugin> plugin_;
};

TEST_F(BatchJobs, AnswerAndWarnAsOneThreadDoesByteForByte) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{3000}, size_t{20000}}) {
    for (bool lastEnded : {true, false}) {
      const std::string input = RandomInput(kLines, count, static_cast<uint32_t>(count), lastEnded);
      const Answers one = OnOneThread(*plugin_, input);
      ASSERT_EQ(one.status, 0);
      for (int jobs : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(count) + " lines on " + std::to_string(jobs) + " threads");
        const Answers many = OnThreads(*plugin_, input, jobs);
        EXPECT_EQ(many.status, 0);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.warnings, one.warnings);
      }
    }
  }
}

// Lines longer than a read, and than a group, among short ones.
TEST_F(BatchJobs, AnswerLongLinesAsOneThreadDoes) {
  std::vector<std::string> lines = kLines;
  lines.push_back(R"({"method": "Echo", "args": [{"text": ")" + std::string(3 << 20, 'x') + "\"}]}");
  lines.push_back(R"({"method": "Echo", "args": [{"hex": ")" + std::string(600 << 10, 'A') + "\"}]}");
  const std::string input = RandomInput(lines, 60, 3, /*lastEnded=*/true);
  const Answers one = OnOneThread(*plugin_, input);
  const Answers many = OnThreads(*plugin_, input, 4);
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.warnings, one.warnings);
}

using BatchJobsDeathTest = BatchJobs;

TEST_F(BatchJobsDeathTest, WriteTheEarlierAnswersWhenAFaultStopsTheProcess) {
  Files files;
  std::string input;
  for (int i = 0; i < 5000; ++i) input += "{\"method\": \"Identity\", \"args\": [" + std::to_string(i) + "]}\n";
  input += "{\"method\": \"OverRelease\", \"args\": [{\"text\": \"x\"}]}\n";
  for (int i = 0; i < 100; ++i) input += "{\"method\": \"Identity\", \"args\": [0]}\n";
  files.Write(input);
  BatchJobsOptions options;
  options.jobs = 4;
  EXPECT_DEATH(RunBatchJobs(*plugin_, nullptr, options, fileno(files.in), fileno(files.out)), "not a live host string");
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    expected += "{\"result\": " + std::to_string(i) + ", \"exception\": null, \"leaked\": 0}\n";
  }
  EXPECT_EQ(files.Output(), expected);
}

// ---- The plug-in's encoder and its line length ----------------------------------------

class BatchJobsOnThePlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime::testing::ResetControls();
    REALPluginMain(&runtime::Resolve);
    plugin_ = Plugin::FromRegistrations(runtime::Registrations()).release();
  }
  // The line length as the plug-in starts with it.
  static void ResetLineLength() {
    std::string out;
    BatchSession(*plugin_).Answer(R"({"method": "EncodingToQuotedPrintableZQT", "args": [null]})", out);
  }
  static Plugin* plugin_;
};

Plugin* BatchJobsOnThePlugin::plugin_ = nullptr;

// Encoders that store line lengths and encoders that read the one stored,
// among other calls, errors and lines that cannot be told quickly: every
// answer is the one that the requests' order gives.
TEST_F(BatchJobsOnThePlugin, TheLineLengthKeepsTheMeaningItHasInOrder) {
  const std::string text = R"({"text": "Fish & Chips = 10 \u20ac, and a line long enough to be cut twice at forty"})";
  auto encode = [&](const std::string& lineLen) {
    return "{\"method\": \"EncodingToQuotedPrintableZQT\", \"args\": [" + text + lineLen + "]}";
  };
  std::vector<std::string> lines = {
      encode(""),
      encode(", 40"),
      encode(", 40"),
      encode(", 40"),
      encode(", 12"),
      encode(", 0"),
      encode(", 0"),
      encode(", 1"),
      encode(", -5"),
      encode(", 40.0"),
      encode(", 7"),
      encode(", 0"),
      R"({"method": "EncodingToQuotedPrintableZQT", "args": [{"hex": "zz"}, 9]})",
      R"({"method": "EncodingToQuotedPrint\u0061bleZQT", "args": [{"text": "abcdefghijklmnopqrstuvwxyz"}, 5]})",
      R"({"method": "EncodingToHexZQT", "args": [{"text": "Printable"}]})",
      R"({"method": "DecodingFromQuotedPrintableZQT", "args": [{"text": "=41=42"}]})",
      R"({"method": "StrZQT", "args": [1.5]})",
  };
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::string input = RandomInput(lines, 4000, seed, /*lastEnded=*/true);
    ResetLineLength();
    const Answers one = OnOneThread(*plugin_, input);
    for (int jobs : {2, 8}) {
      ResetLineLength();
      const Answers many = OnThreads(*plugin_, input, jobs);
      EXPECT_EQ(many.out, one.out) << "seed " << seed << ", " << jobs << " threads";
    }
  }
}

// ---- The progress line ---------------------------------------------------------------

TEST(ProgressLine, ShowsTheShareReadAndTheAnswersAndEndsTheLine) {
  std::ostringstream out;
  {
    ProgressLine progress(&out, 4 << 20);
    progress.Update(1 << 20, 10);
    progress.Update(2 << 20, 20);  // within the interval: not shown
    progress.Finish(4 << 20, 1);
  }
  EXPECT_EQ(out.str(),
            "\rzqt batch:  25% of 4.0 MiB read, 10 requests answered"
            "\rzqt batch: 100% of 4.0 MiB read, 1 request answered  \n");
  std::ostringstream none;
  ProgressLine nothing(nullptr, 0);
  nothing.Update(1, 1);
  nothing.Finish(1, 1);
  EXPECT_EQ(ProgressLine::Size(512), "512 B");
  EXPECT_EQ(ProgressLine::Size(3ull << 30), "3.0 GiB");
}

}  // namespace
}  // namespace zqt
