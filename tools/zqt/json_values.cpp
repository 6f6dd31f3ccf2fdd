// Arguments are read from nlohmann-json's values or from the request reader's;
// results and texts are written by hand, straight into the answer buffer.
#include "tools/zqt/json_values.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

using nlohmann::json;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Which argument a message is about; described only when a message is
// written.
struct ArgumentPlace {
  // Counted from zero; Describe adds one, so index 0 is reported as "argument 1".
  size_t index;
  // A reference, so a place must not outlive the parameter it was made from.
  const Parameter& parameter;
};

std::string Describe(const ArgumentPlace& where) {
  return "argument " + std::to_string(where.index + 1) + " (" + where.parameter.name + " as " +
         std::string(TypeName(where.parameter.type)) + ")";
}

// A wrong value as an error message shows it: a scalar as written, an array or
// object by its kind alone (writing out a deeply nested one would recurse as
// deep as it is nested, and a long one would bury the message).
std::string DescribeValue(const json& value) {
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return value.dump();
}

uint32_t ParseEncoding(const json& enc, const ArgumentPlace& where) {
  if (enc.is_string()) {
    const std::string& name = enc.get_ref<const std::string&>();
    // A string may hold a name or a code in digits; ParseEncodingTag takes both.
    if (auto code = ParseEncodingTag(name)) return *code;
    throw RequestError{Describe(where) + ": unknown encoding name \"" + name + "\" (a name: " + EncodingNames() +
                       ", in any case; or a code: a number, or a string of " +
                       "decimal digits or of 0x and hex digits)"};
  }
  if (enc.is_number_unsigned() && enc.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(enc.get<uint64_t>());
  }
  // is_number_integer holds for unsigned values too, so a code that failed the test above is tried
  // again here and fails again: 4294967296 is over the limit, and one above 2^63-1 turns negative
  // as an int64_t. A number with a fraction or exponent is neither kind and goes to the error.
  if (enc.is_number_integer() && enc.get<int64_t>() >= 0 &&
      enc.get<int64_t>() <= std::numeric_limits<uint32_t>::max()) {
    return static_cast<uint32_t>(enc.get<int64_t>());
  }
  throw RequestError{Describe(where) + ": \"enc\" must be an encoding name or a code from 0 to 4294967295"};
}

REALstring ParseStringArgument(const json& value, const ArgumentPlace& where) {
  // JSON null is the nil string, which is not the same as an empty one. Any other string returned
  // carries a reference that the caller must hand on, as AddJsonArgument does through AddString.
  if (value.is_null()) return nullptr;
  if (!value.is_object()) {
    throw RequestError{Describe(where) + ": expected null or an object with \"hex\" or \"text\""};
  }
  const json* hex = nullptr;
  const json* text = nullptr;
  const json* enc = nullptr;
  // Walks every member instead of looking up the three names, so that a misspelt key is refused
  // and not silently ignored.
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "hex") hex = &it.value();
    else if (it.key() == "text") text = &it.value();
    else if (it.key() == "enc") enc = &it.value();
    else {
      throw RequestError{Describe(where) + ": unknown key \"" + it.key() +
                         "\" (a string argument takes \"hex\" or \"text\", and \"enc\")"};
    }
  }
  // The two tests are equal when both keys are missing and when both are given, so one comparison
  // refuses both cases.
  if ((hex == nullptr) == (text == nullptr)) {
    throw RequestError{Describe(where) + ": give exactly one of \"hex\" and \"text\""};
  }
  // Read before the contents, so when both are wrong the message is about "enc".
  uint32_t encoding = enc ? ParseEncoding(*enc, where) : EncodingUTF8;

  if (hex) {
    if (!hex->is_string()) throw RequestError{Describe(where) + ": \"hex\" must be a string of hex digits"};
    const std::string& digits = hex->get_ref<const std::string&>();
    size_t bad = 0;
    std::optional<std::string> bytes = DecodeHex(digits, &bad);
    // An offset equal to the length is the place of no character, so it marks the odd count: for
    // "abc", bad is 3. A smaller offset points at the offending character.
    if (!bytes && bad == digits.size()) {
      throw RequestError{Describe(where) + ": \"hex\" has an odd number of digits"};
    }
    if (!bytes) {
      throw RequestError{Describe(where) + ": \"hex\" has a character that is not a hex digit at offset " +
                         std::to_string(bad)};
    }
    // The bytes are taken as given and not checked here against the encoding, so a caller can pass
    // malformed text or a code the runtime does not know.
    return runtime::NewString(*bytes, encoding);
  }

  if (!text->is_string()) throw RequestError{Describe(where) + ": \"text\" must be a string"};
  REALstring s = runtime::NewStringFromText(text->get_ref<const std::string&>(), encoding);
  // Null here means failure, not the nil string, and must not reach the caller as a result.
  // IsKnownEncoding tells the two causes apart: a code without a known encoding, or characters
  // that the encoding lacks.
  if (!s) {
    if (!runtime::IsKnownEncoding(encoding)) {
      throw RequestError{Describe(where) + ": cannot encode text in unknown encoding " + EncodingTag(encoding)};
    }
    throw RequestError{Describe(where) + ": the text cannot be encoded in " + EncodingTag(encoding)};
  }
  return s;
}

