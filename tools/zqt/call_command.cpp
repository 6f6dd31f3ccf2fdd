// The `call` command: arguments from their command-line texts, the result as
// one line of text, and faults of the call reported on the error stream.
#include "tools/zqt/call_command.h"

#include <ostream>

#include "tools/zqt/text_helpers.h"

namespace zqt {

bool AddCommandLineArgument(Arguments& arguments, const Parameter& p, std::string_view text,
                            std::string* error) {
  auto fail = [&](std::string_view expected) {
    if (error) {
      *error = "parameter " + p.name + " as " + std::string(TypeName(p.type)) + ": \"" +
               std::string(text) + "\" is not " + std::string(expected);
    }
    return false;
  };
  switch (p.type) {
    case Type::String:
      arguments.AddString(runtime::NewString(text, EncodingUTF8));
      return true;
    case Type::Integer: {
      std::optional<int32_t> value = ParseInt32(text);
      if (!value) return fail("an integer in the signed 32-bit range");
      arguments.AddInteger(*value);
      return true;
    }
    case Type::Boolean:
      if (EqualsIgnoringCase(text, "true")) {
        arguments.AddBoolean(true);
      } else if (EqualsIgnoringCase(text, "false")) {
        arguments.AddBoolean(false);
      } else {
        return fail("true or false");
      }
      return true;
    case Type::Double: {
      std::optional<double> value = NamedDouble(text);
      if (!value) value = ParseDouble(text);
      if (!value) return fail("a number");
      arguments.AddDouble(*value);
      return true;
    }
  }
  return fail("a value");
}

std::string FormatResult(const ResultValue& result, bool hex) {
  if (const auto* s = std::get_if<StringResult>(&result)) {
    if (hex) return s->nil ? "nil" : Hex(s->bytes) + " " + EncodingTag(s->encoding);
    if (s->nil) return "";
    if (s->text) return *s->text;
    return Hex(s->bytes) + " " + EncodingTag(s->encoding);
  }
  if (const auto* i = std::get_if<int32_t>(&result)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&result)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&result)) return FormatDouble(*d);
  return "";
}

int RunCall(const Plugin& plugin, std::string_view method, const std::vector<std::string>& args,
            bool hex, std::ostream& out, std::ostream& err) {
  std::string why;
  const Method* m = plugin.Find(method, args.size(), &why);
  if (!m) {
    err << "zqt: " << why << "\n";
    return 1;
  }
  const std::vector<Parameter>& parameters = m->declaration->parameters;
  Arguments arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!AddCommandLineArgument(arguments, parameters[i], args[i], &why)) {
      err << "zqt: " << why << "\n";
      return 1;
    }
  }
  for (size_t i = args.size(); i < parameters.size(); ++i) arguments.AddDefault(parameters[i]);

  Outcome outcome = Invoke(*m, arguments);
  const auto* s = std::get_if<StringResult>(&outcome.result);
  if (!hex && s && !s->nil && !s->text) {
    err << "zqt: the result cannot be read as text in its encoding; shown as bytes and tag\n";
  }
  out << FormatResult(outcome.result, hex) << "\n";

  if (outcome.exception) {
    err << "zqt: " << m->declaration->name << " raised " << outcome.exception->className << ": "
        << outcome.exception->message.value_or("(no message)") << "\n";
  }
  int status = 0;
  if (outcome.leaked != 0) {
    err << "zqt: fault: the call left " << outcome.leaked
        << " host strings, objects, string-data copies or blocks alive\n";
    status = 3;
  }
  if (outcome.argumentsChanged) {
    err << "zqt: fault: the call changed a string argument\n";
    status = 3;
  }
  return status;
}

}  // namespace zqt
