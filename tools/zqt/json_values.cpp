// Arguments are read with nlohmann-json; results and texts are written by
// hand, straight into the answer buffer.
#include "tools/zqt/json_values.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

using nlohmann::json;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";   // U+FFFD

// The range that the second byte of a sequence led by `lead` must fall in
// (which excludes overlong forms, surrogates and code points above U+10FFFF),
// and how many bytes the sequence has; length 0 for a byte that leads none.
struct SequenceShape {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};
constexpr SequenceShape ShapeOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many leading bytes of `bytes` (which starts at a byte of 0x80 or above)
// belong to the sequence it starts: its whole length when it is well formed,
// else the longest start of a well-formed sequence that it has, at least one
// byte (a byte that leads no sequence stands alone).
size_t SequencePrefix(std::string_view bytes) {
  SequenceShape shape = ShapeOf(static_cast<unsigned char>(bytes[0]));
  size_t n = 1;
  for (; n < static_cast<size_t>(shape.length) && n < bytes.size(); ++n) {
    unsigned char b = static_cast<unsigned char>(bytes[n]);
    unsigned char low = n == 1 ? shape.secondLow : 0x80;
    unsigned char high = n == 1 ? shape.secondHigh : 0xBF;
    if (b < low || b > high) break;
  }
  return n;
}

std::string DescribeParameter(size_t index, const Parameter& p) {
  return "argument " + std::to_string(index + 1) + " (" + p.name + " as " +
         std::string(TypeName(p.type)) + ")";
}

// A wrong value as an error message shows it: a scalar as written, an array or
// object by its kind alone (writing out a deeply nested one would recurse as
// deep as it is nested, and a long one would bury the message).
std::string DescribeValue(const json& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return value.dump();
}

uint32_t ParseEncoding(const json& enc, const std::string& where) {
  if (enc.is_string()) {
    const std::string& name = enc.get_ref<const std::string&>();
    if (auto code = runtime::EncodingFromName(name)) return *code;
    throw RequestError{where + ": unknown encoding name \"" + name + "\""};
  }
  if (enc.is_number_unsigned() && enc.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(enc.get<uint64_t>());
  }
  if (enc.is_number_integer() && enc.get<int64_t>() >= 0 &&
      enc.get<int64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(enc.get<int64_t>());
  }
  throw RequestError{where + ": \"enc\" must be an encoding name or a code from 0 to 4294967295"};
}

REALstring ParseStringArgument(const json& value, const std::string& where) {
  if (value.is_null()) return nullptr;
  if (!value.is_object()) {
    throw RequestError{where + ": expected null or an object with \"hex\" or \"text\""};
  }
  const json* hex = nullptr;
  const json* text = nullptr;
  const json* enc = nullptr;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "hex") hex = &it.value();
    else if (it.key() == "text") text = &it.value();
    else if (it.key() == "enc") enc = &it.value();
    else throw RequestError{where + ": unknown key \"" + it.key() + "\""};
  }
  if ((hex == nullptr) == (text == nullptr)) {
    throw RequestError{where + ": give exactly one of \"hex\" and \"text\""};
  }
  uint32_t encoding = enc ? ParseEncoding(*enc, where) : EncodingUTF8;

  if (hex) {
    if (!hex->is_string()) throw RequestError{where + ": \"hex\" must be a string of hex digits"};
    const std::string& digits = hex->get_ref<const std::string&>();
    size_t bad = 0;
    std::optional<std::string> bytes = DecodeHex(digits, &bad);
    if (!bytes && bad == digits.size()) {
      throw RequestError{where + ": \"hex\" has an odd number of digits"};
    }
    if (!bytes) {
      throw RequestError{where + ": \"hex\" has a character that is not a hex digit at offset " +
                         std::to_string(bad)};
    }
    return runtime::NewString(*bytes, encoding);
  }

  if (!text->is_string()) throw RequestError{where + ": \"text\" must be a string"};
  REALstring s = runtime::NewStringFromText(text->get_ref<const std::string&>(), encoding);
  if (!s) {
    if (!runtime::IsKnownEncoding(encoding)) {
      throw RequestError{where + ": cannot encode text in unknown encoding " +
                         EncodingTag(encoding)};
    }
    throw RequestError{where + ": the text cannot be encoded in " + EncodingTag(encoding)};
  }
  return s;
}

