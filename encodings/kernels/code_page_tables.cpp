// The two code pages as the kernels use them, built at compile time from
// escapecharsISO8859 and escapecharsCP1252, and the checks that the tables and
// their reverse lookups are what the code-page methods promise.
#include "encodings/kernels/code_page_tables.h"

namespace code_pages {

constexpr CodePage kISO8859 = MakeCodePage(escapecharsISO8859);
constexpr CodePage kCP1252 = MakeCodePage(escapecharsCP1252);

namespace {

// The lowest byte of `table` that stands for `unit`, or -1.
constexpr int LowestByteFor(const CodePageTable& table, uint16_t unit) {
  for (int b = 0; b < 256; ++b) {
    if (table[b] == unit) return b;
  }
  return -1;
}

// Every unit of the table finds its lowest byte, and exactly `units` distinct
// units find one at all.
constexpr bool ReverseIsExact(const CodePage& page, int units) {
  for (int b = 0; b < 256; ++b) {
    const uint16_t unit = (*page.units)[b];
    if (page.bytes.Entry(unit) != (kHasByte | LowestByteFor(*page.units, unit))) return false;
  }
  // Every unit whose high byte has no page of its own reads the empty page;
  // the others are walked page by page, which keeps the check within the
  // compilers' default constexpr step limits (clang's is about 2^20).
  for (uint16_t entry : page.bytes.pages[0]) {
    if (entry != 0) return false;
  }
  int found = 0;
  for (uint32_t high = 0; high < 256; ++high) {
    if (page.bytes.pageOf[high] == 0) continue;
    for (uint32_t low = 0; low < 256; ++low) {
      const uint32_t unit = high << 8 | low;
      const uint16_t entry = page.bytes.Entry(static_cast<uint16_t>(unit));
      if (entry == 0) continue;
      if ((*page.units)[entry & 0xFF] != unit) return false;
      ++found;
    }
  }
  return found == units;
}

constexpr int CountAbove(const CodePageTable& table, uint16_t limit) {
  int n = 0;
  for (uint16_t unit : table) n += unit > limit;
  return n;
}

constexpr bool StandsForItself(const CodePageTable& table, int first, int end) {
  for (int b = first; b < end; ++b) {
    if (table[b] != b) return false;
  }
  return true;
}

// What the wide encoder relies on: every unit below 0x100 outside the
// remapped bytes has the byte of its own value, and the remapped bytes are
// none or the 32 from 0x80, so that one mask finds them.
constexpr bool UnitsBelow256AreDirectOutsideTheRemapped(const CodePage& page) {
  for (uint16_t u = 0; u < 0x100; ++u) {
    if (u >= page.remappedFirst && u < page.remappedEnd) continue;
    if (page.bytes.Entry(u) != (kHasByte | u)) return false;
  }
  const bool none = page.remappedFirst == page.remappedEnd;
  return none || (page.remappedFirst == 0x80 && page.remappedEnd == 0xA0);
}
static_assert(UnitsBelow256AreDirectOutsideTheRemapped(kISO8859));
static_assert(UnitsBelow256AreDirectOutsideTheRemapped(kCP1252));

static_assert(StandsForItself(escapecharsISO8859, 0, 256));
static_assert(kISO8859.remappedFirst == kISO8859.remappedEnd);
static_assert(ReverseIsExact(kISO8859, 256));

// Windows-1252 differs from ISO-8859-1 in 0x80 to 0x9F only; 27 of those
// bytes stand for units above U+00FF, and the five undefined ones for U+0000.
static_assert(StandsForItself(escapecharsCP1252, 0x00, 0x80));
static_assert(StandsForItself(escapecharsCP1252, 0xA0, 0x100));
static_assert(kCP1252.remappedFirst == 0x80 && kCP1252.remappedEnd == 0xA0);
static_assert(CountAbove(escapecharsCP1252, 0xFF) == 27);
static_assert(escapecharsCP1252[0x81] == 0 && escapecharsCP1252[0x8D] == 0 && escapecharsCP1252[0x8F] == 0 &&
              escapecharsCP1252[0x90] == 0 && escapecharsCP1252[0x9D] == 0);
static_assert(escapecharsCP1252[0x80] == 0x20AC && escapecharsCP1252[0x9F] == 0x0178);
// 251 defined bytes, each for a unit of its own; U+0000 goes to 0x00.
static_assert(ReverseIsExact(kCP1252, 251));
static_assert(kCP1252.bytes.Entry(0x0000) == (kHasByte | 0x00));
static_assert(kCP1252.bytes.Entry(0x0081) == 0 && kISO8859.bytes.Entry(0x0081) == (kHasByte | 0x81));
static_assert(PagesNeeded(escapecharsCP1252) == 6 && PagesNeeded(escapecharsCP1252) <= kMaxPages);

}  // namespace
}  // namespace code_pages
