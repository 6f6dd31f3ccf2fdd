// How a test starts a program of the build (zqt) as a process of its own. On
// a native build that is the program itself. A cross build's tests run
// under an emulator (qemu-aarch64 for the aarch64 build), and from there a
// program of the build cannot be started directly: the machine has no
// handler for its format, and exec fails with "Exec format error". So CTest
// passes the emulator to the tests in ZQT_EMULATOR (its command line, words
// separated by spaces; unset on a native build), and the child is started
// through it, as CTest starts the test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace test {

// The words of ZQT_EMULATOR; none when it is unset or empty.
inline std::vector<std::string> EmulatorWords() {
  std::vector<std::string> words;
  const char* emulator = std::getenv("ZQT_EMULATOR");
  if (emulator == nullptr) return words;
  std::istringstream in(emulator);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The argument vector that starts `program` with `args`: the emulator's
// words (if any), the program, the arguments.
// Example: ProgramCommand("build/zqt", {"list"}) is {"build/zqt", "list"}
// natively, {"/usr/bin/qemu-aarch64", "build/zqt", "list"} in the aarch64 build.
inline std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& args = {}) {
  std::vector<std::string> command = EmulatorWords();
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The same command as a line for /bin/sh (popen, system), every word in
// single quotes.
inline std::string ShellCommand(const std::string& program, const std::vector<std::string>& args = {}) {
  std::string line;
  for (const std::string& word : ProgramCommand(program, args)) {
    if (!line.empty()) line += ' ';
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

// Pointers into `command` for execv, ending with a null pointer; `command`
// must outlive them. Made before fork, so that the child only calls exec.
inline std::vector<char*> ExecArguments(std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace test
