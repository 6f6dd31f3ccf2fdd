// The built `zqt` run as a child process, as users and scripts run it: with
// bytes on its standard input (or with it closed), its output captured (or
// sent to a given file, such as /dev/full), or on a pseudo-terminal. The
// command is made by child_process.h, so that a cross build starts zqt
// through its emulator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// The zqt of this build.
std::string ZqtPath();

struct ProcessRun {
  int status = -1;  // exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  int64_t maxResidentKiB = 0;  // its peak resident memory, as the system counts it
};

struct ZqtStreams {
  std::string input = {};       // the bytes of standard input
  std::string inputPath = {};   // standard input from this file instead of `input`
  bool closeInput = false;      // start zqt with standard input closed
  std::string outputPath = {};  // standard output to this file instead of captured
  bool closeOutput = false;     // start zqt with standard output closed
};

// Runs zqt with `args`, `input` on its standard input.
ProcessRun RunZqt(const std::vector<std::string>& args, const std::string& input = "");
// The same with the streams set up as `streams` says.
ProcessRun RunZqtWith(const std::vector<std::string>& args, const ZqtStreams& streams);

// Runs zqt with `args` on a terminal (a pseudo-terminal for its standard
// input, output and error); `out` is what it wrote there, with the
// terminal's "\r\n" line ends read back as "\n", and `err` is empty.
ProcessRun RunZqtOnTerminal(const std::vector<std::string>& args);

}  // namespace test
