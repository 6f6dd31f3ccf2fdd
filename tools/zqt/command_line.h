// zqt's command line: the commands (`list`, `call`, `batch`, `help`), their
// options, and the texts of --help and --version. Parsing only: nothing is
// loaded or read here, so that every way of getting the command line wrong
// is a usage error (exit status 2) before anything runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/host_abi.h"

namespace zqt {

// zqt's exit statuses.
inline constexpr int kExitSuccess = 0;
// The request failed: an unknown method, a wrong number of arguments, a value
// that does not fit its parameter, a file that cannot be read, a plug-in that
// cannot be loaded, output that cannot be written.
inline constexpr int kExitFailure = 1;
// The command line is wrong: an unknown command or option, a missing method
// name, an option without its value or with a bad one.
inline constexpr int kExitUsage = 2;
// A fault of the plug-in: the call left something alive or changed a string
// argument.
inline constexpr int kExitFault = 3;

// The options that every command takes.
struct CommonOptions {
  std::string plugin;                          // --plugin; empty: the default
  std::optional<double> hostVersion = 2012.0;  // --host-version; 0 gives nullopt
  std::vector<std::string> without;            // --without, each a host entry point
};

// One argument of `zqt call` as given: a text (what it stands for is the
// call command's to say), or the nil string (--nil).
struct CallArgument {
  std::string text;
  bool nil = false;

  // A text converts, so that a list of texts is a list of arguments.
  CallArgument(std::string t = {}) : text(std::move(t)) {}
  CallArgument(const char* t) : text(t) {}
  static CallArgument Nil() {
    CallArgument a;
    a.nil = true;
    return a;
  }
};

struct CommandLine {
  enum class Command { kHelp, kVersion, kList, kCall, kBatch };
  Command command = Command::kHelp;
  // kHelp: "" for zqt's help, or "list", "call", "batch".
  std::string helpTopic;
  CommonOptions common;

  // kBatch.
  std::optional<int> jobs;  // --jobs; nullopt: the processors this process may use
  bool progress = false;    // --progress

  // kCall.
  bool hex = false;                  // --hex
  bool literalText = false;          // --text
  uint32_t encoding = EncodingUTF8;  // --enc
  bool methodHelp = false;           // --help given: print the help of `method` (or of call)
  std::string method;
  std::vector<CallArgument> arguments;
};

// A command line that cannot be run, and the command whose help explains it
// ("" for zqt's own).
struct UsageError {
  std::string message;
  std::string command;
};

// Reads the arguments after the program name.
//   zqt --help | -h | help [COMMAND]          help
//   zqt --version                             version
//   zqt list  [COMMON]
//   zqt batch [COMMON] [--jobs N] [--progress]
//   zqt call  [COMMON] [--hex] [--text] [--enc ENC] [--help] METHOD [ARG...]
//   COMMON: --plugin PATH, --host-version V, --without NAME (repeatable)
// Options take their value as the next argument or after '=' ("--enc=UTF16").
// In `call`, options may stand anywhere before "--"; an argument that is a
// negative number ("-5", "-1.5e3", "-inf") or "-" is a value, "--nil" is the
// nil string, and every other one that starts with '-' is an option, so a
// text that starts with '-' goes after "--". Example: {"call", "StrZQT",
// "-inf"} calls StrZQT with the argument "-inf".
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string_view>& args);

// The help of `command` ("" for zqt's own: every command, the options and
// the exit statuses), for --help.
std::string HelpText(std::string_view command);

// "zqt VERSION", the instruction set that the wide paths use and why, and
// ICU's version, one a line, for --version.
std::string VersionText();

}  // namespace zqt
