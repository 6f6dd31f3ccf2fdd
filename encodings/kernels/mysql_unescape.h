// Undoing MySQL's backslash escapes, byte by byte, over caller-sized buffers.
// Host-free; DecodingFromMySQL runs it over an argument's stored bytes, and
// tests and benchmarks reach it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "strings/span.h"

namespace sql_text {

// The byte that a backslash followed by `second` stands for. The letters are
// case-sensitive: "\N", "\z" and "\B" are no escapes.
struct MySQLEscape {
  uint8_t second;
  uint8_t output;
};
inline constexpr MySQLEscape kMySQLEscapes[] = {
    {'0', 0x00},   // NUL
    {'\'', 0x27},  // apostrophe
    {'"', 0x22},   // quotation mark
    {'b', 0x08},   // backspace
    {'n', 0x0A},   // line feed
    {'r', 0x0D},   // carriage return
    {'t', 0x09},   // tab
    {'Z', 0x1A},   // control-Z
    {'\\', 0x5C},  // backslash
    {'%', 0x25},   // percent sign, as escaped in LIKE patterns
    {'_', 0x5F},   // underscore, likewise
};

// Entry c is the output byte of the escape "\c", or kNotAnEscape.
inline constexpr int16_t kNotAnEscape = -1;
constexpr std::array<int16_t, 256> MakeMySQLEscapeTable() {
  std::array<int16_t, 256> t{};
  for (int16_t& e : t) e = kNotAnEscape;
  for (const MySQLEscape& e : kMySQLEscapes) t[e.second] = e.output;
  return t;
}
inline constexpr std::array<int16_t, 256> kMySQLEscapeOutput = MakeMySQLEscapeTable();

// Writes `in` with every escape of the table replaced by its output byte to
// `out` (room for in.size() bytes; the output is never longer) and returns the
// bytes written. A backslash before any other byte leaves both bytes as they
// are, and the byte after it is not read again: "\\n" gives '\' 'n'. A final
// backslash is kept. Example: "It\'s 50\%" gives "It's 50%".
size_t UnescapeMySQL(strings::ByteSpan in, uint8_t* out);

}  // namespace sql_text
