// The code-page transforms: every supported path against the plain
// references, at every alignment and length around the 8-unit, 16-byte and
// 32-byte steps, and the decoder block's size arithmetic against the growth
// walked unit by unit.
#include "encodings/kernels/code_page_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/isa_paths.h"
#include "tests/support/reference/code_pages.h"

namespace {

using code_pages::CodePage;
using instruction_sets::Isa;
using instruction_sets::NameOf;

struct Page {
  const char* name;
  const CodePage& page;
};
const Page kPages[] = {{"ISO-8859-1", code_pages::kISO8859}, {"Windows-1252", code_pages::kCP1252}};

// Units drawn mostly from ASCII, with Latin-1, Windows-1252's extra
// characters, the C1 controls it lacks, surrogates and any unit at all.
std::u16string RandomUnits(std::mt19937& rng, size_t length) {
  static const char16_t kPool[] = {u'a', u' ',  u'Z',  u'\0',  0x7F,   0x80,   0x81,   0x9F,   0xA0,   0xE9,
                                   0xFF, 0x100, 0x152, 0x20AC, 0x2122, 0x2026, 0xD83D, 0xDE00, 0xFEFF, 0xFFFF};
  std::u16string units(length, u' ');
  for (char16_t& u : units) {
    const unsigned pick = rng() % 8;
    if (pick < 4) u = static_cast<char16_t>(0x20 + rng() % 0x5F);
    else if (pick < 7) u = kPool[rng() % std::size(kPool)];
    else u = static_cast<char16_t>(rng());
  }
  return units;
}

// Encodes `units` copied to an odd address, so the loads are unaligned.
std::string Encode(const std::u16string& units, const CodePage& page, Isa isa) {
  std::vector<uint8_t> in(units.size() * 2 + 1);
  std::memcpy(in.data() + 1, units.data(), units.size() * 2);
  std::string out(units.size(), '\x55');
  const strings::Span<const uint16_t> odd(reinterpret_cast<const uint16_t*>(in.data() + 1), units.size());
  auto* o = reinterpret_cast<uint8_t*>(out.data());
  const size_t n = code_pages::EncodeCodePageUnits(odd, page, o, isa);
  EXPECT_LE(n, units.size());
  out.resize(n);
  return out;
}

// Decodes `bytes` into an odd address, so the stores are unaligned.
std::u16string Decode(const std::string& bytes, const CodePage& page, Isa isa) {
  std::vector<uint8_t> out(bytes.size() * 2 + 1, 0x55);
  const strings::ByteSpan in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  code_pages::DecodeCodePageBytes(in, page, out.data() + 1, isa);
  std::u16string units(bytes.size(), u'\0');
  std::memcpy(units.data(), out.data() + 1, bytes.size() * 2);
  return units;
}

TEST(EncodeCodePageUnits, MatchesThePlainSearchForEveryUnit) {
  std::u16string all;
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) all.push_back(static_cast<char16_t>(unit));
  for (const Page& p : kPages) {
    const std::string expected = reference::EncodeCodePageUnits(all, *p.page.units);
    for (Isa isa : test::SupportedIsas()) EXPECT_EQ(Encode(all, p.page, isa), expected) << p.name << " " << NameOf(isa);
  }
}

TEST(EncodeCodePageUnits, EveryPathMatchesTheReferenceOnMixedTextOfEveryLength) {
  for (Isa isa : test::SupportedIsas()) {
    std::mt19937 rng(11);
    for (const Page& p : kPages) {
      for (size_t length = 0; length < 70; ++length) {
        for (int round = 0; round < 20; ++round) {
          const std::u16string units = RandomUnits(rng, length);
          ASSERT_EQ(Encode(units, p.page, isa), reference::EncodeCodePageUnits(units, *p.page.units))
              << p.name << ", " << length << " units, " << NameOf(isa);
        }
      }
    }
  }
}