double ParseDoubleArgument(const json& value, const std::string& where) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    if (auto named = NamedDouble(value.get_ref<const std::string&>())) return *named;
  }
  throw RequestError{where + ": expected a number or one of \"inf\", \"-inf\", \"nan\", \"-0.0\""};
}

}  // namespace

void AddJsonArgument(Arguments& arguments, const json& value, size_t index, const Parameter& p) {
  switch (p.type) {
    case Type::String:
      arguments.AddString(ParseStringArgument(value, DescribeParameter(index, p)));
      return;
    case Type::Integer: {
      constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
      constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
      bool inRange = false;
      if (value.is_number_unsigned()) {
        inRange = value.get<uint64_t>() <= uint64_t{kMax};
      } else if (value.is_number_integer()) {
        inRange = value.get<int64_t>() >= kMin && value.get<int64_t>() <= kMax;
      } else if (!value.is_number_float() ||
                 (value.get<double>() >= kMin && value.get<double>() <= kMax)) {
        // A double beyond the range is reported as out of range instead: an
        // integer written with more than 64 bits reaches here as one.
        throw RequestError{DescribeParameter(index, p) + ": expected an integer, got " +
                           DescribeValue(value)};
      }
      if (!inRange) {
        throw RequestError{DescribeParameter(index, p) + ": " + value.dump() +
                           " is out of the signed 32-bit range"};
      }
      arguments.AddInteger(static_cast<int32_t>(value.get<int64_t>()));
      return;
    }
    case Type::Boolean:
      if (!value.is_boolean()) {
        throw RequestError{DescribeParameter(index, p) + ": expected true or false, got " +
                           DescribeValue(value)};
      }
      arguments.AddBoolean(value.get<bool>());
      return;
    case Type::Double:
      arguments.AddDouble(ParseDoubleArgument(value, DescribeParameter(index, p)));
      return;
  }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      size_t n = SequencePrefix(utf8.substr(i));
      if (n == static_cast<size_t>(ShapeOf(u).length)) {
        out.append(utf8.substr(i, n));
      } else {
        out += kReplacementCharacter;
      }
      i += n - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          AppendHex(out, utf8.substr(i, 1));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void AppendJsonResult(std::string& out, const ResultValue& result) {
  struct ResultWriter {
    std::string& out;
    void operator()(std::monostate) { out += "null"; }
    void operator()(const StringResult& s) {
      if (s.nil) {
        out += "null";
        return;
      }
      out += "{\"hex\": \"";
      AppendHex(out, s.bytes);
      out += "\", \"enc\": ";
      if (auto name = runtime::EncodingName(s.encoding)) {
        AppendJsonString(out, *name);
      } else {
        out += std::to_string(s.encoding);
      }
      if (s.text) {
        out += ", \"text\": ";
        AppendJsonString(out, *s.text);
      }
      out += "}";
    }
    void operator()(int32_t v) { out += std::to_string(v); }
    void operator()(bool v) { out += v ? "true" : "false"; }
    void operator()(double v) {
      std::string text = FormatDouble(v);
      if (std::isfinite(v)) {
        out += text;
      } else {
        AppendJsonString(out, text);
      }
    }
  };
  std::visit(ResultWriter{out}, result);
}

void AppendJsonException(std::string& out,
                         const std::optional<runtime::RaisedException>& exception) {
  if (!exception) {
    out += "null";
    return;
  }
  out += "{\"class\": ";
  AppendJsonString(out, exception->className);
  out += ", \"message\": ";
  if (exception->message) {
    AppendJsonString(out, *exception->message);
  } else {
    out += "null";
  }
  out += "}";
}

}  // namespace zqt
