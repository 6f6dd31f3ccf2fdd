// The `call` command.
#include "tools/zqt/call_command.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

#include "tools/zqt/batch.h"

namespace zqt {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string Tag(uint32_t encoding) {
  if (auto name = runtime::EncodingName(encoding)) return std::string(*name);
  return std::to_string(encoding);
}

}  // namespace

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
      int32_t value = 0;
      if (!ParseWhole(text, value)) return fail("an integer in the signed 32-bit range");
      arguments.AddInteger(value);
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
      double value = 0;
      if (text == "inf") {
        value = std::numeric_limits<double>::infinity();
      } else if (text == "-inf") {
        value = -std::numeric_limits<double>::infinity();
      } else if (text == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
      } else if (!ParseWhole(text, value)) {
        return fail("a number");
      }
      arguments.AddDouble(value);
      return true;
    }
  }
  return fail("a value");
}

std::string FormatResult(const ResultValue& result, bool hex) {
  if (const auto* s = std::get_if<StringResult>(&result)) {
    if (hex) return s->nil ? "nil" : Hex(s->bytes) + " " + Tag(s->encoding);
    if (s->nil) return "";
    if (s->text) return *s->text;
    return Hex(s->bytes) + " " + Tag(s->encoding);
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
