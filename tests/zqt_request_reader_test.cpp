// The request reader against the full JSON parser (nlohmann-json), its plain
// reference: every line the reader takes, the full parser takes too and reads
// to the same values; lines the reader gives up are left to the full parser.
#include "tools/zqt/request_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zqt {
namespace {

using nlohmann::json;
using Kind = RequestValue::Kind;

// Whether `a` and `b` are the same value of the same kind (a double to the
// bit, so that -0.0 differs from 0.0).
bool Same(const json& a, const json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_number_float()) {
    double x = a.get<double>(), y = b.get<double>();
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key()) || !Same(it.value(), b[it.key()])) return false;
    }
    return true;
  }
  return a == b;
}

// A kept value as the full parser's value it stands for; Other has none and
// is given as a marker.
json AsJson(const RequestReader& reader, const RequestValue& v) {
  switch (v.kind) {
    case Kind::kNull: return nullptr;
    case Kind::kTrue: return true;
    case Kind::kFalse: return false;
    case Kind::kUnsigned: return v.unsignedValue;
    case Kind::kNegative: return v.negativeValue;
    case Kind::kFloat: return v.floatValue;
    case Kind::kString: return std::string(v.text);
    case Kind::kObject: {
      json object = json::object();
      if (v.hex != RequestValue::kAbsent) object["hex"] = AsJson(reader, reader.Value(v.hex));
      if (v.textMember != RequestValue::kAbsent) {
        object["text"] = AsJson(reader, reader.Value(v.textMember));
      }
      if (v.enc != RequestValue::kAbsent) object["enc"] = AsJson(reader, reader.Value(v.enc));
      return object;
    }
    case Kind::kOther: return "<other>";
  }
  return nullptr;
}

// Empty when the reader and the full parser agree on `line`: the reader gives
// it up, or both take it and the full parser reads the same method and
// arguments (those kept as Other aside). Otherwise what differs.
std::string Disagreement(RequestReader& reader, std::string_view line) {
  if (!reader.Read(line)) return {};
  json parsed = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return "the reader takes a line that the full parser refuses";
  if (!parsed.is_object() || !parsed.contains("method") || !parsed["method"].is_string()) {
    return "the reader takes a request without a method";
  }
  if (parsed["method"].get<std::string>() != reader.Method()) return "the method differs";
  json args = parsed.contains("args") ? parsed["args"] : json::array();
  if (!args.is_array()) return "the reader takes \"args\" that is not an array";
  if (args.size() != reader.ArgumentCount()) return "the argument count differs";
  for (size_t i = 0; i < args.size(); ++i) {
    const RequestValue& v = reader.Argument(i);
    if (v.kind == Kind::kOther) {
      if (args[i].is_object()) continue;  // an object with other members
      if (!args[i].is_array()) return "a scalar kept as Other";
      continue;
    }
    json mine = AsJson(reader, v);
    if (!Same(mine, args[i]))
      return "argument " + std::to_string(i + 1) + ": " + mine.dump() + " against " + args[i].dump();
  }
  return {};
}

// Lines that the reader takes, covering every kind of value and the JSON
// forms around them; also the seeds of the mutation test below.
const std::vector<std::string> kTakenLines = {
    R"({"method": "EncodingToHTMLZQT", "args": [{"text": "a b+c"}, 1]})",
    R"({"method":"F","args":[null,true,false,0,-0,7,-7,18446744073709551615,-9223372036854775808]})",
    R"({"method": "F", "args": [0.5, -2.5e-3, 1E+2, 5e-324, 1.7976931348623157e308, -0.0, 10.0]})",
    R"({"args": [{"hex": "c3A9", "enc": "UTF16"}], "method": "F"})",
    R"({"method": "F", "args": [{"enc": 256, "text": "caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t \u0000"}]})",
    " \t{ \"method\" : \"F\" , \"args\" : [ ] } \r",
    R"({"method": "F"})",
    R"({"method": "caf)"
    "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
    R"(", "args": ["x\u00e9"]})",
    R"({"me\u0074hod": "F", "args": [{"t\u0065xt": "a", "enc": "-0"}, {"enc": -0, "hex": ""}]})",
    R"({"method": "F", "args": [[1, [2]], {"hex": "41", "size": 1}, {"text": "a", "text": "b"}, {"hex": [1]}]})",
    R"({"method": "F", "args": ["inf", "-0.0", 123456789012345678]})",
};

