// The small text conversions that the runner's commands share: bytes to and
// from hexadecimal digits, well-formed UTF-8, ASCII case-insensitive
// comparison, decimal numbers and the named doubles, the shortest exact form
// of a double, and an encoding code as zqt shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zqt {

// Appends the bytes as upper-case hexadecimal digits, two per byte, high
// nibble first. Example: "a\xFF" appends "61FF".
void AppendHex(std::string& out, std::string_view bytes);
// The same digits as a new string; "" for no bytes.
std::string Hex(std::string_view bytes);

// The bytes that pairs of hexadecimal digits (0-9, A-F, a-f; high nibble
// first) stand for; "" for no digits. Nullopt, with `*badOffset` set, when the
// count of digits is odd (`digits.size()`, where the missing digit would
// stand) or else at the first character that is not a hex digit (its offset).
// Example: DecodeHex("c3A9", &bad) gives "\xC3\xA9".
std::optional<std::string> DecodeHex(std::string_view digits, size_t* badOffset);
// The same bytes written into `bytes` (its old contents replaced, its
// capacity kept); false where DecodeHex gives nullopt.
bool DecodeHexInto(std::string_view digits, std::string& bytes, size_t* badOffset);

// How the start of `bytes` (not empty) reads as UTF-8: `length` bytes belong
// to the sequence that its first byte starts; all of it when it is well formed
// (an ASCII byte is a sequence of one), else the longest start of a
// well-formed sequence that is there, at least one byte (a byte that leads no
// sequence stands alone). Well formed excludes overlong forms, encoded
// surrogates and code points above U+10FFFF.
// Example: "\xE2\x82" "a" gives {2, false}; "\xE2\x82\xAC" gives {3, true}.
struct Utf8Sequence {
  size_t length;
  bool wellFormed;
};
Utf8Sequence ReadUtf8Sequence(std::string_view bytes);

// Whether all of `bytes` is well-formed UTF-8; true for no bytes.
bool IsWellFormedUtf8(std::string_view bytes);

// Whether `a` and `b` are the same once ASCII letters are folded to one case;
// bytes outside A-Z and a-z must match exactly. "As" equals "aS".
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The whole of `text` as a decimal integer, with an optional sign and nothing
// else around it; a '+' is taken off before the number is read, so "+-1"
// reads as -1. Nullopt for empty text, other characters, or an integer
// outside the signed 32-bit range.
std::optional<int32_t> ParseInt32(std::string_view text);

// How a text reads as a decimal number (ReadDecimal).
enum class DecimalReading {
  kNumber,      // the value is set
  kNotANumber,  // not a decimal number
  kOutOfRange,  // a number whose magnitude is beyond the largest double
};
// The whole of `text` as a decimal number, to the nearest double: an
// optional sign, digits with an optional fraction and an optional exponent
// ("1.5", "-2e-3", "+7", ".5", "5."), nothing around it, no names ("inf",
// "nan") and no hexadecimal. A number too small for a double reads as a zero
// of its sign, as JSON readers read it ("1e-400" is 0, "-1e-400" is -0.0);
// one too large is kOutOfRange ("1e400").
DecimalReading ReadDecimal(std::string_view text, double* value);

// The doubles that zqt takes by name: "inf", "-inf", "nan" (a quiet NaN) and
// "-0.0", exactly so written; nullopt for any other text.
std::optional<double> NamedDouble(std::string_view text);

// `text` as a terminal may be given it: well-formed UTF-8 as it is, but every
// control character except line feed and tab written as a visible escape, so
// that no byte of a result or a message moves the cursor, colours the screen
// or talks to the terminal: NUL as "\0", other C0 controls, DEL and each byte
// of ill-formed UTF-8 as "\xHH" (lower-case digits), and the C1 controls
// U+0080 to U+009F as "\u0080" to "\u009f".
// Example: EscapeForTerminal("\x1B[31mred\0") is "\\x1b[31mred\\0".
std::string EscapeForTerminal(std::string_view text);

// A double in the shortest form that reads back to the same value, written so
// that it reads as a floating-point number: "0.1", "1e+300", "2.0", "-0.0";
// "inf", "-inf" and "nan" for the values JSON has no number for.
std::string FormatDouble(double value);

// An encoding code as zqt shows it: its name ("UTF8", "None", ...) or, for a
// code without one, its decimal number ("4660").
std::string EncodingTag(uint32_t code);
// The reverse, and more: a code from its name in any case ("utf16"), from a
// decimal number from 0 to 4294967295, or from "0x" (or "0X") and one to
// eight hexadecimal digits ("0x00000500", the form the reference lists);
// nullopt for anything else. ParseEncodingTag("UTF16") is 256.
std::optional<uint32_t> ParseEncodingTag(std::string_view text);
// The names that ParseEncodingTag takes, for messages:
// "MacRoman, UTF16, WindowsLatin1, ASCII, UTF8, UTF32, None".
std::string EncodingNames();

}  // namespace zqt
