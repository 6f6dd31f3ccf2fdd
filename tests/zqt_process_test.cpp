// zqt as a process, as a person at a shell and a script meet it: exit
// statuses and messages for every way of getting the command line wrong,
// --help and --version, failed writes, the batch line holding a NUL, the
// progress line kept out of pipes,
// suggestions for misspelt names, numbers read alike by call and batch,
// escaping on a terminal, and the smaller conventions (--nil, an empty @, a
// closed standard input, a file too large to be a host string).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/icu_version.h"
#include "tests/support/child_process.h"
#include "tests/support/zqt_process.h"

namespace {

using test::ProcessRun;
using test::RunZqt;
using test::RunZqtOnTerminal;
using test::RunZqtWith;

// std::getline drops each '\n' and yields nothing after a final one, so "a\nb\n" and "a\nb" both
// give two lines and an empty text gives none. Tests that care about the final newline compare the
// whole output instead.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The search may begin only at position 0, so a match further into the text does not count and an
// empty `start` fits every text.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(ZqtExitStatus, IsTwoForAWrongCommandLineOneForAFailedRequestAndZeroWhenDone) {
  // One command line and what it must lead to. `message` is matched as a prefix, so a row may
  // leave out how the line goes on; an empty one demands that standard error stay empty.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the first line of standard error
  };
  // Status 2 goes to what is wrong in the command line itself, such as an option without its value
  // or a misspelt encoding. Status 1 goes to a well-formed command that cannot be carried out: a
  // method that is not registered, "one" given for a double, a plug-in that does not load.
  const Case kCases[] = {
      {{}, 2, "zqt: no command given; the commands are list, call, batch and help"},
      {{"lst"},
       2,
       "zqt: unknown command \"lst\" (did you mean list?); the commands are list, call, batch and "
       "help"},
      {{"frobnicate"}, 2, "zqt: unknown command \"frobnicate\"; the commands are list, call, batch and help"},
      {{"--bogus"},
       2,
       "zqt: unknown option --bogus (a command comes first: list, call, batch and help; or --help, "
       "--version)"},
      {{"help", "nope"}, 2, "zqt: unknown command \"nope\"; the commands are list, call, batch and help"},
      {{"call"}, 2, "zqt: the method is missing: zqt call [OPTIONS] METHOD [ARG...]"},
      {{"call", "EncodingToHexZQT", "-x"}, 2, "zqt: unknown option -x; a text that starts with '-' goes after --"},
      {{"call", "--hx", "EncodingToHexZQT", "a"},
       2,
       "zqt: unknown option --hx (did you mean --hex?); a text that starts with '-' goes after --"},
      {{"call", "StrZQT", "--enc"}, 2, "zqt: --enc needs a value"},
      {{"call", "--hex=yes", "StrZQT", "1"}, 2, "zqt: --hex takes no value"},
      {{"call", "--enc", "Latin9", "StrZQT", "1"},
       2,
       "zqt: --enc: unknown encoding \"Latin9\" (a name: MacRoman, UTF16, WindowsLatin1, ASCII, "
       "UTF8, UTF32, None, in any case; a decimal code; or 0x and up to eight hex digits)"},
      {{"call", "--without", "PluginGetStringDat", "StrZQT", "1"},
       2,
       "zqt: --without: \"PluginGetStringDat\" is no host entry point (did you mean "
       "PluginGetStringData?)"},
      {{"batch", "--host-version", "new"},
       2,
       "zqt: --host-version: \"new\" is not a number (0: the host reports no version)"},
      {{"list", "extra"}, 2, "zqt: unexpected argument \"extra\": zqt list takes options only"},
      {{"call", "--nil", "EncodingToHexZQT"}, 2, "zqt: --nil stands for an argument and goes after METHOD"},
      {{"call", "NoSuchMethodZQT"},
       1,
       "zqt: unknown method NoSuchMethodZQT (zqt list prints the registered declarations)"},
      {{"call", "StrZQT", "one"},
       1,
       "zqt: argument 1 (d as double) of StrZQT(d as double) as string: \"one\" is not a number "
       "(a decimal, or inf, -inf, nan)"},
      {{"list", "--plugin", "/no/such/plugin.so"}, 1, "zqt: cannot load plug-in /no/such/plugin.so"},
      {{"call", "StrZQT", "1"}, 0, ""},
      {{"list"}, 0, ""},
  };
  for (const Case& c : kCases) {
    // The arguments joined as they would be typed, so that a failing row can be told from the
    // others in the test's output.
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    ProcessRun run = RunZqt(c.args);
    EXPECT_EQ(run.status, c.status) << "zqt" << shown << "\n" << run.err;
    const std::vector<std::string> err = Lines(run.err);
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "") << "zqt" << shown;
      continue;
    }
    // The check of err[0] below needs at least one line. As an ASSERT it ends the whole test, so
    // later rows are not run after a silent failure.
    ASSERT_FALSE(err.empty()) << "zqt" << shown;
    EXPECT_TRUE(StartsWith(err[0], c.message)) << "zqt" << shown << "\n  said " << err[0];
    // A wrong command line leaves standard output empty, so a script never takes an error for a
    // result, and says exactly two things on standard error: what is wrong and which help to ask
    // for.
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
      ASSERT_EQ(err.size(), 2u) << run.err;
      // The size is tested first because the row without arguments has no args[0]. Only the three
      // real commands point to their own help: "call" leads to "zqt call --help", while "lst",
      // "--bogus" and "help nope" lead to "zqt --help".
      EXPECT_EQ(err[1], c.args.size() > 0 && (c.args[0] == "call" || c.args[0] == "list" || c.args[0] == "batch")
                            ? "zqt " + c.args[0] + " --help prints the usage"
                            : "zqt --help prints the usage");
    }
  }
}

