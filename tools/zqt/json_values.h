// The JSON forms of the values that cross the batch protocol: an argument read
// for its declared parameter from a request's JSON value (a value of the full
// parser's document, or one that the request reader kept), and a result, an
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
#include "tools/zqt/request_reader.h"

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
void AddJsonArgument(Arguments& arguments, const nlohmann::json& value, size_t index, const Parameter& p);

// The same value as AddJsonArgument adds, from a value that `reader` kept
// (one of its arguments). False, with nothing added, wherever AddJsonArgument
// would throw, and for a value the reader kept as Other: the caller then
// reads the line with the full parser, which words the error. A UTF-8 "text"
// becomes a host string of its bytes as they are (the reader has checked that
// they are well-formed UTF-8); other tags are encoded through the runtime.
// `scratch` is a buffer lent for decoding "hex" digits.
bool AddReadArgument(Arguments& arguments, const RequestReader& reader, const RequestValue& value, const Parameter& p,
                     std::string& scratch);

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

// Appends the "result" value for the raw result of a call whose declaration
// gives `type` (nullopt: no result), read while the result is alive: the same
// text as AppendJsonResult writes for the result that Invoke reads from it.
// Stops the process (as the runtime does) when a string result is not a live
// host string.
void AppendJsonRawResult(std::string& out, std::optional<Type> type, const RawResult& raw);

// Appends the answer's "exception" value: null, or
// {"class": ..., "message": ...} with "message" null when it was set to nil.
void AppendJsonException(std::string& out, const std::optional<runtime::RaisedException>& exception);

}  // namespace zqt
