// `zqt call METHOD ARG...`: one call for a person at a shell. Arguments are
// read from their command-line text by the parameter's type; the result is
// printed as text, or as its bytes and tag.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tools/zqt/invocation.h"
#include "tools/zqt/plugin_loader.h"

namespace zqt {

// Adds the value of `text` for parameter `p`: a string parameter takes the
// bytes of `text` tagged UTF-8; an integer a decimal in the signed 32-bit
// range; a boolean "true" or "false" (any case); a double a decimal number or
// "inf", "-inf", "nan". False, with `error` set, when `text` is not such a value.
bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, std::string_view text,
                            std::string* error);

// How a result is shown: a string's text (or, when it cannot be read as text,
// its bytes and tag as with `hex`); an integer or boolean as written; a double
// in its shortest exact form. With `hex` a string is shown as
// "HEXDIGITS TAG", and nil as "nil".
std::string FormatResult(const ResultValue& result, bool hex);

// Calls METHOD with the arguments' texts and prints the result on `out`, a
// line. Exceptions, leaks and changed arguments are reported on `err`.
// Returns the exit status: 0 after a clean call (a raised exception is an
// outcome of the method, not a failure), 1 when the request is bad, 3 when the
// call leaked or changed an argument.
int RunCall(const Plugin& plugin, std::string_view method, const std::vector<std::string>& args,
            bool hex, std::ostream& out, std::ostream& err);

}  // namespace zqt
