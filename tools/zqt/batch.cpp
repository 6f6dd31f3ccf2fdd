// The batch protocol: request parsing (nlohmann-json), answers written by hand
// into one output buffer, and the read/answer/write loop.
#include "tools/zqt/batch.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>

namespace zqt {
namespace {

using nlohmann::json;

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kOutputFlushSize = 1 << 20;

// A request that cannot be carried out; the message becomes the error line.
struct RequestError {
  std::string message;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

void AppendHex(std::string& out, std::string_view bytes) {
  for (unsigned char b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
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

std::string EncodingLabel(uint32_t code) {
  if (auto name = runtime::EncodingName(code)) return std::string(*name);
  return "encoding " + std::to_string(code);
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
    if (digits.size() % 2 != 0) {
      throw RequestError{where + ": \"hex\" has an odd number of digits"};
    }
    std::string bytes(digits.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      int high = HexValue(digits[2 * i]);
      int low = HexValue(digits[2 * i + 1]);
      if (high < 0 || low < 0) {
        size_t bad = high < 0 ? 2 * i : 2 * i + 1;
        throw RequestError{where + ": \"hex\" has a character that is not a hex digit at offset " +
                           std::to_string(bad)};
      }
      bytes[i] = static_cast<char>(high << 4 | low);
    }
    return runtime::NewString(bytes, encoding);
  }

  if (!text->is_string()) throw RequestError{where + ": \"text\" must be a string"};
  REALstring s = runtime::NewStringFromText(text->get_ref<const std::string&>(), encoding);
  if (!s) {
    if (!runtime::IsKnownEncoding(encoding)) {
      throw RequestError{where + ": cannot encode text in unknown " + EncodingLabel(encoding)};
    }
    throw RequestError{where + ": the text cannot be encoded in " + EncodingLabel(encoding)};
  }
  return s;
}

double ParseDoubleArgument(const json& value, const std::string& where) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "-0.0") return -0.0;
  }
  throw RequestError{where + ": expected a number or one of \"inf\", \"-inf\", \"nan\", \"-0.0\""};
}

void AddArgument(Arguments& arguments, const json& value, size_t index, const Parameter& p) {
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

void AppendError(std::string& out, std::string_view message) {
  out += "{\"error\": ";
  AppendJsonString(out, message);
  out += "}\n";
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string_view WithoutExceptionTag(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return what;
}

bool WriteAll(int fd, std::string& buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  buffer.clear();
  return true;
}

// Whether a read of `fd` would return at once (data or end of input).
bool InputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

}  // namespace

std::string FormatDouble(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, end);
  // "-0" and "2" would read back as integers; a reader of a double result
  // should see a floating-point number.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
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
          out.push_back(kHexDigits[u >> 4]);
          out.push_back(kHexDigits[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void AppendAnswer(std::string& out, const Outcome& outcome) {
  out += "{\"result\": ";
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
  std::visit(ResultWriter{out}, outcome.result);

  out += ", \"exception\": ";
  if (!outcome.exception) {
    out += "null";
  } else {
    out += "{\"class\": ";
    AppendJsonString(out, outcome.exception->className);
    out += ", \"message\": ";
    if (outcome.exception->message) {
      AppendJsonString(out, *outcome.exception->message);
    } else {
      out += "null";
    }
    out += "}";
  }
  out += ", \"leaked\": ";
  out += std::to_string(outcome.leaked);
  if (outcome.argumentsChanged) out += ", \"argumentsChanged\": true";
  out += "}\n";
}

BatchSession::BatchSession(const Plugin& plugin, std::ostream* warnings)
    : plugin_(plugin), warnings_(warnings) {}

void BatchSession::Answer(std::string_view line, std::string& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  json request;
  try {
    request = json::parse(line);
  } catch (const json::exception& e) {
    AppendError(out, "not JSON: " + std::string(WithoutExceptionTag(e.what())));
    return;
  }
  try {
    if (!request.is_object()) throw RequestError{"a request must be a JSON object"};
    auto methodField = request.find("method");
    if (methodField == request.end() || !methodField->is_string()) {
      throw RequestError{"a request needs \"method\": the method name as a string"};
    }
    const std::string& name = methodField->get_ref<const std::string&>();
    static const json kNoArguments = json::array();
    const json* args = &kNoArguments;
    if (auto argsField = request.find("args"); argsField != request.end()) {
      if (!argsField->is_array()) throw RequestError{"\"args\" must be an array"};
      args = &*argsField;
    }

    std::string why;
    const Method* method = plugin_.Find(name, args->size(), &why);
    if (!method) throw RequestError{why};

    const std::vector<Parameter>& parameters = method->declaration->parameters;
    Arguments arguments;
    for (size_t i = 0; i < args->size(); ++i) AddArgument(arguments, (*args)[i], i, parameters[i]);
    for (size_t i = args->size(); i < parameters.size(); ++i) arguments.AddDefault(parameters[i]);

    Outcome outcome = Invoke(*method, arguments);
    if (outcome.argumentsChanged && warnings_) {
      *warnings_ << "zqt: warning: " << method->declarationText
                 << " changed a string argument (bytes, tag or reference count)\n";
    }
    AppendAnswer(out, outcome);
  } catch (const RequestError& e) {
    AppendError(out, e.message);
  } catch (const json::exception& e) {
    AppendError(out, WithoutExceptionTag(e.what()));
  }
}

void BatchSession::AnswerLines(std::string_view input, std::string& out) {
  while (!input.empty()) {
    size_t end = input.find('\n');
    if (end == std::string_view::npos) {
      Answer(input, out);
      return;
    }
    Answer(input.substr(0, end), out);
    input.remove_prefix(end + 1);
  }
}

namespace {

// The answers not yet written, for the runtime's stop hook: when a fault of
// the plug-in stops the process, the answers to earlier requests still reach
// the reader.
std::string* gUnwritten = nullptr;
int gUnwrittenFd = -1;

void WriteUnwrittenAnswers() {
  if (gUnwritten) WriteAll(gUnwrittenFd, *gUnwritten);
}

struct UnwrittenAnswers {
  UnwrittenAnswers(std::string& out, int fd) {
    gUnwritten = &out;
    gUnwrittenFd = fd;
    runtime::SetStopHook(&WriteUnwrittenAnswers);
  }
  ~UnwrittenAnswers() {
    runtime::SetStopHook(nullptr);
    gUnwritten = nullptr;
  }
};

}  // namespace

int RunBatch(BatchSession& session, int inFd, int outFd) {
  std::string pending;   // input not yet answered: at most one partial line
  std::string out;
  out.reserve(kOutputFlushSize + kReadChunk);
  UnwrittenAnswers unwritten(out, outFd);
  std::string chunk(kReadChunk, '\0');
  while (true) {
    if (!out.empty() && (out.size() >= kOutputFlushSize || !InputWaiting(inFd))) {
      if (!WriteAll(outFd, out)) return 1;
    }
    ssize_t n = ::read(inFd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (n == 0) break;
    // Only the new chunk is searched for a line end, so that a line read in
    // many chunks costs time in proportion to its length.
    size_t chunkNewline = std::string_view(chunk.data(), static_cast<size_t>(n)).rfind('\n');
    size_t lastNewline = chunkNewline == std::string_view::npos ? std::string::npos
                                                                 : pending.size() + chunkNewline;
    pending.append(chunk.data(), static_cast<size_t>(n));
    if (lastNewline == std::string::npos) continue;
    session.AnswerLines(std::string_view(pending).substr(0, lastNewline + 1), out);
    pending.erase(0, lastNewline + 1);
  }
  if (!pending.empty()) session.AnswerLines(pending, out);
  return WriteAll(outFd, out) ? 0 : 1;
}

}  // namespace zqt