double ParseDoubleArgument(const json& value, const ArgumentPlace& where) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    // JSON has no number for infinity or NaN, so these come as strings.
    if (auto named = NamedDouble(value.get_ref<const std::string&>())) return *named;
  }
  throw RequestError{Describe(where) + ": expected a number or one of \"inf\", \"-inf\", \"nan\", \"-0.0\""};
}

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    // The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass
    // as below 0x80.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void AppendStringResult(std::string& out, std::string_view bytes, uint32_t encoding,
                        const std::optional<std::string_view>& text) {
  out += "{\"hex\": \"";
  // The hex digits carry the exact bytes even when the text cannot be read, in which case "text"
  // is left out: the bytes of "hi" give 6869.
  AppendHex(out, bytes);
  out += "\", \"enc\": ";
  if (auto name = runtime::EncodingName(encoding)) {
    AppendJsonString(out, *name);
  } else {
    out += std::to_string(encoding);
  }
  if (text) {
    out += ", \"text\": ";
    AppendJsonString(out, *text);
  }
  out += "}";
}

}  // namespace

// A wrong value throws RequestError before anything is added, so the arguments hold just the
// values accepted so far.
void AddJsonArgument(Arguments& arguments, const json& value, size_t index, const Parameter& p) {
  switch (p.type) {
    case Type::kString: arguments.AddString(ParseStringArgument(value, {index, p})); return;
    case Type::kInteger: {
      constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
      constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
      // Stays false for a double outside the range, such as 1e30, which falls through to the range
      // message below. A double inside it is refused as not an integer, even 3.0.
      bool inRange = false;
      if (value.is_number_unsigned()) {
        // Compared as unsigned, because 2^64-1 read as an int64_t would be -1 and pass for a value
        // in range.
        inRange = value.get<uint64_t>() <= uint64_t{kMax};
      } else if (value.is_number_integer()) {
        inRange = value.get<int64_t>() >= kMin && value.get<int64_t>() <= kMax;
      } else if (!value.is_number_float() || (value.get<double>() >= kMin && value.get<double>() <= kMax)) {
        // A double beyond the range is reported as out of range instead: an
        // integer written with more than 64 bits reaches here as one.
        throw RequestError{Describe({index, p}) + ": expected an integer, got " + DescribeValue(value)};
      }
      if (!inRange) {
        throw RequestError{Describe({index, p}) + ": " + value.dump() + " is out of the signed 32-bit range"};
      }
      // The range is already checked, so neither conversion can change the value.
      arguments.AddInteger(static_cast<int32_t>(value.get<int64_t>()));
      return;
    }
    case Type::kBoolean:
      if (!value.is_boolean()) {
        throw RequestError{Describe({index, p}) + ": expected true or false, got " + DescribeValue(value)};
      }
      arguments.AddBoolean(value.get<bool>());
      return;
    case Type::kDouble: arguments.AddDouble(ParseDoubleArgument(value, {index, p})); return;
  }
}

