// Plain references for the HTML entity kernels: the linear searches of the
// entity table from its first record, the encoder written as the method
// defines it, the rule for what a round trip gives back, and a sink that
// collects units for tests, benchmarks and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "strings/span.h"

namespace reference {

// The name of the first record whose code is `unit`, or null.
const char* EntityNameForUnit(uint16_t unit);
// The code of the first record whose name equals the `length` units at
// `body` exactly (case-sensitive, full length), or -1.
int32_t EntityCodeForName(const uint16_t* body, size_t length);

// The encoder unit by unit: a leading 0xFEFF or 0xFFFE dropped, the apostrophe
// as "&#39;", a unit the table names (found by the linear search) as its
// reference, other units below 0x80 unchanged, the rest as "&#" decimal ";".
std::u16string EncodeHTML(std::u16string_view units);

// The decoder unit by unit: a '&' and a body of 1 to 6 units up to the next
// ';' (or the end) that names a record exactly, or is '#' and decimal digits,
// or '#x' and hexadecimal digits, with a value of 1 or more (a '-' among the
// digits makes it negative), become the value's low 16 bits; every other '&'
// stays, and reading goes on after it.
std::u16string DecodeHTML(std::u16string_view units);

// What decoding the encoder's output gives back: the input without a leading
// byte-order mark, with the units whose names are longer than a decoder body
// (6 units) kept as their references.
std::u16string HTMLRoundTrip(std::u16string_view units);

// A sink of the entity kernels that collects the output as units, references
// spelled out; its room for direct writes holds `room` units (a scratch
// buffer whose units Commit appends).
struct UnitCollector {
  std::u16string out;
  std::u16string scratch = std::u16string(256, u'\0');
  strings::MutableByteSpan Room() { return {reinterpret_cast<uint8_t*>(scratch.data()), 2 * scratch.size()}; }
  void Commit(size_t units) { out.append(scratch, 0, units); }
  void Add(uint16_t unit) { out.push_back(static_cast<char16_t>(unit)); }
  void AddReference(const char* name, size_t length) {
    out.push_back(u'&');
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(name[i]));
    out.push_back(u';');
  }
  void AddEach(strings::Span<const uint16_t> units) {
    for (uint16_t u : units) out.push_back(static_cast<char16_t>(u));
  }
};

// The units of a UTF-16 text as the kernels take them.
inline strings::Span<const uint16_t> Units(std::u16string_view s) {
  return strings::Span<const uint16_t>(reinterpret_cast<const uint16_t*>(s.data()), s.size());
}

}  // namespace reference
