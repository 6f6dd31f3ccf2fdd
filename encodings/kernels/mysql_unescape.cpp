// Undoing MySQL's backslash escapes: the text between backslashes is copied in
// runs found by memchr; each backslash and the byte after it go through the
// escape table.
#include "encodings/kernels/mysql_unescape.h"

#include <cstring>

namespace sql_text {

static_assert(kMySQLEscapeOutput['n'] == 0x0A && kMySQLEscapeOutput['0'] == 0x00 && kMySQLEscapeOutput['\\'] == '\\');
static_assert(kMySQLEscapeOutput['N'] == kNotAnEscape && kMySQLEscapeOutput['z'] == kNotAnEscape &&
              kMySQLEscapeOutput['B'] == kNotAnEscape && kMySQLEscapeOutput['x'] == kNotAnEscape);

size_t UnescapeMySQL(strings::ByteSpan in, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t size = in.size();
  size_t i = 0;
  size_t n = 0;
  while (i < size) {
    const void* found = std::memchr(p + i, '\\', size - i);
    const size_t run = found ? static_cast<size_t>(static_cast<const uint8_t*>(found) - (p + i)) : size - i;
    std::memcpy(out + n, p + i, run);
    n += run;
    i += run;
    if (i == size) break;
    if (i + 1 == size) {  // a final backslash stays
      out[n++] = '\\';
      break;
    }
    const int16_t escaped = kMySQLEscapeOutput[p[i + 1]];
    if (escaped != kNotAnEscape) {
      out[n++] = static_cast<uint8_t>(escaped);
    } else {
      out[n++] = '\\';
      out[n++] = p[i + 1];
    }
    i += 2;
  }
  return n;
}

}  // namespace sql_text