namespace {

using Kind = RequestValue::Kind;

// "enc" as ParseEncoding reads it: a name or a code in a string, or an
// integer from 0 to 2^32-1 ("-0" among them).
std::optional<uint32_t> ReadEncoding(const RequestValue& enc) {
  switch (enc.kind) {
    case Kind::kString: return ParseEncodingTag(enc.text);
    case Kind::kUnsigned:
      if (enc.unsignedValue <= std::numeric_limits<uint32_t>::max()) {
        return static_cast<uint32_t>(enc.unsignedValue);
      }
      return std::nullopt;
    case Kind::kNegative:
      if (enc.negativeValue == 0) return 0;
      return std::nullopt;
    default: return std::nullopt;
  }
}

// A string argument as ParseStringArgument makes it; false where it throws.
bool ReadStringArgument(const RequestReader& reader, const RequestValue& value, std::string& scratch, REALstring* out) {
  if (value.kind == Kind::kNull) {
    *out = nullptr;
    return true;
  }
  if (value.kind != Kind::kObject) return false;
  // As in ParseStringArgument, equal tests mean neither or both were given. The members are looked
  // up through the reader, with kAbsent standing for one that was not in the object.
  if ((value.hex == RequestValue::kAbsent) == (value.textMember == RequestValue::kAbsent)) {
    return false;
  }
  uint32_t encoding = EncodingUTF8;
  if (value.enc != RequestValue::kAbsent) {
    std::optional<uint32_t> code = ReadEncoding(reader.Value(value.enc));
    if (!code) return false;
    encoding = *code;
  }
  if (value.hex != RequestValue::kAbsent) {
    const RequestValue& hex = reader.Value(value.hex);
    size_t bad = 0;
    // Decodes into the caller's scratch string, so a run of arguments can share one buffer. A
    // failure gives no reason, only false; bad is there because DecodeHexInto asks for it.
    if (hex.kind != Kind::kString || !DecodeHexInto(hex.text, scratch, &bad)) return false;
    *out = runtime::NewString(scratch, encoding);
    return true;
  }
  const RequestValue& text = reader.Value(value.textMember);
  if (text.kind != Kind::kString) return false;
  // Text that is to be UTF-8 goes in with its bytes as they are; only other encodings need a
  // conversion.
  REALstring s = encoding == EncodingUTF8 ? runtime::NewString(text.text, EncodingUTF8)
                                          : runtime::NewStringFromText(text.text, encoding);
  // Without this test a failed conversion would leave null in the result, and the argument would
  // pass for the nil string.
  if (!s) return false;
  *out = s;
  return true;
}

}  // namespace

