// The two single-byte code pages, ISO-8859-1 and Windows-1252: for each the
// table from byte to UTF-16 unit, and the reverse lookup from unit to byte
// that is derived from it at compile time. Host-free; the code-page methods
// and their kernels read these tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Entry b is the UTF-16 unit that byte b stands for.
using CodePageTable = std::array<uint16_t, 256>;

namespace code_pages {

// Windows-1252 bytes 0x80 to 0x9F, as in the Unicode consortium's published
// mapping of code page 1252; the five positions it leaves undefined hold
// U+0000. Every other byte stands for the unit of its own value.
inline constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC,  // 0x80 EURO SIGN
    0x0000,  // 0x81 undefined
    0x201A,  // 0x82 SINGLE LOW-9 QUOTATION MARK
    0x0192,  // 0x83 LATIN SMALL LETTER F WITH HOOK
    0x201E,  // 0x84 DOUBLE LOW-9 QUOTATION MARK
    0x2026,  // 0x85 HORIZONTAL ELLIPSIS
    0x2020,  // 0x86 DAGGER
    0x2021,  // 0x87 DOUBLE DAGGER
    0x02C6,  // 0x88 MODIFIER LETTER CIRCUMFLEX ACCENT
    0x2030,  // 0x89 PER MILLE SIGN
    0x0160,  // 0x8A LATIN CAPITAL LETTER S WITH CARON
    0x2039,  // 0x8B SINGLE LEFT-POINTING ANGLE QUOTATION MARK
    0x0152,  // 0x8C LATIN CAPITAL LIGATURE OE
    0x0000,  // 0x8D undefined
    0x017D,  // 0x8E LATIN CAPITAL LETTER Z WITH CARON
    0x0000,  // 0x8F undefined
    0x0000,  // 0x90 undefined
    0x2018,  // 0x91 LEFT SINGLE QUOTATION MARK
    0x2019,  // 0x92 RIGHT SINGLE QUOTATION MARK
    0x201C,  // 0x93 LEFT DOUBLE QUOTATION MARK
    0x201D,  // 0x94 RIGHT DOUBLE QUOTATION MARK
    0x2022,  // 0x95 BULLET
    0x2013,  // 0x96 EN DASH
    0x2014,  // 0x97 EM DASH
    0x02DC,  // 0x98 SMALL TILDE
    0x2122,  // 0x99 TRADE MARK SIGN
    0x0161,  // 0x9A LATIN SMALL LETTER S WITH CARON
    0x203A,  // 0x9B SINGLE RIGHT-POINTING ANGLE QUOTATION MARK
    0x0153,  // 0x9C LATIN SMALL LIGATURE OE
    0x0000,  // 0x9D undefined
    0x017E,  // 0x9E LATIN SMALL LETTER Z WITH CARON
    0x0178,  // 0x9F LATIN CAPITAL LETTER Y WITH DIAERESIS
};

inline constexpr uint8_t kWindows1252HighFirst = 0x80;

constexpr CodePageTable MakeISO8859() {
  CodePageTable t{};
  for (size_t b = 0; b < 256; ++b) t[b] = static_cast<uint16_t>(b);
  return t;
}

constexpr CodePageTable MakeWindows1252() {
  CodePageTable t = MakeISO8859();
  for (size_t i = 0; i < kWindows1252High.size(); ++i) t[kWindows1252HighFirst + i] = kWindows1252High[i];
  return t;
}

}  // namespace code_pages

// ISO-8859-1: entry b is U+00bb, for every byte.
inline constexpr CodePageTable escapecharsISO8859 = code_pages::MakeISO8859();
// Windows-1252, with U+0000 at the undefined bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D. Example: entry 0x80 is U+20AC, entry 0xE9 is U+00E9.
inline constexpr CodePageTable escapecharsCP1252 = code_pages::MakeWindows1252();

namespace code_pages {

// The unit-to-byte lookup of a code page, by the unit's high byte and then its
// low byte. An entry is kHasByte | b when the unit's lowest byte in the table
// is b, and 0 when no byte stands for the unit. Page 0 is all zeros and serves
// every high byte that the code page does not use.
inline constexpr uint16_t kHasByte = 0x100;
inline constexpr size_t kMaxPages = 8;

struct UnitToByte {
  std::array<uint8_t, 256> pageOf{};                         // high byte of a unit -> page
  std::array<std::array<uint16_t, 256>, kMaxPages> pages{};  // page, low byte -> entry

  constexpr uint16_t Entry(uint16_t unit) const { return pages[pageOf[unit >> 8]][unit & 0xFF]; }
};

// How many pages the lookup of `table` needs: one per high byte in use, plus
// the empty page.
constexpr size_t PagesNeeded(const CodePageTable& table) {
  std::array<bool, 256> used{};
  size_t pages = 1;
  for (uint16_t unit : table) {
    if (!used[unit >> 8]) pages += 1;
    used[unit >> 8] = true;
  }
  return pages;
}

// The reverse of `table`; where several bytes stand for one unit, the lowest
// byte wins.
constexpr UnitToByte MakeUnitToByte(const CodePageTable& table) {
  UnitToByte r{};
  size_t nextPage = 1;
  for (size_t b = 0; b < 256; ++b) {
    const uint16_t unit = table[b];
    const size_t high = unit >> 8;
    if (r.pageOf[high] == 0) r.pageOf[high] = static_cast<uint8_t>(nextPage++);
    uint16_t& entry = r.pages[r.pageOf[high]][unit & 0xFF];
    if (entry == 0) entry = static_cast<uint16_t>(kHasByte | b);
  }
  return r;
}

// A code page as the kernels use it: the table, its reverse, and the bytes
// that do not stand for the unit of their own value, which all lie in
// [remappedFirst, remappedEnd) (an empty range for ISO-8859-1).
struct CodePage {
  const CodePageTable* units;
  UnitToByte bytes;
  uint16_t remappedFirst;
  uint16_t remappedEnd;
  // The low and the high byte of the units of the 32 bytes from
  // remappedFirst (those past remappedEnd as their own value), for the
  // decoder's byte shuffles.
  std::array<uint8_t, 32> windowLow;
  std::array<uint8_t, 32> windowHigh;
  // The same units whole, for the decoder's 16-bit lookups.
  std::array<uint16_t, 32> windowUnits;
};

constexpr CodePage MakeCodePage(const CodePageTable& table) {
  CodePage page{&table, MakeUnitToByte(table), 0, 0, {}, {}, {}};
  bool any = false;
  for (size_t b = 0; b < 256; ++b) {
    if (table[b] == b) continue;
    if (!any) page.remappedFirst = static_cast<uint16_t>(b);
    page.remappedEnd = static_cast<uint16_t>(b + 1);
    any = true;
  }
  for (size_t k = 0; k < 32; ++k) {
    const size_t b = page.remappedFirst + k;
    const uint16_t unit = b < page.remappedEnd ? table[b] : static_cast<uint16_t>(b);
    page.windowLow[k] = static_cast<uint8_t>(unit);
    page.windowHigh[k] = static_cast<uint8_t>(unit >> 8);
    page.windowUnits[k] = unit;
  }
  return page;
}

// The two code pages; defined (and checked) in code_page_tables.cpp.
extern const CodePage kISO8859;
extern const CodePage kCP1252;

}  // namespace code_pages
