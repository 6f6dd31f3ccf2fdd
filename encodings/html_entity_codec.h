// The HTML entity encoder and decoder as pure transforms over UTF-16 units,
// writing into a sink; EncodingToHTML and DecodingToHTML run them over the
// host's UTF-16 copy of their argument, and tests and benchmarks reach them
// directly. A sink offers two operations:
//   void Unit(uint16_t unit);              // one unit
//   void Reference(const char* body);      // '&', the bytes of body, ';'
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "encodings/html_entity_table.h"

namespace html_entities {

// A decoder body holds at most this many units between '&' and ';'. The seven-
// and eight-character names of the table are therefore never read back.
inline constexpr size_t kMaxBodyUnits = 6;

// Unit i of `units`, which hold UTF-16 in host byte order at any alignment.
inline uint16_t LoadUnit(const unsigned char* units, size_t i) {
  uint16_t u;
  std::memcpy(&u, units + 2 * i, sizeof u);
  return u;
}

// A sink that collects the output as units, references spelled out; for tests,
// benchmarks and fuzzers.
struct UnitCollector {
  std::u16string out;
  void Unit(uint16_t u) { out.push_back(static_cast<char16_t>(u)); }
  void Reference(const char* body) {
    out.push_back(u'&');
    for (const char* p = body; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    out.push_back(u';');
  }
};

// Writes `count` units (host byte order) as HTML: the apostrophe as "&#39;",
// a unit the table names as its named reference, any other unit below 0x80
// unchanged, and any other unit as a decimal reference. A leading 0xFEFF or
// 0xFFFE is dropped. Units are taken one by one: a surrogate pair gives two
// decimal references. Example: u"a<b\u00E9'" gives "a&lt;b&eacute;&#39;".
template <typename Sink>
void EncodeHTMLUnits(const void* units, size_t count, Sink& sink) {
  const auto* bytes = static_cast<const unsigned char*>(units);
  size_t i = 0;
  if (count > 0) {
    const uint16_t first = LoadUnit(bytes, 0);
    if (first == 0xFEFF || first == 0xFFFE) i = 1;
  }
  for (; i < count; ++i) {
    const uint16_t c = LoadUnit(bytes, i);
    // "&apos;" is not HTML 4, so the table's record is never written.
    if (c == 0x27) {
      sink.Reference("#39");
      continue;
    }
    if (const char* name = EntityNameForUnit(c)) {
      sink.Reference(name);
      continue;
    }
    if (c < 0x80) {
      sink.Unit(c);
      continue;
    }
    // '#' then the digits; a unit has at most 5, far below the 12 bytes.
    char body[1 + 12] = {'#'};
    std::snprintf(body + 1, 12, "%d", static_cast<int>(c));
    sink.Reference(body);
  }
}

// Reads the reference whose body starts at `after` (the units following an
// '&'; `available` of them remain in the text). On acceptance stores the unit
// it stands for and the body length k (the reference spans k + 2 units, or
// k + 1 when the body runs to the end of the text) and returns true.
// A body ends before the next ';' or at the end of the text and is at most
// kMaxBodyUnits long. Names are tried first, in full length and case; then
// "#digits" (decimal) or "#xhex" (lower-case 'x' only). Reading digits stops
// at the first unit that is neither a digit nor '-'; any '-' among them, or a
// value below 1, rejects. Larger values keep their low 16 bits.
inline bool ReadReference(const unsigned char* after, size_t available, uint16_t* unit, size_t* bodyUnits) {
  uint16_t body[kMaxBodyUnits];
  size_t k = 0;
  while (k < available) {
    const uint16_t u = LoadUnit(after, k);
    if (u == ';') break;
    if (k == kMaxBodyUnits) return false;
    body[k++] = u;
  }
  if (k == 0) return false;

  const int32_t code = EntityCodeForName(body, k);
  if (code >= 0) {
    *unit = static_cast<uint16_t>(code);
    *bodyUnits = k;
    return true;
  }
  if (body[0] != '#') return false;

  const bool hex = k >= 2 && body[1] == 'x';
  int32_t value = 0;  // at most 99999 (five decimal digits) or 0xFFFF
  bool negative = false;
  for (size_t j = hex ? 2 : 1; j < k; ++j) {
    const uint16_t u = body[j];
    int32_t digit;
    if (u >= '0' && u <= '9') {
      digit = u - '0';
    } else if (hex && u >= 'A' && u <= 'F') {
      digit = u - 'A' + 10;
    } else if (hex && u >= 'a' && u <= 'f') {
      digit = u - 'a' + 10;
    } else if (u == '-') {
      negative = true;
      continue;
    } else {
      break;  // the rest of the body is dropped with the reference
    }
    value = value * (hex ? 16 : 10) + digit;
  }
  if (negative || value < 1) return false;
  *unit = static_cast<uint16_t>(value);  // low 16 bits: "&#65601;" is 'A'
  *bodyUnits = k;
  return true;
}

// Writes `count` units (host byte order) with every accepted reference
// replaced by its unit (ReadReference). A rejected reference writes its '&'
// alone; the units after it are read again as text. No byte-order mark is
// dropped. Example: u"&lt;&#x41;&#X41;" gives u"<A&#X41;".
template <typename Sink>
void DecodeHTMLUnits(const void* units, size_t count, Sink& sink) {
  const auto* bytes = static_cast<const unsigned char*>(units);
  size_t i = 0;
  while (i < count) {
    const uint16_t c = LoadUnit(bytes, i);
    uint16_t unit;
    size_t k;
    if (c == '&' && ReadReference(bytes + 2 * (i + 1), count - i - 1, &unit, &k)) {
      sink.Unit(unit);
      i += k + 2;  // past the ';', or past the end when the body ran to it
    } else {
      sink.Unit(c);
      ++i;
    }
  }
}

}  // namespace html_entities
