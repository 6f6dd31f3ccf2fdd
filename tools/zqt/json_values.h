// The JSON forms of the values that cross the batch protocol: an argument read
// from a request's JSON value for its declared parameter, and a result, an
// exception and any text written into an answer line.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "tools/zqt/declaration.h"
#include "tools/zqt/invocation.h"

namespace zqt {

// A request that cannot be carried out; the message becomes the answer's
// "error".
struct RequestError {
  std::string message;
};

// Adds to `arguments` the value that `value` gives for parameter `p`, the
// request's argument number `index` (from 0):
//   string:  null (the nil string) or an object with exactly one of "hex"
//            (digits of either case) and "text" (encoded into the tag's
//            encoding), and optionally "enc" (a name or a code; default UTF8);
//   integer: a JSON integer in the signed 32-bit range;
//   boolean: true or false;
//   double:  a JSON number or one of "inf", "-inf", "nan", "-0.0".
// Throws RequestError naming the argument, e.g.
// "argument 2 (digits as integer): 2147483648 is out of the signed 32-bit
// range", when the value is not of the parameter's kind or out of its range;
// the strings already added stay owned by `arguments`.
void AddJsonArgument(Arguments& arguments, const nlohmann::json& value, size_t index,
                     const Parameter& p);

// Appends `utf8` as a JSON string literal, quotes included: control
// characters, quote and backslash escaped, well-formed UTF-8 kept, and each
// ill-formed sequence (a stray byte, a sequence cut short, an overlong form, a
// surrogate) replaced by U+FFFD, so that the line stays valid JSON whatever
// bytes an error message or an exception message quotes.
void AppendJsonString(std::string& out, std::string_view utf8);

// Appends a result as the answer's "result" value: null for no result and for
// the nil string; {"hex": ..., "enc": ..., "text": ...} for a string (upper-case
// digits; the tag's name, or its number when it has none; "text" left out when
// the bytes cannot be read in their tag's encoding); an integer; true or false;
// a double in FormatDouble's form, with "inf", "-inf" and "nan" as strings.
void AppendJsonResult(std::string& out, const ResultValue& result);

// Appends the answer's "exception" value: null, or
// {"class": ..., "message": ...} with "message" null when it was set to nil.
void AppendJsonException(std::string& out,
                         const std::optional<runtime::RaisedException>& exception);

}  // namespace zqt
