// The URL escape kernels: constant escape tables for the four option values,
// derived from the safe set, and the two single-pass loops.
#include "encodings/kernels/url_escape.h"

#include <array>
#include <cstring>

#include "encodings/kernels/hex_digits.h"

namespace url {
namespace {

// 1 for the bytes written as themselves; SPACE and '+' are settled by the
// options, not here.
constexpr std::array<uint8_t, 256> kSafe = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00 controls
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10 controls
    0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0,  // 0x20 '!' '*' '-' '.'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,  // 0x30 '0' to '9'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40 '@', 'A' to 'O'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1,  // 0x50 'P' to 'Z', '_'
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60 'a' to 'o'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  // 0x70 'p' to 'z'
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80 to 0xFF: always escaped
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

static_assert([] {
  int safe = 0;
  for (int b = 0; b < 256; ++b) safe += kSafe[b];
  return safe == 10 + 26 + 26 + 6;
}());
static_assert(kSafe['!'] && kSafe['*'] && kSafe['-'] && kSafe['.'] && kSafe['_'] && kSafe['@'] && kSafe['0'] &&
              kSafe['9'] && kSafe['A'] && kSafe['Z'] && kSafe['a'] && kSafe['z']);
static_assert(!kSafe[' '] && !kSafe['+'] && !kSafe['~'] && !kSafe['/'] && !kSafe['%'] && !kSafe['\''] && !kSafe['('] &&
              !kSafe[0x7F]);

// What the encoder writes for one byte: the first `length` bytes of `text`.
// The four bytes are stored with one copy, so the length byte lands just
// beyond a one-byte entry and is overwritten by the next one.
struct Escape {
  uint8_t text[3];
  uint8_t length;
};
static_assert(sizeof(Escape) == 4);

using EscapeTable = std::array<Escape, 256>;

constexpr Escape Itself(uint8_t b) { return {{b, 0, 0}, 1}; }
constexpr Escape Percent(uint8_t b) { return {{'%', uint8_t(hex::kUpper[b >> 4]), uint8_t(hex::kUpper[b & 15])}, 3}; }

// The table for one value of options & 3: SPACE as "+" only for 1, '+' as
// itself for 0 and 3.
constexpr EscapeTable MakeEscapeTable(int options) {
  EscapeTable t{};
  for (int b = 0; b < 256; ++b) t[b] = kSafe[b] ? Itself(uint8_t(b)) : Percent(uint8_t(b));
  if (options == 1) t[' '] = Itself('+');
  if (options == 0 || options == 3) t['+'] = Itself('+');
  return t;
}

// Chosen per call by options & 3; constant, so no call sees another's options.
constexpr std::array<EscapeTable, 4> kEscapeTables = {MakeEscapeTable(0), MakeEscapeTable(1), MakeEscapeTable(2),
                                                      MakeEscapeTable(3)};

constexpr bool Writes(const Escape& e, const char* text) {
  for (uint8_t i = 0; i < e.length; ++i) {
    if (text[i] != char(e.text[i])) return false;
  }
  return text[e.length] == 0;
}
static_assert(Writes(kEscapeTables[0][' '], "%20") && Writes(kEscapeTables[0]['+'], "+"));
static_assert(Writes(kEscapeTables[1][' '], "+") && Writes(kEscapeTables[1]['+'], "%2B"));
static_assert(Writes(kEscapeTables[2][' '], "%20") && Writes(kEscapeTables[2]['+'], "%2B"));
static_assert(Writes(kEscapeTables[3][' '], "%20") && Writes(kEscapeTables[3]['+'], "+"));
static_assert(Writes(kEscapeTables[0][0x00], "%00") && Writes(kEscapeTables[0]['~'], "%7E") &&
              Writes(kEscapeTables[0][0xE9], "%E9") && Writes(kEscapeTables[0]['@'], "@"));

// The byte that an escape with the digits `high` and `low` stands for.
inline uint8_t EscapedByte(uint8_t high, uint8_t low) {
  return uint8_t(hex::kValueOrZero[high] << 4 | hex::kValueOrZero[low]);
}

}  // namespace

bool IsSafe(uint8_t b) { return kSafe[b] != 0; }

size_t EncodeURL(strings::ByteSpan in, int32_t options, uint8_t* out) {
  const Escape* table = kEscapeTables[options & 3].data();
  uint8_t* o = out;
  for (const uint8_t b : in) {
    const Escape& e = table[b];
    std::memcpy(o, &e, sizeof e);
    o += e.length;
  }
  return size_t(o - out);
}

size_t DecodeURL(strings::ByteSpan in, int32_t options, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  // Compared with every byte; 0x100 is no byte, so '+' stays when bit 0 is clear.
  const unsigned plus = (options & 1) ? '+' : 0x100;
  uint8_t* o = out;
  size_t i = 0;
  // While two bytes follow the position, an escape's digits need no check.
  const size_t checkedFrom = n >= 2 ? n - 2 : 0;
  while (i < checkedFrom) {
    const uint8_t c = p[i];
    if (c == '%') {
      *o++ = EscapedByte(p[i + 1], p[i + 2]);
      i += 3;
    } else {
      *o++ = c == plus ? ' ' : c;
      ++i;
    }
  }
  while (i < n) {
    const uint8_t c = p[i];
    if (c == '%') {
      // A digit past the end counts as 0, as '0' does.
      *o++ = EscapedByte(i + 1 < n ? p[i + 1] : '0', i + 2 < n ? p[i + 2] : '0');
      i += 3;
    } else {
      *o++ = c == plus ? ' ' : c;
      ++i;
    }
  }
  return size_t(o - out);
}

}  // namespace url
