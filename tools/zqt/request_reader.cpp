// The request reader: a recursive-descent pass over JSON's grammar (RFC 8259)
// as strict as the full parser on everything it takes. Where the two could
// part (a number beyond 64 bits, a double out of range, a byte-order mark, a
// repeated key, deep nesting), it gives the line up instead.
#include "tools/zqt/request_reader.h"

#include <charconv>

#include "tools/zqt/text_helpers.h"

namespace zqt {

namespace {

// Nesting that the reader follows inside an argument it does not read (an
// array or an unknown member); anything deeper goes to the full parser.
constexpr int kMaxSkippedDepth = 64;

// Capacity of the unescaping buffer kept from one line to the next.
constexpr size_t kKeptCapacity = size_t{1} << 20;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

// One pass over one line. Every Read* function starts at the first byte of
// its value (blanks already skipped) and returns false when the line is not
// one the reader takes.
class RequestReader::Pass {
 public:
  Pass(RequestReader& reader, std::string_view line)
      : reader_(reader), begin_(line.data()), p_(line.data()), end_(line.data() + line.size()) {}

  bool ReadRequest() {
    SkipBlanks();
    if (!Consume('{')) return false;
    bool haveMethod = false, haveArgs = false;
    SkipBlanks();
    if (Consume('}')) return false;  // no "method"
    while (true) {
      std::string_view key;
      if (!ReadString(&key)) return false;
      SkipBlanks();
      if (!Consume(':')) return false;
      SkipBlanks();
      if (key == "method") {
        if (haveMethod || !ReadString(&reader_.method_)) return false;
        haveMethod = true;
      } else if (key == "args") {
        if (haveArgs || !ReadArguments()) return false;
        haveArgs = true;
      } else {
        return false;  // an unknown key, which the full parser refuses
      }
      SkipBlanks();
      if (Consume('}')) break;
      if (!Consume(',')) return false;
      SkipBlanks();
    }
    SkipBlanks();
    return haveMethod && p_ == end_;
  }