// Text of units that stand for their own byte goes eight at a time and ends
// with the eight that end it; one unit that is dropped or remapped anywhere
// (before the end, or among the last eight) moves every byte after it.
TEST(EncodeCodePageUnits, EveryPathMatchesTheReferenceOnDirectTextWithOneOtherUnitAnywhere) {
  const char16_t kOthers[] = {0x20AC, 0x0100, 0xFEFF, 0x0081, 0x009F};
  for (Isa isa : test::SupportedIsas()) {
    std::mt19937 rng(12);
    for (const Page& p : kPages) {
      for (size_t length = 1; length < 40; ++length) {
        std::u16string direct(length, u' ');
        for (char16_t& u : direct) u = static_cast<char16_t>(rng() % 2 ? 0x20 + rng() % 0x5F : 0xA0 + rng() % 0x60);
        ASSERT_EQ(Encode(direct, p.page, isa), reference::EncodeCodePageUnits(direct, *p.page.units))
            << p.name << ", " << length << " units, " << NameOf(isa);
        for (size_t at = 0; at < length; ++at) {
          std::u16string units = direct;
          units[at] = kOthers[rng() % std::size(kOthers)];
          ASSERT_EQ(Encode(units, p.page, isa), reference::EncodeCodePageUnits(units, *p.page.units))
              << p.name << ", " << length << " units, the other at " << at << ", " << NameOf(isa);
        }
      }
    }
  }
}

TEST(DecodeCodePageBytes, EveryPathMatchesTheReferenceForEveryByteAndLength) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (Isa isa : test::SupportedIsas()) {
    std::mt19937 rng(12);
    for (const Page& p : kPages) {
      EXPECT_EQ(Decode(all, p.page, isa), reference::DecodeCodePageBytes(all, *p.page.units))
          << p.name << " " << NameOf(isa);
      // Past 64 bytes the 32-byte steps of a remapping page begin.
      for (size_t length = 0; length < 140; ++length) {
        for (int round = 0; round < 20; ++round) {
          // Half the rounds mostly ASCII, as text is, so that whole steps are
          // widened; the other half any bytes, which the table remaps often.
          std::string bytes(length, '\0');
          for (char& b : bytes) b = static_cast<char>(round % 2 || rng() % 16 == 0 ? rng() : 0x20 + rng() % 0x60);
          ASSERT_EQ(Decode(bytes, p.page, isa), reference::DecodeCodePageBytes(bytes, *p.page.units))
              << p.name << ", " << length << " bytes, " << NameOf(isa);
        }
      }
    }
  }
}

TEST(StepwiseGrowthPeak, MatchesTheGrowthWalkedStepByStep) {
  // Every residue of the 1024-byte step, for both parities, many times over.
  for (int64_t n = 0; n <= 50000; ++n) {
    ASSERT_EQ(code_pages::StepwiseGrowthPeak(n), reference::DecoderBlockPeak(n)) << n << " bytes";
  }
  std::mt19937_64 rng(13);
  for (int round = 0; round < 50; ++round) {
    const int64_t n = static_cast<int64_t>(rng() % (uint64_t{1} << 31));
    ASSERT_EQ(code_pages::StepwiseGrowthPeak(n), reference::DecoderBlockPeak(n)) << n << " bytes";
  }
  EXPECT_EQ(code_pages::StepwiseGrowthPeak(1024), 2048);  // the first block suffices
  EXPECT_EQ(code_pages::StepwiseGrowthPeak(1025), 3073);  // one growth, at the last byte
}

// The largest argument that decodes has 1,073,741,807 bytes: its last growth
// asks for 2,147,483,631 bytes. One byte more, and the last growth asks for
// exactly the limit.
TEST(StepwiseGrowthPeak, FirstReachesTheRequestLimitAt1073741808Bytes) {
  constexpr int64_t kLargest = 1073741807;
  EXPECT_EQ(code_pages::StepwiseGrowthPeak(kLargest), 2147483631);
  EXPECT_EQ(code_pages::StepwiseGrowthPeak(kLargest + 1), code_pages::kBlockRequestLimit);
  EXPECT_EQ(reference::DecoderBlockPeak(kLargest), 2147483631);
  EXPECT_EQ(reference::DecoderBlockPeak(kLargest + 1), code_pages::kBlockRequestLimit);
  // The peak never falls as the argument grows, so no longer argument decodes.
  for (int64_t n = kLargest - 5000; n < kLargest + 5000; ++n) {
    ASSERT_LE(code_pages::StepwiseGrowthPeak(n), code_pages::StepwiseGrowthPeak(n + 1));
  }
  EXPECT_GE(code_pages::StepwiseGrowthPeak(int64_t{INT32_MAX}), code_pages::kBlockRequestLimit);
}

}  // namespace
