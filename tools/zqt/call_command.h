// `zqt call METHOD ARG...`: one call for a person at a shell, or for a
// script that works on files. Arguments are read from their command-line
// text by the parameter's type; a string argument is a literal text, the
// bytes of a file (@PATH) or of standard input (-), or the nil string. A
// string result is written as its bytes to a pipe or a file, straight from
// the host string, and printed as text (or as its bytes and tag) on a
// terminal. `zqt call --help METHOD` prints the method's declarations and
// its entry in the reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_abi.h"
#include "tools/zqt/command_line.h"
#include "tools/zqt/file_bytes.h"
#include "tools/zqt/invocation.h"
#include "tools/zqt/method_reference.h"
#include "tools/zqt/plugin_loader.h"

namespace zqt {

struct CallOptions {
  // Print a string result as "HEXDIGITS TAG" (nil as "nil"), a line.
  bool hex = false;
  // Write a string result's bytes unchanged, with nothing added (zqt sets it
  // when standard output is not a terminal); otherwise a string result is
  // printed as a line of text for a person, control characters escaped.
  bool resultBytes = false;
  // Take every string argument as literal text, "@..." and "-" included.
  bool literalText = false;
  // The encoding of string arguments: the tag of the bytes of @PATH and -
  // arguments, and the encoding that literal texts are converted to.
  uint32_t encoding = EncodingUTF8;
};

// What a string argument's command-line text stands for:
//   "-"       the bytes of standard input;
//   "@PATH"   the bytes of the file PATH ("@" alone names no file);
//   "@@TEXT"  the literal text "@TEXT" (one '@' taken off);
//   other     the literal text itself (UTF-8).
// With `literalText`, every text is literal.
struct StringSource {
  enum class Kind { kText, kFile, kStandardInput };
  Kind kind = Kind::kText;
  std::string_view value;  // the text, or the path
};
StringSource ClassifyStringArgument(std::string_view text, bool literalText);

// The bytes that @PATH and - arguments stand for, as host strings that
// borrow them: a regular file mapped (measured first, so that one too large
// for a host string is refused before it is read), anything else read
// whole; standard input read once, at its first "-" (every "-" gets its
// bytes).
class ArgumentInput {
 public:
  // `standardInput`: the descriptor that "-" reads; -1 when it is closed.
  explicit ArgumentInput(int standardInput) : standardInput_(standardInput) {}

  // A new host string of the bytes of `source` (File or StandardInput),
  // tagged `encoding`. Null, with `error` set ("cannot read PATH: No such
  // file or directory", "standard input is closed", that it holds more
  // bytes than a host string can), when they cannot be had.
  REALstring Read(const StringSource& source, uint32_t encoding, std::string* error);

 private:
  int standardInput_;
  std::optional<LoadedBytes> standardInputBytes_;
};

// Adds the value of `argument` for parameter `p`: a string parameter takes
// the nil string for --nil, else what ClassifyStringArgument says (a literal
// text, converted to `options.encoding` unless that is UTF-8, or bytes
// tagged `options.encoding`); an integer a decimal in the signed 32-bit
// range; a boolean "true" or "false" (any case); a double what ReadDecimal
// reads, or "inf", "-inf", "nan". False, with `error` set to what is wrong
// with the value (e.g. "\"x\" is not an integer in the signed 32-bit range",
// "\"1e400\" is out of the double range"), otherwise.
bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, const CallArgument& argument,
                            const CallOptions& options, ArgumentInput& input, std::string* error);

// How a result is printed as a line: a string's text (or, when it cannot be
// read as text, its bytes and tag as with `hex`), "nil" for the nil string;
// an integer or boolean as written; a double in its shortest exact form.
// With `hex` a string is shown as "HEXDIGITS TAG", and nil as "nil". Control
// characters are left as they are (the caller escapes the line for a
// terminal).
std::string FormatResult(const ResultValue& result, bool hex);

// Where a call's input and output go: the descriptor that "-" reads (-1:
// closed) and the one that the result is written to.
struct CallStreams {
  int in = 0;
  int out = 1;
};

// Calls METHOD with the arguments and writes the result to `streams.out`:
// a string result's bytes as they are with `options.resultBytes` (nothing
// for nil), otherwise a line (escaped for a terminal). Bad requests,
// exceptions, leaks, changed arguments and a failed write (with the
// system's reason) are reported on `err`; a bad argument is named with its
// parameter and the declaration. Returns the exit status: kExitSuccess
// after a clean call (a raised exception is an outcome of the method, not a
// failure), kExitFailure when the request is bad or the result cannot be
// written, kExitFault when the call leaked or changed an argument.
int RunCall(const Plugin& plugin, std::string_view method, const std::vector<CallArgument>& args,
            const CallOptions& options, CallStreams streams, std::ostream& err);

// `zqt call --help METHOD`: the method's registered declarations, one a
// line, then, when the reference (methods.md) has sections about it, a
// blank line and those sections. When no reference was found, a note on
// `err` says where it was looked for; when the one found has no section on
// the method, a note says which file that is. Returns kExitSuccess, or
// kExitFailure with a message on `err` for an unknown method.
int RunCallHelp(const Plugin& plugin, std::string_view method, const MethodReferenceSource& reference,
                std::ostream& out, std::ostream& err);

}  // namespace zqt