 private:
  void SkipBlanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool Consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool ConsumeWord(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // Four hex digits after "\u".
  bool ReadCodeUnit(uint32_t* unit) {
    if (end_ - p_ < 4) return false;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = HexValue(p_[i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    p_ += 4;
    *unit = value;
    return true;
  }

  // A string literal. Without escapes its text is a view of the line;
  // otherwise it is unescaped into the reader's buffer. Raw control
  // characters and ill-formed UTF-8 are refused, as are "\u" escapes of a
  // lone surrogate.
  bool ReadString(std::string_view* text) {
    if (!Consume('"')) return false;
    const char* start = p_;
    // The common case: no escapes.
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        *text = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\') break;
      if (c < 0x20) return false;
      if (c < 0x80) {
        ++p_;
        continue;
      }
      Utf8Sequence sequence = ReadUtf8Sequence(std::string_view(p_, static_cast<size_t>(end_ - p_)));
      if (!sequence.wellFormed) return false;
      p_ += sequence.length;
    }
    if (p_ == end_) return false;

    std::string& out = reader_.unescaped_;
    // Reserved at the line's first escape, before any view into the buffer
    // exists: text never grows in unescaping, so later strings of the line
    // fit and earlier views stay valid.
    if (out.empty()) out.reserve(static_cast<size_t>(end_ - begin_));
    size_t first = out.size();
    out.append(start, static_cast<size_t>(p_ - start));
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        *text = std::string_view(out).substr(first);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        Utf8Sequence sequence = ReadUtf8Sequence(std::string_view(p_, static_cast<size_t>(end_ - p_)));
        if (!sequence.wellFormed) return false;
        out.append(p_, sequence.length);
        p_ += sequence.length;
        continue;
      }
      ++p_;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (p_ == end_) return false;
      char escape = *p_++;
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t unit = 0;
          if (!ReadCodeUnit(&unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t low = 0;
            if (!ConsumeWord("\\u") || !ReadCodeUnit(&low) || low < 0xDC00 || low > 0xDFFF) {
              return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, unit);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // A number, kept the way the full parser keeps it: an integer without a
  // fraction or exponent as Unsigned or (with '-') Negative, any other as a
  // Float. One beyond the 64-bit ranges, or a Float beyond the double range
  // (or so small that it reads as zero), is given up.
  bool ReadNumber(RequestValue* value) {
    const char* start = p_;
    Consume('-');
    if (p_ == end_ || !IsDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && IsDigit(*p_)) ++p_;
    }
    bool integral = true;
    if (p_ != end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ != end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return false;
      while (p_ != end_ && IsDigit(*p_)) ++p_;
    }
    std::from_chars_result r{};
    if (!integral) {
      value->kind = RequestValue::Kind::kFloat;
      r = std::from_chars(start, p_, value->floatValue);
    } else if (*start == '-') {
      value->kind = RequestValue::Kind::kNegative;
      r = std::from_chars(start, p_, value->negativeValue);
    } else {
      value->kind = RequestValue::Kind::kUnsigned;
      r = std::from_chars(start, p_, value->unsignedValue);
    }
    return r.ec == std::errc() && r.ptr == p_;
  }

  // null, true, false, a number or a string.
  bool ReadScalar(RequestValue* value) {
    if (p_ == end_) return false;
    switch (*p_) {
      case 'n': value->kind = RequestValue::Kind::kNull; return ConsumeWord("null");
      case 't': value->kind = RequestValue::Kind::kTrue; return ConsumeWord("true");
      case 'f': value->kind = RequestValue::Kind::kFalse; return ConsumeWord("false");
      case '"': value->kind = RequestValue::Kind::kString; return ReadString(&value->text);
      default: return ReadNumber(value);
    }
  }

  // Any value, checked and dropped.
  bool SkipValue(int depth) {
    if (p_ == end_) return false;
    if (*p_ != '[' && *p_ != '{') {
      RequestValue ignored;
      return ReadScalar(&ignored);
    }
    if (depth == kMaxSkippedDepth) return false;
    const char close = *p_ == '[' ? ']' : '}';
    const bool object = close == '}';
    ++p_;
    SkipBlanks();
    if (Consume(close)) return true;
    while (true) {
      if (object) {
        std::string_view key;
        if (!ReadString(&key)) return false;
        SkipBlanks();
        if (!Consume(':')) return false;
        SkipBlanks();
      }
      if (!SkipValue(depth + 1)) return false;
      SkipBlanks();
      if (Consume(close)) return true;
      if (!Consume(',')) return false;
      SkipBlanks();
    }
  }

  uint32_t NewValue() {
    reader_.values_.emplace_back();
    return static_cast<uint32_t>(reader_.values_.size() - 1);
  }

  // An argument: a scalar, an object of string-argument members, or
  // (as Other) anything else.
  bool ReadArgument(uint32_t index) {
    if (p_ == end_) return false;
    if (*p_ == '[') {
      reader_.values_[index].kind = RequestValue::Kind::kOther;
      return SkipValue(0);
    }
    if (*p_ != '{') {
      RequestValue value;
      if (!ReadScalar(&value)) return false;
      reader_.values_[index] = value;
      return true;
    }
    ++p_;
    RequestValue object;
    object.kind = RequestValue::Kind::kObject;
    SkipBlanks();
    if (!Consume('}')) {
      while (true) {
        std::string_view key;
        if (!ReadString(&key)) return false;
        SkipBlanks();
        if (!Consume(':')) return false;
        SkipBlanks();
        uint32_t* member = key == "hex"    ? &object.hex
                           : key == "text" ? &object.textMember
                           : key == "enc"  ? &object.enc
                                           : nullptr;
        if (!member || *member != RequestValue::kAbsent || p_ == end_ || *p_ == '[' || *p_ == '{') {
          object.kind = RequestValue::Kind::kOther;
          if (!SkipValue(1)) return false;
        } else {
          RequestValue value;
          if (!ReadScalar(&value)) return false;
          *member = NewValue();
          reader_.values_[*member] = value;
        }
        SkipBlanks();
        if (Consume('}')) break;
        if (!Consume(',')) return false;
        SkipBlanks();
      }
    }
    reader_.values_[index] = object;
    return true;
  }

  bool ReadArguments() {
    if (!Consume('[')) return false;
    SkipBlanks();
    if (Consume(']')) return true;
    while (true) {
      uint32_t index = NewValue();
      reader_.arguments_.push_back(index);
      if (!ReadArgument(index)) return false;
      SkipBlanks();
      if (Consume(']')) return true;
      if (!Consume(',')) return false;
      SkipBlanks();
    }
  }

  RequestReader& reader_;
  const char* begin_;
  const char* p_;
  const char* end_;
};

bool RequestReader::Read(std::string_view line) {
  method_ = {};
  arguments_.clear();
  values_.clear();
  // A buffer grown for one very long line is not kept for the short ones.
  if (unescaped_.capacity() > kKeptCapacity) std::string().swap(unescaped_);
  unescaped_.clear();
  return Pass(*this, line).ReadRequest();
}

}  // namespace zqt
