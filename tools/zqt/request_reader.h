// The quick reader of a batch request line: one strict pass over the line
// that validates all of it as JSON and keeps only what a request needs (the
// method name and the argument values, strings unescaped in place), without
// building a document. It reads the common requests only; for every other
// line (not JSON, not an object, a repeated key, a number it cannot hold
// exactly, nesting it does not follow) it answers "not mine", and the session
// reads that line with the full JSON parser, which also words the errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zqt {

// One argument value as the reader found it.
struct RequestValue {
  enum class Kind : uint8_t {
    kNull,
    kTrue,
    kFalse,
    kUnsigned,  // an integer without a sign, in the unsigned 64-bit range
    kNegative,  // an integer with a '-' (-0 included), in the signed 64-bit range
    kFloat,     // a number with a fraction or an exponent, within the double range
    kString,
    kObject,  // an object of string-argument members (see below)
    kOther,   // an array, or an object with other members: read by the full parser
  };
  Kind kind = Kind::kNull;
  uint64_t unsignedValue = 0;
  int64_t negativeValue = 0;
  double floatValue = 0;
  // Unescaped text of a String, well-formed UTF-8; it points into the line or
  // into the reader, and lives until the next Read.
  std::string_view text;
  // For an Object, the indices (into RequestReader::Value) of its "hex",
  // "text" and "enc" members, or kAbsent. An object with any other key, a
  // repeated key, or a member that is an array or an object is Other.
  static constexpr uint32_t kAbsent = UINT32_MAX;
  uint32_t hex = kAbsent;
  uint32_t textMember = kAbsent;
  uint32_t enc = kAbsent;
};

class RequestReader {
 public:
  // Reads `line` (without its line end). True when it is a JSON object whose
  // "method" is a string, whose "args", when present, is an array, and which
  // has no other key, and the reader holds every value the full parser would
  // give for it; then
  // Method and Argument describe it. False for every other line, which the
  // caller must then read with the full parser: the reader never takes a line
  // that the full parser refuses, nor reads a value differently from it.
  // Example: Read(R"({"method": "F", "args": [{"text": "a\u00e9"}, 7]})") is
  // true, with Method() "F", two arguments, the first an Object whose "text"
  // member is the String "a\xC3\xA9".
  bool Read(std::string_view line);

  std::string_view Method() const { return method_; }
  size_t ArgumentCount() const { return arguments_.size(); }
  const RequestValue& Argument(size_t i) const { return values_[arguments_[i]]; }
  const RequestValue& Value(uint32_t index) const { return values_[index]; }

 private:
  class Pass;

  std::string_view method_;
  std::vector<uint32_t> arguments_;  // indices into values_
  std::vector<RequestValue> values_;
  std::string unescaped_;  // holds the strings that had escapes
};

}  // namespace zqt
