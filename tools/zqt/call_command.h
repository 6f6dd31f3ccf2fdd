// `zqt call METHOD ARG...`: one call for a person at a shell, or for a
// script that works on files. Arguments are read from their command-line
// text by the parameter's type; a string argument is a literal text, the
// bytes of a file (@PATH) or of standard input (-). A string result is
// written as its bytes to a pipe or a file, and printed as text (or as its
// bytes and tag) on a terminal. `zqt call --help METHOD` prints the method's
// declarations and its entry in the reference.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_abi.h"
#include "tools/zqt/invocation.h"
#include "tools/zqt/plugin_loader.h"

namespace zqt {

struct CallOptions {
  // Print a string result as "HEXDIGITS TAG" (nil as "nil"), a line.
  bool hex = false;
  // Write a string result's bytes unchanged, with nothing added (zqt sets it
  // when standard output is not a terminal); otherwise a string result is
  // printed as a line of text.
  bool resultBytes = false;
  // Take every string argument as literal text, "@..." and "-" included.
  bool literalText = false;
  // The tag of the bytes of @PATH and - arguments.
  uint32_t encoding = EncodingUTF8;
};

// What a string argument's command-line text stands for:
//   "-"       the bytes of standard input;
//   "@PATH"   the bytes of the file PATH;
//   "@@TEXT"  the literal text "@TEXT" (one '@' taken off);
//   other     the literal text itself (UTF-8).
// With `literalText`, every text is literal.
struct StringSource {
  enum class Kind { Text, File, StandardInput };
  Kind kind = Kind::Text;
  std::string_view value;   // the text, or the path
};
StringSource ClassifyStringArgument(std::string_view text, bool literalText);

// The bytes that @PATH and - arguments stand for: files read whole, and
// standard input read once, at its first "-" (every "-" gets its bytes).
class ArgumentInput {
 public:
  explicit ArgumentInput(std::istream& standardInput) : standardInput_(standardInput) {}

  // The bytes of `source` (File or StandardInput). Nullopt, with `error` set
  // ("cannot read PATH: No such file or directory", or that it holds more
  // bytes than a host string can), when they cannot be had.
  std::optional<std::string> Read(const StringSource& source, std::string* error);

 private:
  std::istream& standardInput_;
  std::optional<std::string> standardInputBytes_;
};

// Adds the value of `text` for parameter `p`: a string parameter takes what
// ClassifyStringArgument says (a literal text tagged UTF-8, or bytes tagged
// `options.encoding`); an integer a decimal in the signed 32-bit range; a
// boolean "true" or "false" (any case); a double a decimal number or "inf",
// "-inf", "nan". False, with `error` set to what is wrong with the value
// (e.g. "\"x\" is not an integer in the signed 32-bit range"), otherwise.
bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, std::string_view text,
                            const CallOptions& options, ArgumentInput& input, std::string* error);

// How a result is printed as a line: a string's text (or, when it cannot be
// read as text, its bytes and tag as with `hex`); an integer or boolean as
// written; a double in its shortest exact form. With `hex` a string is shown
// as "HEXDIGITS TAG", and nil as "nil".
std::string FormatResult(const ResultValue& result, bool hex);

// Calls METHOD with the arguments' texts and writes the result on `out`: a
// string result's bytes as they are with `options.resultBytes` (nothing for
// nil), otherwise a line. Bad requests, exceptions, leaks and changed
// arguments are reported on `err`; a bad argument is named with its
// parameter and the declaration. Returns the exit status: 0 after a clean
// call (a raised exception is an outcome of the method, not a failure), 1
// when the request is bad, 3 when the call leaked or changed an argument.
int RunCall(const Plugin& plugin, std::string_view method, const std::vector<std::string>& args,
            const CallOptions& options, std::istream& in, std::ostream& out, std::ostream& err);

// `zqt call --help METHOD`: the method's registered declarations, one a
// line, then, when `reference` (the text of methods.md; may be empty) has
// sections about it, a blank line and those sections. Returns 0, or 1 with a
// message on `err` for an unknown method.
int RunCallHelp(const Plugin& plugin, std::string_view method, std::string_view reference,
                std::ostream& out, std::ostream& err);

}  // namespace zqt
