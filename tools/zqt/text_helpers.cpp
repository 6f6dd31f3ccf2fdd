// The shared text conversions, over std::from_chars and std::to_chars.
#include "tools/zqt/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "runtime/runtime.h"

namespace zqt {
namespace {

// Converts between text and bytes, numbers and encoding codes. The parsers share one pattern: they
// check the syntax, let std::from_chars do the arithmetic, and accept a reading only if it uses up
// the whole text. Failure comes back as a nullopt, a false or an enum value rather than as an
// exception. ShapeOf holds the UTF-8 rules; ReadUtf8Sequence applies them to one sequence, and
// both IsWellFormedUtf8 and EscapeForTerminal step through text by the length it returns. The
// functions keep no state between calls, and encoding names come from the runtime.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The codes that have names, in the order messages list them.
constexpr uint32_t kNamedEncodings[] = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                                        EncodingUTF8,     EncodingUTF32, EncodingNone};

// The -1 lies outside 0 to 15, so a caller must test for it before shifting or combining digits.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The range that the second byte of a sequence led by `lead` must fall in
// (which excludes overlong forms, surrogates and code points above U+10FFFF),
// and how many bytes the sequence has; length 0 for a byte that leads none.
struct SequenceShape {
  int length;
  unsigned char secondLow;
  unsigned char secondHigh;
};
// The order matters for 0xED: it also lies in 0xE1 to 0xEF, so its narrower range, which shuts out
// surrogates, has to be tested first. Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards reach the
// last line.
constexpr SequenceShape ShapeOf(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
  // std::from_chars accepts a '-' for signed types but never a '+'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters: "12x" parses as 12 but stops at the 'x'.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void AppendHex(std::string& out, std::string_view bytes) {
  // The bytes are taken as unsigned char, since a negative char would give a negative index into
  // kHexDigits.
  for (unsigned char b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
  }
}

std::string Hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  AppendHex(out, bytes);
  return out;
}

bool DecodeHexInto(std::string_view digits, std::string& bytes, size_t* badOffset) {
  if (digits.size() % 2 != 0) {
    *badOffset = digits.size();
    return false;
  }
  // From here on the old contents are gone: when a bad digit is met, `bytes` has its full new size
  // but only the pairs before that digit are decoded.
  bytes.resize(digits.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigitValue(digits[2 * i]);
    int low = HexDigitValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      *badOffset = high < 0 ? 2 * i : 2 * i + 1;
      return false;
    }
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return true;
}

std::optional<std::string> DecodeHex(std::string_view digits, size_t* badOffset) {
  std::string bytes;
  if (!DecodeHexInto(digits, bytes, badOffset)) return std::nullopt;
  return bytes;
}

// Reads bytes[0] unchecked, hence the rule that the input is not empty. A byte that leads nothing
// has shape length 0, so the loop is skipped and n stays 1, which differs from 0 and gives {1,
// false}. For E0 80, the second byte is below A0, so the loop breaks at n = 1 and the 80 is left
// for the next call.
Utf8Sequence ReadUtf8Sequence(std::string_view bytes) {
  SequenceShape shape = ShapeOf(static_cast<unsigned char>(bytes[0]));
  size_t n = 1;
  for (; n < static_cast<size_t>(shape.length) && n < bytes.size(); ++n) {
    unsigned char b = static_cast<unsigned char>(bytes[n]);
    unsigned char low = n == 1 ? shape.secondLow : 0x80;
    unsigned char high = n == 1 ? shape.secondHigh : 0xBF;
    if (b < low || b > high) break;
  }
  return {n, n == static_cast<size_t>(shape.length)};
}

bool IsWellFormedUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Sequence sequence = ReadUtf8Sequence(bytes.substr(i));
    if (!sequence.wellFormed) return false;
    i += sequence.length;
  }
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal sizes are also what makes b[i] valid in the loop.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::optional<int32_t> ParseInt32(std::string_view text) { return ParseWhole<int32_t>(text); }