TEST(RequestReader, ReadsTheMethodAndEveryKindOfArgument) {
  RequestReader reader;
  ASSERT_TRUE(reader.Read(
      R"({"method": "F\u00e9", "args": [null, true, 4294967296, -3, 0.25, "s", {"text": "a\nb", "enc": 256}, [1]]})"));
  EXPECT_EQ(reader.Method(), "F\xC3\xA9");
  ASSERT_EQ(reader.ArgumentCount(), 8u);
  EXPECT_EQ(reader.Argument(0).kind, Kind::kNull);
  EXPECT_EQ(reader.Argument(1).kind, Kind::kTrue);
  EXPECT_EQ(reader.Argument(2).kind, Kind::kUnsigned);
  EXPECT_EQ(reader.Argument(2).unsignedValue, 4294967296u);
  EXPECT_EQ(reader.Argument(3).kind, Kind::kNegative);
  EXPECT_EQ(reader.Argument(3).negativeValue, -3);
  EXPECT_EQ(reader.Argument(4).kind, Kind::kFloat);
  EXPECT_EQ(reader.Argument(4).floatValue, 0.25);
  EXPECT_EQ(reader.Argument(5).text, "s");
  const RequestValue& object = reader.Argument(6);
  ASSERT_EQ(object.kind, Kind::kObject);
  EXPECT_EQ(object.hex, RequestValue::kAbsent);
  EXPECT_EQ(reader.Value(object.textMember).text, "a\nb");
  EXPECT_EQ(reader.Value(object.enc).unsignedValue, 256u);
  EXPECT_EQ(reader.Argument(7).kind, Kind::kOther);
}

TEST(RequestReader, ReadsEveryLineItTakesAsTheFullParserDoes) {
  RequestReader reader;
  for (const std::string& line : kTakenLines) {
    EXPECT_TRUE(reader.Read(line)) << line;
    EXPECT_EQ(Disagreement(reader, line), "") << line;
  }
}

TEST(RequestReader, GivesUpWhatItDoesNotHoldAsTheFullParserDoes) {
  const std::string kLines[] = {
      // The full parser takes these, but the reader leaves them to it.
      "\xEF\xBB\xBF{\"method\": \"F\"}",    // a byte-order mark
      R"({"method": "F", "method": "G"})",  // a repeated key
      R"({"method": "F", "args": [], "args": [1]})",
      R"({"method": "F", "args": [18446744073709551616]})",  // beyond 64 bits
      R"({"method": "F", "args": [-9223372036854775809]})",
      R"({"method": "F", "args": [1e-400]})",  // reads as zero
      R"({"method": "F", "x": )" + std::string(100, '[') + std::string(100, ']') + "}",
      std::string("{\"method\": \"F\"}\0junk", 20),  // the full parser stops at NUL
      // Requests that the full parser reads but that are refused.
      "[1]",
      "{}",
      R"({"method": 5})",
      R"({"method": "F", "args": 5})",
      R"({"method": "F", "args": [], "other": {"a": [1, {"b": null}]}})",  // an unknown key
      // Not JSON.
      "",
      "{",
      R"({"method": "F",})",
      R"({"method": "F"} x)",
      R"({"method": 'F'})",
      R"({"method": "F", "args": [01]})",
      R"({"method": "F", "args": [1.]})",
      R"({"method": "F", "args": [.5]})",
      R"({"method": "F", "args": [+1]})",
      R"({"method": "F", "args": [1e400]})",
      R"({"method": "F", "args": [tru]})",
      R"({"method": "F", "args": [NaN]})",
      R"({"method": "F\x"})",
      R"({"method": "F\ud800"})",
      R"({"method": "F\udc00"})",
      R"({"method": "F\ud800\u0041"})",
      R"({"method": "F\u12G4"})",
      "{\"method\": \"F\tG\"}",
      "{\"method\": \"F\xFF\"}",
      "{\"method\": \"F\xC3\"}",
      "{\"method\": \"F\xED\xA0\x80\"}",
      "{\"method\": \"F\"\x0B}",
  };
  RequestReader reader;
  for (const std::string& line : kLines) EXPECT_FALSE(reader.Read(line)) << line;
}

// Every seed line cut short at each byte, and with each byte replaced by
// each of a few bytes that matter to the grammar: the reader and the full
// parser must agree on every one.
TEST(RequestReader, AgreesWithTheFullParserOnEveryMutationOfTheSeedLines) {
  const std::string kReplacements = std::string("\"\\,:{}[]0-+.eEnu \t\x01\x7F\x80\xC3\xBF", 24) + std::string(1, '\0');
  RequestReader reader;
  size_t taken = 0;
  for (const std::string& seed : kTakenLines) {
    for (size_t i = 0; i <= seed.size(); ++i) {
      std::string cut = seed.substr(0, i);
      ASSERT_EQ(Disagreement(reader, cut), "") << cut;
      if (i == seed.size()) break;
      for (char c : kReplacements) {
        std::string line = seed;
        line[i] = c;
        ASSERT_EQ(Disagreement(reader, line), "") << line;
        taken += reader.Read(line);
      }
    }
  }
  EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace zqt
