// Plain references for the SQL text helpers: see sql_text.h.
#include "tests/support/reference/sql_text.h"

namespace reference {

// Both helpers walk the input once by index and append to a fresh string, so a replacement is
// never read again. UnescapeMySQL takes a backslash together with the byte after it.
// ReplaceSQLBooleans carries quote state and a token-start flag from byte to byte, and swaps a
// keyword for one digit only when a delimiter follows it.
std::string UnescapeMySQL(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c != '\\') {
      out += c;
      i += 1;
      continue;
    }
    // A backslash that ends the input has no partner, so it is kept and in[i + 1] is not read.
    if (i + 1 == in.size()) {
      out += c;
      break;
    }
    const char second = in[i + 1];
    switch (second) {
      case '0': out += '\x00'; break;
      case '\'': out += '\''; break;
      case '"': out += '"'; break;
      case 'b': out += '\x08'; break;
      case 'n': out += '\x0A'; break;
      case 'r': out += '\x0D'; break;
      case 't': out += '\x09'; break;
      case 'Z': out += '\x1A'; break;
      case '\\': out += '\\'; break;
      case '%': out += '%'; break;
      case '_': out += '_'; break;
      // An unlisted pair keeps its backslash: \q stays two bytes, while \% becomes a bare percent
      // sign.
      default:
        out += c;
        out += second;
        break;
    }
    i += 2;
  }
  return out;
}

namespace {

bool IsDelimiter(unsigned char c) { return c < 0x21 || c >= 0x80 || c == '(' || c == ')' || c == ',' || c == ';'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Spells(std::string_view sql, size_t at, std::string_view keyword) {
  if (at + keyword.size() > sql.size()) return false;
  for (size_t k = 0; k < keyword.size(); ++k) {
    if (Upper(sql[at + k]) != keyword[k]) return false;
  }
  return true;
}

}  // namespace

std::string ReplaceSQLBooleans(std::string_view sql) {
  std::string out;
  bool inDouble = false;
  bool inSingle = false;
  bool startsToken = true;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '"' && !inSingle) inDouble = !inDouble;
    if (c == '\'' && !inDouble) inSingle = !inSingle;
    // Quotes are not delimiters: after toggling the state they are copied below and clear
    // startsToken.
    if (IsDelimiter(static_cast<unsigned char>(c))) {
      out += c;
      startsToken = true;
      i += 1;
      continue;
    }
    const size_t remaining = sql.size() - i;
    // More than five bytes must remain, which keeps both i + 4 and i + 5 in range; a keyword that
    // ends the input is copied unchanged.
    if (!inDouble && !inSingle && startsToken && remaining > 5) {
      if (Spells(sql, i, "FALSE") && IsDelimiter(static_cast<unsigned char>(sql[i + 5]))) {
        out += '0';
        i += 5;
        continue;
      }
      if (Spells(sql, i, "TRUE") && IsDelimiter(static_cast<unsigned char>(sql[i + 4]))) {
        out += '1';
        i += 4;
        continue;
      }
    }
    out += c;
    startsToken = false;
    i += 1;
  }
  return out;
}

}  // namespace reference