// Accepts a value or returns false without a message. Each false comes before anything is added,
// so the arguments are then as they were and the caller can still deal with the same value in
// another way.
bool AddReadArgument(Arguments& arguments, const RequestReader& reader, const RequestValue& value, const Parameter& p,
                     std::string& scratch) {
  switch (p.type) {
    case Type::kString: {
      REALstring s = nullptr;
      if (!ReadStringArgument(reader, value, scratch, &s)) return false;
      arguments.AddString(s);
      return true;
    }
    case Type::kInteger:
      // The reader keeps unsigned and negative numbers in separate fields, so each kind is checked
      // only against the end of the range it can pass: 2147483647 and -2147483648 are taken,
      // 2147483648 and -2147483649 are not. Floats match neither test.
      if (value.kind == Kind::kUnsigned && value.unsignedValue <= uint64_t{std::numeric_limits<int32_t>::max()}) {
        arguments.AddInteger(static_cast<int32_t>(value.unsignedValue));
        return true;
      }
      if (value.kind == Kind::kNegative && value.negativeValue >= std::numeric_limits<int32_t>::min()) {
        arguments.AddInteger(static_cast<int32_t>(value.negativeValue));
        return true;
      }
      return false;
    case Type::kBoolean:
      if (value.kind != Kind::kTrue && value.kind != Kind::kFalse) return false;
      arguments.AddBoolean(value.kind == Kind::kTrue);
      return true;
    case Type::kDouble:
      switch (value.kind) {
        // Integers beyond 2^53 are rounded to a double: 9007199254740993 becomes 9007199254740992.
        case Kind::kUnsigned: arguments.AddDouble(static_cast<double>(value.unsignedValue)); return true;
        case Kind::kNegative: arguments.AddDouble(static_cast<double>(value.negativeValue)); return true;
        case Kind::kFloat: arguments.AddDouble(value.floatValue); return true;
        case Kind::kString:
          if (std::optional<double> named = NamedDouble(value.text)) {
            arguments.AddDouble(*named);
            return true;
          }
          return false;
        default: return false;
      }
  }
  // Reached only when p.type is none of the four types, since every case above returns.
  return false;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out.push_back('"');
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Looks at the whole rest of the text, since the lead byte alone does not tell whether the
      // sequence is complete. A malformed one becomes a single U+FFFD, however many bytes it
      // spans, so the answer stays valid UTF-8.
      Utf8Sequence sequence = ReadUtf8Sequence(utf8.substr(i));
      if (sequence.wellFormed) {
        out.append(utf8.substr(i, sequence.length));
      } else {
        out += kReplacementCharacter;
      }
      // The loop's own ++i adds the last step: a three-byte sequence at 4 moves i to 6, then to 7.
      // The length must be at least 1, or the loop would stay at the same byte for ever.
      i += sequence.length - 1;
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
  // One overload for each alternative of ResultValue, so std::visit picks by the exact type and a
  // bool is never written as a number.
  struct ResultWriter {
    std::string& out;
    void operator()(std::monostate) { out += "null"; }
    void operator()(const StringResult& s) {
      if (s.nil) {
        out += "null";
        return;
      }
      // The view points into s.text, which outlives this call, so the text is not copied.
      AppendStringResult(out, s.bytes, s.encoding, s.text ? std::optional<std::string_view>(*s.text) : std::nullopt);
    }
    void operator()(int32_t v) { out += std::to_string(v); }
    void operator()(bool v) { out += v ? "true" : "false"; }
    void operator()(double v) {
      std::string text = FormatDouble(v);
      // Infinity and NaN have no JSON number, so their names are written as strings, the form in
      // which ParseDoubleArgument takes such values.
      if (std::isfinite(v)) {
        out += text;
      } else {
        AppendJsonString(out, text);
      }
    }
  };
  std::visit(ResultWriter{out}, result);
}

// Writes the same JSON as AppendJsonResult but straight from the raw result, without building a
// StringResult first. It has to run while the raw string is alive, such as inside the reader given
// to InvokeReading.
void AppendJsonRawResult(std::string& out, std::optional<Type> type, const RawResult& raw) {
  if (!type) {
    out += "null";
    return;
  }
  switch (*type) {
    case Type::kString: {
      if (!raw.string) {
        out += "null";
        return;
      }
      // ByteString stops the process for a string that is not alive.
      const std::string bytes = runtime::ByteString(raw.string);
      const uint32_t encoding = raw.string->encoding;
      // UTF-8 and ASCII text reads as its own bytes when it is well formed in
      // its encoding and not at all otherwise; other tags go through the runtime.
      if (encoding == EncodingUTF8 || encoding == EncodingASCII) {
        // One check replaces a conversion: when it holds, the same bytes serve as both hex and
        // text.
        bool readable = encoding == EncodingUTF8 ? IsWellFormedUtf8(bytes) : IsAscii(bytes);
        AppendStringResult(out, bytes, encoding, readable ? std::optional<std::string_view>(bytes) : std::nullopt);
      } else {
        std::optional<std::string> text = runtime::Text(raw.string);
        AppendStringResult(out, bytes, encoding, text ? std::optional<std::string_view>(*text) : std::nullopt);
      }
      return;
    }
    case Type::kInteger: AppendJsonResult(out, raw.integer); return;
    // The comparison makes a bool, so the variant takes its boolean alternative and the answer
    // reads true or false.
    case Type::kBoolean: AppendJsonResult(out, raw.boolean != 0); return;
    case Type::kDouble: AppendJsonResult(out, raw.real); return;
  }
}

void AppendJsonException(std::string& out, const std::optional<runtime::RaisedException>& exception) {
  if (!exception) {
    out += "null";
    return;
  }
  out += "{\"class\": ";
  AppendJsonString(out, exception->className);
  out += ", \"message\": ";
  // A missing message is written as null, which keeps it apart from an empty one, written as "".
  if (exception->message) {
    AppendJsonString(out, *exception->message);
  } else {
    out += "null";
  }
  out += "}";
}

}  // namespace zqt