TEST(ZqtHelp, ShowsTheVersionTheCommandsAndTheExitStatuses) {
  ProcessRun help = RunZqt({"--help"});
  EXPECT_EQ(help.status, 0);
  // ZQT_VERSION must be a string literal macro, since the compiler joins it with the literals on
  // both sides.
  EXPECT_TRUE(StartsWith(help.out, "zqt " ZQT_VERSION ": ")) << help.out;
  for (const char* part : {"zqt call [OPTIONS] METHOD [ARG...]", "zqt --version", "--without NAME",
                           "Exit status:", "  2  the command line is wrong"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  // help, -h and --help are one; `help COMMAND` is `COMMAND --help`.
  EXPECT_EQ(RunZqt({"help"}).out, help.out);
  EXPECT_EQ(RunZqt({"-h"}).out, help.out);
  for (const char* command : {"list", "call", "batch"}) {
    ProcessRun byHelp = RunZqt({"help", command});
    EXPECT_EQ(byHelp.status, 0);
    EXPECT_TRUE(StartsWith(byHelp.out, std::string("Usage: zqt ") + command)) << byHelp.out;
    // The two spellings are compared with each other in full, so a change to a command's usage
    // needs no change here as long as both print the same text.
    EXPECT_EQ(RunZqt({command, "--help"}).out, byHelp.out) << command;
  }
}

TEST(ZqtVersion, NamesTheVersionTheInstructionSetAndWhyAndIcu) {
  ProcessRun version = RunZqt({"--version"});
  EXPECT_EQ(version.status, 0);
  std::vector<std::string> lines = Lines(version.out);
  ASSERT_EQ(lines.size(), 3u) << version.out;
  EXPECT_EQ(lines[0], "zqt " ZQT_VERSION);
  EXPECT_TRUE(StartsWith(lines[1], "instruction set: ")) << lines[1];
  EXPECT_EQ(lines[2], "ICU " + runtime::IcuVersion());

  // getenv points into the environment, which setenv may change, so the value is copied first.
  // Afterwards `before` serves only to tell a variable that was unset from one that was set,
  // perhaps to an empty value.
  const char* before = std::getenv("ZQT_ISA");
  const std::string saved = before ? before : "";
  // The variable is set in the test's own process, and the zqt started next takes it from there.
  setenv("ZQT_ISA", "scalar", 1);
  EXPECT_EQ(Lines(RunZqt({"--version"}).out).at(1), "instruction set: scalar (ZQT_ISA=scalar)");
  setenv("ZQT_ISA", "altivec", 1);
  // An unknown name is no error: zqt still prints its version lines and says in the second one
  // that the setting was ignored.
  EXPECT_NE(Lines(RunZqt({"--version"}).out).at(1).find("(ZQT_ISA=altivec is no known set; ignored)"),
            std::string::npos);
  // Puts the variable back as it was, so that tests run later in this process start zqt with the
  // caller's choice of instruction set.
  if (before) {
    setenv("ZQT_ISA", saved.c_str(), 1);
  } else {
    unsetenv("ZQT_ISA");
  }
}

TEST(ZqtOutput, AFailedWriteGivesTheSystemsReasonAndExitStatusOne) {
  const std::string kRequest = "{\"method\": \"StrZQT\", \"args\": [1]}\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is the part before the system's reason, which the loop appends. Batch appears
  // with the default number of jobs, with one and with three, because the failure must read the
  // same however the work is spread.
  const Case kCases[] = {
      {{"call", "StrZQT", "1"}, "zqt: cannot write the result: "},
      {{"call", "--hex", "EncodingToHexZQT", "abc"}, "zqt: cannot write the result: "},
      {{"list"}, "zqt: cannot write to standard output: "},
      {{"--version"}, "zqt: cannot write to standard output: "},
      {{"batch"}, "zqt: cannot write the answers: "},
      {{"batch", "--jobs", "1"}, "zqt: cannot write the answers: "},
      {{"batch", "--jobs", "3"}, "zqt: cannot write the answers: "},
  };
  for (const Case& c : kCases) {
    // /dev/full can be opened, but writing to it fails with ENOSPC; the closed output below fails
    // with EBADF. Standard error is compared whole, so several threads that meet the same failure
    // must still produce a single message.
    ProcessRun full = RunZqtWith(c.args, {.input = kRequest, .outputPath = "/dev/full"});
    EXPECT_EQ(full.status, 1) << c.args[0];
    EXPECT_EQ(full.err, c.message + "No space left on device\n");
    ProcessRun closed = RunZqtWith(c.args, {.input = kRequest, .closeOutput = true});
    EXPECT_EQ(closed.status, 1) << c.args[0];
    EXPECT_EQ(closed.err, c.message + "Bad file descriptor\n");
  }
}

TEST(ZqtBatch, AnswersALineHoldingANulWithOneErrorAndReadsTheNextLine) {
  using namespace std::string_literals;
  // The s suffix builds a std::string with the literal's full length. As plain character pointers
  // the first two pieces would end at their NUL. The first line holds two complete requests around
  // the NUL, the second has junk after it, and the third is good.
  const std::string input = "{\"method\":\"StrZQT\",\"args\":[1]}\0{\"method\":\"StrZQT\",\"args\":[2]}\n"s +
                            "{\"method\":\"StrZQT\",\"args\":[1]}\0garbage\n"s +
                            "{\"method\":\"StrZQT\",\"args\":[3]}\n";
  ProcessRun run = RunZqt({"batch"}, input);
  // Requests that fail inside a batch are reported in their answers and do not change the exit
  // status.
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> answers = Lines(run.out);
  ASSERT_EQ(answers.size(), 3u) << run.out;
  // The request before the NUL is 30 bytes long, so the NUL stands at column 31 in both bad lines.
  // The four backslashes are two in the output, which JSON reads as one.
  const std::string kNul =
      "{\"error\": \"not JSON: a NUL byte at column 31 (a request line holds none; in a JSON string "
      "it is written \\\\u0000)\"}";
  EXPECT_EQ(answers[0], kNul);
  EXPECT_EQ(answers[1], kNul);
  // The hex is the text byte by byte: 33 is '3', 2E is '.', 30 is '0'.
  EXPECT_EQ(answers[2],
            "{\"result\": {\"hex\": \"332E30\", \"enc\": \"ASCII\", \"text\": \"3.0\"}, "
            "\"exception\": null, \"leaked\": 0}");
}

// The progress line is for a person watching a terminal: with standard error
// into a pipe (or standard input from one) zqt writes none, on any number of
// threads.
TEST(ZqtBatch, WritesNoProgressLineIntoAPipe) {
  char path[] = "/tmp/zqt_progress_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string request = "{\"method\": \"StrZQT\", \"args\": [1]}\n";
  // The cast keeps the comparison with write's signed result between signed values. A short write
  // ends the test here, since the count of 1000 answers below depends on a complete file.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
  close(fd);
  for (const char* jobs : {"1", "4"}) {
    ProcessRun fromFile = RunZqtWith({"batch", "--progress", "--jobs", jobs}, {.inputPath = path});
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.err, "");
    EXPECT_EQ(Lines(fromFile.out).size(), 1000u);
    ProcessRun fromPipe = RunZqt({"batch", "--progress", "--jobs", jobs}, request);
    EXPECT_EQ(fromPipe.err, "");
  }
  unlink(path);
}

TEST(ZqtSuggestions, NameTheNearestRegisteredMethodsInCallAndInBatch) {
  struct Case {
    const char* name;
    const char* suggestion;
  };
  // One name is really misspelt, the other two differ from the registered name in case alone,
  // which still makes them unknown.
  const Case kCases[] = {
      {"CountOccurrencesZQT", "CountOccurancesZQT"},
      {"strzqt", "StrZQT"},
      {"EncodingToHtmlZQT", "EncodingToHTMLZQT"},
  };
  for (const Case& c : kCases) {
    const std::string expected = std::string("unknown method ") + c.name + " (did you mean " + c.suggestion + "?)";
    ProcessRun call = RunZqt({"call", c.name, "a", "b"});
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.err, "zqt: " + expected + "\n");
    ProcessRun batch = RunZqt({"batch"}, std::string("{\"method\": \"") + c.name + "\", \"args\": []}\n");
    EXPECT_EQ(batch.out, "{\"error\": \"" + expected + "\"}\n");
  }
}

// The same numbers through call and through batch: the same double, or the
// same reason for refusing it.
TEST(ZqtNumbers, CallAndBatchReadDoublesAlike) {
  struct Case {
    const char* callText;
    const char* json;
    const char* result;  // StrZQT's text, or "" for a refusal
  };
  // 1e-400 lies below the smallest double above zero and is read as zero with its sign kept, while
  // 1e400 lies above the largest and is refused. JSON has no number for infinity, so batch takes
  // it as a string.
  const Case kCases[] = {
      {"1e-400", "1e-400", "0.0"},  {"-1e-400", "-1e-400", "-0.0"}, {"2.5", "2.5", "2.5"},
      {"-inf", "\"-inf\"", "-INF"}, {"inf", "\"inf\"", "INF"},      {"1e400", "1e400", ""},
      {"-1e400", "-1e400", ""},
  };
  for (const Case& c : kCases) {
    ProcessRun call = RunZqt({"call", "StrZQT", c.callText});
    ProcessRun batch = RunZqt({"batch"}, std::string("{\"method\": \"StrZQT\", \"args\": [") + c.json + "]}\n");
    const nlohmann::json answer = nlohmann::json::parse(batch.out, nullptr, false);
    if (*c.result == '\0') {
      EXPECT_EQ(call.status, 1) << c.callText;
      EXPECT_NE(call.err.find("is out of the double range"), std::string::npos) << call.err;
      EXPECT_NE(answer.value("error", "").find("is out of the double range"), std::string::npos) << batch.out;
      continue;
    }
    EXPECT_EQ(call.status, 0) << c.callText << ": " << call.err;
    // The output of call must equal the text in the batch answer exactly, which also shows that
    // call adds no newline when it writes to a pipe.
    EXPECT_EQ(answer["result"]["text"], call.out) << c.callText << ": " << batch.out;
  }
  // nan is taken by both.
  ProcessRun nan = RunZqt({"call", "StrZQT", "nan"});
  EXPECT_EQ(nan.status, 0);
  ProcessRun nanBatch = RunZqt({"batch"}, "{\"method\": \"StrZQT\", \"args\": [\"nan\"]}\n");
  EXPECT_EQ(nlohmann::json::parse(nanBatch.out)["result"]["text"], nan.out);
}

TEST(ZqtTerminal, ShowsControlBytesAsEscapesAndNilAsNil) {
  // The ten bytes are ESC, "[31m", "red", a NUL and a BEL. Sent raw to a terminal, the first five
  // would turn the text red.
  ProcessRun colour = RunZqtOnTerminal({"call", "DecodingFromHexZQT", "1B5B33316D7265640007"});
  EXPECT_EQ(colour.status, 0);
  EXPECT_EQ(colour.out, "\\x1b[31mred\\0\\x07\n");
  EXPECT_EQ(colour.out.find('\x1b'), std::string::npos);
  // The same bytes to a pipe are the bytes.
  EXPECT_EQ(RunZqt({"call", "DecodingFromHexZQT", "1B5B33316D7265640007"}).out, std::string("\x1B[31mred\0\x07", 10));

  // The nil string is "nil"; an empty line is an empty string.
  EXPECT_EQ(RunZqtOnTerminal({"call", "EncodingToHexZQT", ""}).out, "nil\n");
  EXPECT_EQ(RunZqtOnTerminal({"call", "--hex", "EncodingToHexZQT", "--nil"}).out, "nil\n");
  // A message that quotes a control byte shows it escaped too.
  ProcessRun message = RunZqtOnTerminal({"call", "\x1B[2JZQT"});
  EXPECT_EQ(message.status, 1);
  EXPECT_EQ(message.out.find('\x1b'), std::string::npos) << message.out;
  EXPECT_NE(message.out.find("unknown method \\x1b[2JZQT"), std::string::npos) << message.out;
}

TEST(ZqtCall, TakesEncodingsByHexadecimalCodeAndInAnyCaseAndConvertsTextsToThem) {
  struct Case {
    const char* enc;
    const char* shown;
  };
  // The first three rows name one encoding by hex code, name and decimal code: 0x500 is 1280. The
  // letter é is E9 there, the two bytes E9 00 in UTF16 and 8E in MacRoman. The word after the hex
  // is the encoding of the result, None in each row.
  const Case kCases[] = {
      {"0x00000500", "E9 None"}, {"windowslatin1", "E9 None"}, {"1280", "E9 None"},
      {"UTF16", "E900 None"},    {"macroman", "8E None"},
  };
  for (const Case& c : kCases) {
    // ConcatBinaryStringsZQT joins the bytes of its arguments as they are.
    ProcessRun run = RunZqt({"call", "--hex", "--enc", c.enc, "ConcatBinaryStringsZQT", "\xC3\xA9", ""});
    EXPECT_EQ(run.status, 0) << c.enc << ": " << run.err;
    EXPECT_EQ(run.out, std::string(c.shown) + "\n") << c.enc;
  }
  ProcessRun ascii = RunZqt({"call", "--enc", "ascii", "ConcatBinaryStringsZQT", "\xC3\xA9", ""});
  EXPECT_EQ(ascii.status, 1);
  EXPECT_NE(ascii.err.find("the text cannot be encoded in ASCII"), std::string::npos) << ascii.err;
}

TEST(ZqtCall, RefusesAnEmptyPathAClosedStandardInputAndAFileTooLargeBeforeReadingIt) {
  ProcessRun empty = RunZqt({"call", "EncodingToHexZQT", "@"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("\"@\" names no file"), std::string::npos) << empty.err;

  ProcessRun closed = RunZqtWith({"call", "EncodingToHexZQT", "-"}, {.closeInput = true});
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find(": standard input is closed"), std::string::npos) << closed.err;
  ProcessRun closedBatch = RunZqtWith({"batch"}, {.closeInput = true});
  EXPECT_EQ(closedBatch.status, 1);
  EXPECT_EQ(closedBatch.err, "zqt: standard input is closed\n");

  // 2^31 bytes that take no room: refused from its size, with nothing read.
  char path[] = "/tmp/zqt_process_large_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // 2^31 is 2147483648, one byte more than the limit. The shift is done in off_t because the value
  // does not fit a 32-bit int.
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
  close(fd);
  ProcessRun large = RunZqt({"call", "DetectUnicodeMarkersZQT", std::string("@") + path});
  unlink(path);
  EXPECT_EQ(large.status, 1);
  EXPECT_NE(large.err.find(std::string("cannot read ") + path +
                           ": it holds more than 2147483647 bytes, the most a host string can hold"),
            std::string::npos)
      << large.err;
  if (test::EmulatorWords().empty()) {
    // 64 MiB is a thirty-second of the file's 2 GiB, so a process that had loaded the file would
    // be far above it.
    EXPECT_LT(large.maxResidentKiB, 64 * 1024) << "the file was read";
  }
}

}  // namespace