// Works in three stages: a syntax scan, the conversion, and, only when the conversion reports a
// range error, an estimate of the magnitude. `*value` is written only when kNumber is returned.
DecimalReading ReadDecimal(std::string_view text, double* value) {
  // The syntax first, so that std::from_chars reads nothing else (it would
  // take "inf", "nan" and "infinity").
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view number = text;
  if (!number.empty() && (number.front() == '+' || number.front() == '-')) number.remove_prefix(1);
  size_t i = 0;
  // Moves the shared index i past a run of digits and returns how many there were.
  auto digits = [&] {
    const size_t from = i;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
    return i - from;
  };
  const size_t integral = digits();
  size_t fraction = 0;
  // Where the '.' stands, or would stand if there is none; the magnitude estimate below counts
  // from here.
  const size_t point = i;
  if (i < number.size() && number[i] == '.') {
    ++i;
    fraction = digits();
  }
  // Refuses "", "-", "." and "e5", while "5." and ".5" pass because one side has a digit.
  if (integral + fraction == 0) return DecimalReading::kNotANumber;
  const size_t mantissaEnd = i;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    if (digits() == 0) return DecimalReading::kNotANumber;
  }
  if (i != number.size()) return DecimalReading::kNotANumber;

  // std::from_chars takes a '-' but no '+'.
  std::string_view signedNumber = negative ? text : number;
  double parsed = 0;
  auto [end, ec] = std::from_chars(signedNumber.data(), signedNumber.data() + signedNumber.size(), parsed);
  if (ec == std::errc()) {
    *value = parsed;
    return DecimalReading::kNumber;
  }
  // Out of range: too large or too small. The power of ten of the first
  // digit that is not zero tells which, since the value is not zero and lies
  // beyond 1e308 or below 1e-323.
  int64_t power = 0;
  size_t first = 0;
  while (first < mantissaEnd && (number[first] == '0' || number[first] == '.')) ++first;
  // For "123e400", point is 3 and first is 0, giving 2, and the exponent makes it 402: too large.
  // For "0.001e-400", point is 1 and first is 4, giving -3, then -403: a zero.
  power = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
  if (mantissaEnd < number.size()) {
    // The exponent, saturated well beyond any double's.
    size_t e = mantissaEnd + 1;
    const bool negativeExponent = number[e] == '-';
    if (number[e] == '+' || number[e] == '-') ++e;
    int64_t exponent = 0;
    // Capping at every step keeps the product within int64_t however many exponent digits there
    // are.
    for (; e < number.size(); ++e) exponent = std::min<int64_t>(exponent * 10 + (number[e] - '0'), int64_t{1} << 40);
    power += negativeExponent ? -exponent : exponent;
  }
  if (power > 0) return DecimalReading::kOutOfRange;
  *value = negative ? -0.0 : 0.0;
  return DecimalReading::kNumber;
}

std::optional<double> NamedDouble(std::string_view text) {
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (text == "-0.0") return -0.0;
  return std::nullopt;
}

std::string FormatDouble(double value) {
  // NaN and the infinities must leave before the ".0" step, which would turn "inf" into "inf.0".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[64];
  // Without a precision, std::to_chars writes the shortest text that reads back exactly, at most
  // 24 characters for a double, so the buffer always suffices.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, end);
  // "-0" and "2" would read back as integers; a reader of a double result
  // should see a floating-point number.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// A backslash already in the text is copied unchanged, so the output is for showing, not for
// reading back.
std::string EscapeForTerminal(std::string_view text) {
  constexpr char kLowerDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto appendByte = [&](std::string_view prefix, unsigned char byte) {
    out += prefix;
    out.push_back(kLowerDigits[byte >> 4]);
    out.push_back(kLowerDigits[byte & 15]);
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The length is at least 1 even for ill-formed input, so the loop always advances. A
      // well-formed sequence here has at least two bytes, which makes text[i + 1] valid below.
      const Utf8Sequence sequence = ReadUtf8Sequence(text.substr(i));
      if (!sequence.wellFormed) {
        for (size_t k = 0; k < sequence.length; ++k) {
          appendByte("\\x", static_cast<unsigned char>(text[i + k]));
        }
      } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
        // U+0080 to U+009F, the C1 controls (U+009B starts a control
        // sequence on some terminals): C2 80 to C2 9F.
        appendByte("\\u00", static_cast<unsigned char>(text[i + 1]));
      } else {
        out.append(text.substr(i, sequence.length));
      }
      i += sequence.length;
      continue;
    }
    if (c == '\n' || c == '\t' || (c >= 0x20 && c != 0x7F)) {
      out.push_back(static_cast<char>(c));
    } else if (c == 0) {
      out += "\\0";
    } else {
      appendByte("\\x", c);
    }
    ++i;
  }
  return out;
}

std::string EncodingTag(uint32_t code) {
  if (auto name = runtime::EncodingName(code)) return std::string(*name);
  return std::to_string(code);
}

std::optional<uint32_t> ParseEncodingTag(std::string_view text) {
  for (uint32_t code : kNamedEncodings) {
    // The name is dereferenced unchecked, so every code in kNamedEncodings must have a name in the
    // runtime.
    if (EqualsIgnoringCase(text, *runtime::EncodingName(code))) return code;
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Ten characters are the prefix and eight digits; longer text is refused even when the extra
    // digits are leading zeros. A bare "0x" skips this branch and fails below, where base 10 stops
    // at the 'x'.
    if (text.size() > 10) return std::nullopt;
    text.remove_prefix(2);
    base = 16;
  }
  // Digits only: std::from_chars would also take a '-'.
  if (text.empty() || text.front() == '-') return std::nullopt;
  uint32_t code = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code, base);
  // A value above 4294967295 sets ec, and trailing characters leave end short.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

std::string EncodingNames() {
  std::string names;
  for (uint32_t code : kNamedEncodings) {
    if (!names.empty()) names += ", ";
    names += *runtime::EncodingName(code);
  }
  return names;
}

}  // namespace zqt
