// The HTML entity references, written plainly over escapecodes.
#include "tests/support/reference/html_entities.h"

#include <cstdio>
#include <cstring>

#include "encodings/kernels/html_entity_codec.h"
#include "encodings/kernels/html_entity_table.h"

namespace reference {

// Encodes units as HTML references and decodes them again, using linear searches of one entity
// table that ends at a record with a null name. The encoder looks units up by code and the decoder
// looks bodies up by name; in both the first matching record wins. HTMLRoundTrip predicts the
// result of running one after the other.
const char* EntityNameForUnit(uint16_t unit) {
  for (const EntityRecord* r = escapecodes.data(); r->name != nullptr; ++r) {
    if (r->code == unit) return r->name;
  }
  return nullptr;
}

int32_t EntityCodeForName(const uint16_t* body, size_t length) {
  for (const EntityRecord* r = escapecodes.data(); r->name != nullptr; ++r) {
    size_t i = 0;
    while (i < length && r->name[i] != '\0' && body[i] == static_cast<unsigned char>(r->name[i])) ++i;
    if (i == length && r->name[i] == '\0') return r->code;
  }
  return -1;
}

namespace {

void AppendReference(std::u16string& out, const char* name) {
  out += u'&';
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a different
  // unit.
  for (const char* p = name; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  out += u';';
}

}  // namespace

std::u16string EncodeHTML(std::u16string_view units) {
  if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) units.remove_prefix(1);
  std::u16string out;
  for (char16_t c : units) {
    // Tested before the table, so the apostrophe takes its numeric form whatever the table holds.
    if (c == u'\'') {
      AppendReference(out, "#39");
    } else if (const char* name = EntityNameForUnit(c)) {
      AppendReference(out, name);
    } else if (c < 0x80) {
      out += c;
    } else {
      // The largest unit, 65535, needs five digits, so the text and its terminator fit.
      char body[1 + 12] = {'#'};
      std::snprintf(body + 1, 12, "%d", static_cast<int>(c));
      AppendReference(out, body);
    }
  }
  return out;
}

std::u16string DecodeHTML(std::u16string_view units) {
  const size_t n = units.size();
  std::u16string out;
  size_t i = 0;
  while (i < n) {
    if (units[i] != u'&') {
      out += units[i++];
      continue;
    }
    // The body: the units before the next ';' or the end, at most six.
    size_t k = 0;
    bool tooLong = false;
    while (i + 1 + k < n && units[i + 1 + k] != u';') {
      if (++k > html_entities::kMaxBodyUnits) {
        tooLong = true;
        break;
      }
    }
    const char16_t* body = units.data() + i + 1;
    int64_t value = -1;
    if (!tooLong && k > 0) {
      // A name match comes first; the numeric reading is tried only when no record fits.
      value = EntityCodeForName(reinterpret_cast<const uint16_t*>(body), k);
      if (value < 0 && body[0] == u'#') {
        const bool hex = k >= 2 && body[1] == u'x';
        int64_t v = 0;
        bool negative = false;
        for (size_t j = hex ? 2 : 1; j < k; ++j) {
          const char16_t c = body[j];
          int digit = -1;
          if (c >= u'0' && c <= u'9') digit = c - u'0';
          else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
          else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
          // Any other unit ends the number but keeps what was read: "#65x" still gives 65.
          if (digit >= 0) v = v * (hex ? 16 : 10) + digit;
          else if (c == u'-') negative = true;
          else break;
        }
        value = negative ? -v : v;
        if (value < 1) value = -1;
      }
    }
    if (value < 0) {
      // Only the '&' is consumed, so a later '&' inside the rejected body can still start a
      // reference.
      out += u'&';
      ++i;
    } else {
      // "#65601" is 0x10041, which leaves 0x41, the letter A.
      out += static_cast<char16_t>(value & 0xFFFF);
      // Skips '&', body and ';'. When the input ended without ';', i lands one past n, which the
      // loop test also stops.
      i += k + 2;
    }
  }
  return out;
}

std::u16string HTMLRoundTrip(std::u16string_view units) {
  if (!units.empty() && (units[0] == 0xFEFF || units[0] == 0xFFFE)) units.remove_prefix(1);
  std::u16string out;
  for (char16_t u : units) {
    const char* name = EntityNameForUnit(u);
    // Numeric references need no such case: the longest body, "#65535", is just six units.
    if (u != u'\'' && name && std::strlen(name) > html_entities::kMaxBodyUnits) {
      AppendReference(out, name);
    } else {
      out += u;
    }
  }
  return out;
}

}  // namespace reference
