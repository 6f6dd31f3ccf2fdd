// The code-page tables against ICU's converters, and their compile-time
// reverse lookups against the plain search of 256 entries for every unit.
#include "encodings/kernels/code_page_tables.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/reference/code_pages.h"

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// What ICU's converter `name` makes of the one byte b, or nullopt when it has
// no mapping for it (or gives more than one unit).
class IcuDecoder {
 public:
  explicit IcuDecoder(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    converter_.reset(ucnv_open(name, &error));
    EXPECT_TRUE(U_SUCCESS(error)) << name;
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  }
  std::optional<char16_t> Unit(unsigned char b) {
    ucnv_reset(converter_.get());
    UErrorCode error = U_ZERO_ERROR;
    const char byte = static_cast<char>(b);
    UChar out[4];
    const int32_t n = ucnv_toUChars(converter_.get(), out, 4, &byte, 1, &error);
    if (U_FAILURE(error) || n != 1) return std::nullopt;
    return static_cast<char16_t>(out[0]);
  }

 private:
  std::unique_ptr<UConverter, ConverterCloser> converter_;
};

constexpr unsigned char kUndefinedInWindows1252[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUndefinedInWindows1252(int b) {
  for (unsigned char u : kUndefinedInWindows1252) {
    if (u == b) return true;
  }
  return false;
}

TEST(CodePageTables, Windows1252MatchesICUForTheDefinedBytes) {
  IcuDecoder icu("windows-1252");
  int checked = 0;
  for (int b = 0; b < 256; ++b) {
    if (IsUndefinedInWindows1252(b)) continue;
    const std::optional<char16_t> unit = icu.Unit(static_cast<unsigned char>(b));
    ASSERT_TRUE(unit.has_value()) << "byte " << b;
    EXPECT_EQ(escapecharsCP1252[b], *unit) << "byte " << b;
    ++checked;
  }
  EXPECT_EQ(checked, 251);
  for (unsigned char b : kUndefinedInWindows1252) EXPECT_EQ(escapecharsCP1252[b], 0) << "byte " << int{b};
}

TEST(CodePageTables, ISO8859MatchesICUForEveryByte) {
  IcuDecoder icu("ISO-8859-1");
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(escapecharsISO8859[b], icu.Unit(static_cast<unsigned char>(b))) << "byte " << b;
  }
}

// The lookup gives, for every unit, what searching the 256 entries from the
// first gives: so U+0000 comes back as 0x00 with Windows-1252, not as one of
// the five undefined bytes that also hold it.
TEST(CodePageTables, ReverseLookupGivesTheLowestByteForEveryUnit) {
  struct Page {
    const code_pages::CodePage& page;
    const CodePageTable& table;
  } pages[] = {{code_pages::kISO8859, escapecharsISO8859}, {code_pages::kCP1252, escapecharsCP1252}};
  for (const Page& p : pages) {
    EXPECT_EQ(p.page.units, &p.table);
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
      const std::string expected = reference::EncodeCodePageUnits(std::u16string(1, char16_t(unit)), p.table);
      const uint16_t entry = p.page.bytes.Entry(static_cast<uint16_t>(unit));
      const std::string got = entry ? std::string(1, static_cast<char>(entry & 0xFF)) : std::string();
      ASSERT_EQ(got, expected) << "unit " << std::hex << unit;
    }
  }
}

}  // namespace
