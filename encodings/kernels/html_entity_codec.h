// The HTML entity encoder and decoder as pure transforms over UTF-16 units,
// writing into a sink; EncodingToHTML and DecodingToHTML run them over the
// host's UTF-16 copy of their argument into a UnicodeStringHandle, and tests
// and benchmarks reach them directly. A sink offers what the UTF-16 builder
// offers (each function below names what it uses).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encodings/kernels/html_entity_table.h"
#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace html_entities {

// A decoder body holds at most this many units between '&' and ';'. The seven-
// and eight-character names of the table are therefore never read back.
inline constexpr size_t kMaxBodyUnits = 6;

// Unit i of `units`, which hold UTF-16 in host byte order at any alignment.
inline uint16_t LoadUnit(const uint16_t* units, size_t i) {
  uint16_t u;
  std::memcpy(&u, reinterpret_cast<const unsigned char*>(units) + 2 * i, sizeof u);
  return u;
}

// Units below 0x80 that the encoder writes unchanged: all but the apostrophe
// and the four that the table names.
constexpr std::array<bool, 0x80> PlainASCIIUnits() {
  std::array<bool, 0x80> plain{};
  for (size_t c = 0; c < plain.size(); ++c) plain[c] = c != 0x27;
  for (size_t i = 0; i < kEntityCount; ++i) {
    if (escapecodes[i].code < plain.size()) plain[escapecodes[i].code] = false;
  }
  return plain;
}
inline constexpr std::array<bool, 0x80> kPlainASCIIUnits = PlainASCIIUnits();
static_assert(!kPlainASCIIUnits['"'] && !kPlainASCIIUnits['&'] && !kPlainASCIIUnits['\''] && !kPlainASCIIUnits['<'] &&
                  !kPlainASCIIUnits['>'] && kPlainASCIIUnits['a'] && kPlainASCIIUnits[0],
              "exactly the markup characters need a reference below 0x80");

// "#" and the decimal digits of `unit` (3 to 5 of them for units from 0x80),
// zero-terminated, into `body`; returns the length.
inline size_t DecimalBody(uint16_t unit, char (&body)[8]) {
  char digits[5];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + unit % 10);
    unit = static_cast<uint16_t>(unit / 10);
  } while (unit != 0);
  size_t k = 0;
  body[k++] = '#';
  while (n > 0) body[k++] = digits[--n];
  body[k] = '\0';
  return k;
}

// The most units that the encoder writes for one unit: the longest named
// reference, "&thetasym;" (a decimal one takes at most 8, "&#65535;").
inline constexpr size_t kMostUnitsPerUnit = kLongestReference;
static_assert(kMostUnitsPerUnit >= 8);

// Stores unit i at `out` (host byte order, any alignment).
inline void StoreUnit(uint8_t* out, size_t i, uint16_t u) { std::memcpy(out + 2 * i, &u, sizeof u); }

// Copies the leading units of the `count` at `in` that the encoder writes
// as they are (below 0x80, and none of the quotation mark, '&', the
// apostrophe, '<' and '>') to `out`, and returns how many; host byte order,
// any alignment. `out` has room for `count` units, of which those past the
// run may be written over. `isa` is one that instruction_sets::Supports:
// kScalar goes unit by unit, kSSSE3 and kAVX2 eight units a step (SSE2 code).
// Example: u"ab<c" copies "ab" and gives 2.
size_t CopyPlainUnits(const uint16_t* in, size_t count, uint8_t* out,
                      instruction_sets::Isa isa = instruction_sets::BestIsa());

// Writes the encoding of the `count` units at `in`, unit by unit as
// EncodeHTMLUnits does (no mark is looked for here), straight at `out`, which
// has room for kMostUnitsPerUnit x count units (host byte order, any
// alignment; units beyond those written may be written over), and returns the
// number of units written. Runs of plain units go by CopyPlainUnits on `isa`.
inline size_t EncodeHTMLUnitsInto(const uint16_t* in, size_t count, uint8_t* out,
                                  instruction_sets::Isa isa = instruction_sets::BestIsa()) {
  static constexpr uint16_t kApostrophe[5] = {'&', '#', '3', '9', ';'};
  size_t n = 0;
  for (size_t j = 0; j < count; ++j) {
    uint16_t c = LoadUnit(in, j);
    if (c < 0x80 && kPlainASCIIUnits[c]) {
      const size_t run = CopyPlainUnits(in + j, count - j, out + 2 * n, isa);
      n += run;
      j += run;
      if (j == count) break;
      c = LoadUnit(in, j);
    }
    if (c == 0x27) {
      // "&apos;" is not HTML 4, so the table's record is never written.
      std::memcpy(out + 2 * n, kApostrophe, sizeof kApostrophe);
      n += 5;
    } else if (const EntityReference* r = EntityReferenceForUnit(c)) {
      // Copied whole, padding included: the room holds it.
      std::memcpy(out + 2 * n, r->units, sizeof r->units);
      n += r->length;
    } else {
      char body[8];
      const size_t k = DecimalBody(c, body);
      StoreUnit(out, n++, '&');
      for (size_t d = 0; d < k; ++d) StoreUnit(out, n++, static_cast<unsigned char>(body[d]));
      StoreUnit(out, n++, ';');
    }
  }
  return n;
}

// Writes the units (host byte order) as HTML: the apostrophe as "&#39;",
// a unit the table names as its named reference, any other unit below 0x80
// unchanged, and any other unit as a decimal reference. A leading 0xFEFF or
// 0xFFFE is dropped. Units are taken one by one: a surrogate pair gives two
// decimal references. Example: u"a<b\u00E9'" gives "a&lt;b&eacute;&#39;".
//
// The encoder writes straight into the sink's room (EncodeHTMLUnitsInto)
// while the room holds the most that the next unit can take, where no
// append would have grown the sink, and appends one unit's output otherwise,
// so that a sink that grows in steps asks for exactly the sizes that it
// would unit by unit. A sink offers
//   MutableByteSpan Room();                               // where units can go now
//   void Commit(size_t units);                            // units written there
//   void Add(uint16_t unit);                              // one unit
//   void AddReference(const char* name, size_t length);   // '&', the name, ';'
template <typename Sink>
void EncodeHTMLUnits(strings::Span<const uint16_t> units, Sink& sink,
                     instruction_sets::Isa isa = instruction_sets::BestIsa()) {
  const uint16_t* data = units.data();
  const size_t count = units.size();
  size_t i = 0;
  if (count > 0) {
    const uint16_t first = LoadUnit(data, 0);
    if (first == 0xFEFF || first == 0xFFFE) i = 1;
  }
  while (i < count) {
    const strings::MutableByteSpan room = sink.Room();
    const size_t direct = room.size() / (2 * kMostUnitsPerUnit);
    if (direct > 0) {
      const size_t k = count - i < direct ? count - i : direct;
      sink.Commit(EncodeHTMLUnitsInto(data + i, k, room.data(), isa));
      i += k;
      continue;
    }
    // Near the end of the room: one unit by appends, which may grow the sink.
    const uint16_t c = LoadUnit(data, i++);
    if (c < 0x80 && kPlainASCIIUnits[c]) {
      sink.Add(c);
    } else if (c == 0x27) {
      sink.AddReference("#39", 3);
    } else if (const EntityName entity = EntityNameAndLengthForUnit(c); entity.name) {
      sink.AddReference(entity.name, entity.length);
    } else {
      char body[8];
      sink.AddReference(body, DecimalBody(c, body));
    }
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
inline bool ReadReference(const uint16_t* after, size_t available, uint16_t* unit, size_t* bodyUnits) {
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

// Writes the units (host byte order) with every accepted reference
// replaced by its unit (ReadReference). A rejected reference writes its '&'
// alone; the units after it are read again as text. No byte-order mark is
// dropped. Example: u"&lt;&#x41;&#X41;" gives u"<A&#X41;". A sink offers
//   void Add(uint16_t unit);                              // one unit
//   void AddEach(Span<const uint16_t> units);             // a run, as Add each
template <typename Sink>
void DecodeHTMLUnits(strings::Span<const uint16_t> units, Sink& sink) {
  const uint16_t* data = units.data();
  const size_t count = units.size();
  size_t i = 0;
  while (i < count) {
    size_t run = i;
    while (run < count && LoadUnit(data, run) != '&') ++run;
    if (run > i) sink.AddEach(strings::Span<const uint16_t>(data + i, run - i));
    if (run == count) return;
    i = run;
    uint16_t unit;
    size_t k;
    if (ReadReference(data + i + 1, count - i - 1, &unit, &k)) {
      sink.Add(unit);
      i += k + 2;  // past the ';', or past the end when the body ran to it
    } else {
      sink.Add(uint16_t{'&'});
      ++i;
    }
  }
}

}  // namespace html_entities
