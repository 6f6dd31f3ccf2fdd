// The hex dump layout: the sizes of its two buffers at and beyond their
// limits, among them layouts whose sizes would wrap in 32 bits, and random
// layouts on every supported path against the plain reference in buffers of
// exactly those sizes.
#include "encodings/kernels/hex_dump.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/hex.h"

namespace {

using instruction_sets::Isa;
using instruction_sets::NameOf;

// The span borrows the string's bytes, so the string must stay alive for as long as a layout made
// from the span is read.
strings::ByteSpan Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A text of `size` bytes for size checks, which look at sizes alone.
strings::ByteSpan OfSize(uint64_t size) {
  // One static byte stands behind every claimed size, so the pointer stays valid after the return,
  // but reading past the first byte would leave the object. The largest size passed here is kMax -
  // 2, which a 32-bit size_t still holds. The row with 2^32 bytes gives its size straight to
  // ComputeBufferSizes.
  static const uint8_t kNeverRead = 0;
  return {&kNeverRead, size_t(size)};
}

// The largest size accepted for either buffer. The rows below reach it once through the padded
// text and once through the output, each with a neighbour one byte beyond.
constexpr uint64_t kMax = INT32_MAX;

// With g = hexlen × linelen digits to a line, the accepted rows fit padded = 2n + g × max(1,
// filler) and output = lines × (linestart + g + (linelen - 1) × spacer + lineend) + 1. The example
// row has g = 8, which gives 6 + 8 = 14 for the padded text and 1 + 8 + 3 + 1 + 1 = 14 for its
// single line. With n = 0 there are no lines, and the output still takes one byte.
TEST(HexDumpSizes, AreRefusedBeyondTwoToThe31MinusOneAndNeverWrap) {
  struct Case {
    const char* what;
    uint64_t n;
    int32_t hexlen, linelen;
    uint64_t linestart, lineend, spacer, filler;
    // Without a value the layout must be refused.
    std::optional<hex::BufferSizes> sizes;
  } cases[] = {
      {"example", 3, 2, 4, 1, 1, 1, 0, hex::BufferSizes{14, 14}},
      {"hexlen 0", 3, 0, 4, 0, 0, 0, 0, std::nullopt},
      {"linelen -1", 3, 2, -1, 0, 0, 0, 0, std::nullopt},
      {"g at the limit", 0, INT32_MAX, 1, 0, 0, 0, 0, hex::BufferSizes{kMax, 1}},
      {"g 2^32 (0 in 32 bits)", 1, 65536, 65536, 0, 0, 0, 0, std::nullopt},
      {"padded at the limit", 1, INT32_MAX - 2, 1, 0, 0, 0, 1, hex::BufferSizes{kMax, kMax - 1}},
      {"padded one beyond", 1, INT32_MAX - 1, 1, 0, 0, 0, 1, std::nullopt},
      {"filler times g", 1, 1 << 28, 1, 0, 0, 0, 8, std::nullopt},
      {"output at the limit", 1, 2, 1, kMax - 3, 0, 0, 0, hex::BufferSizes{4, kMax}},
      {"output one beyond", 1, 2, 1, kMax - 2, 0, 0, 0, std::nullopt},
      // (2^20 - 1) × 4097 is 2^32 + 1044479: 1044479 in 32 bits.
      {"spacers wrapping in 32 bits", 1, 1, 1 << 20, 0, 0, 4097, 0, std::nullopt},
      // 2^28 lines of 1026 bytes.
      {"lines times line", 1 << 28, 2, 1, 1024, 0, 0, 0, std::nullopt},
      {"input of 2^32 bytes", uint64_t(1) << 32, 2, 1, 0, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const hex::Layout layout{c.hexlen,          c.linelen,        OfSize(c.linestart),
                             OfSize(c.lineend), OfSize(c.spacer), OfSize(c.filler)};
    hex::BufferSizes sizes;
    const bool accepted = hex::ComputeBufferSizes(c.n, layout, &sizes);
    // A mismatch has to end the test here, because the block below reads c.sizes whenever the
    // layout was accepted.
    ASSERT_EQ(accepted, c.sizes.has_value()) << c.what;
    if (accepted) {
      EXPECT_EQ(sizes.padded, c.sizes->padded) << c.what;
      EXPECT_EQ(sizes.output, c.sizes->output) << c.what;
    }
  }
}

// Up to 40 bytes, groups of 1 to 7 characters, texts of 0 to 20 bytes (some
// beyond the 16 that are moved at once), a zero byte now and then.
TEST(WriteHexDump, LaysOutRandomLayoutsAsTheReferenceDoes) {
  std::mt19937 rng(28);
  // Gives 0 to maxLength bytes, both ends included, drawn from '!' to 'z' with about one zero byte
  // in 40. It holds rng by reference, so each call moves the shared sequence on.
  auto text = [&](size_t maxLength) {
    std::string s(rng() % (maxLength + 1), ' ');
    for (char& c : s) c = (rng() % 40 == 0) ? '\0' : char('!' + rng() % 90);
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string input(rng() % 41, '\0');
    for (char& c : input) c = char(rng());
    const int32_t hexlen = int32_t(1 + rng() % 7);
    const int32_t linelen = int32_t(1 + rng() % 6);
    // The periods 5, 7, 3 and 4 share no factor, so every mix of short and possibly long texts
    // comes up within 420 rounds.
    const std::string linestart = text(round % 5 ? 3 : 20), lineend = text(round % 7 ? 3 : 20),
                      spacer = text(round % 3 ? 2 : 20), filler = text(round % 4 ? 3 : 20);
    // These are named objects because the layout is read by each WriteHexDump call below, and
    // temporaries would be gone once the layout's declaration ended.
    const test::ExactBytes exactLinestart(linestart), exactLineend(lineend), exactSpacer(spacer), exactFiller(filler);
    const hex::Layout layout{hexlen, linelen, exactLinestart, exactLineend, exactSpacer, exactFiller};
    hex::BufferSizes sizes;
    ASSERT_TRUE(hex::ComputeBufferSizes(input.size(), layout, &sizes));
    // Exactly the sizes asked for, so that a write beyond them is caught.
    std::vector<uint8_t> out(sizes.output);
    const std::string expected = reference::Hexstring(input, hexlen, linelen, linestart, lineend, spacer, filler);
    for (Isa isa : test::SupportedIsas()) {
      const size_t length = hex::WriteHexDump(test::ExactBytes(input), layout, sizes, out.data(), isa);
      // The returned length bounds the comparison because the buffer is larger than the text: the
      // example layout above asks for 14 bytes to hold the 13 characters of "[41 42 43 00]".
      ASSERT_EQ(std::string(out.begin(), out.begin() + length), expected)
          << NameOf(isa) << " input " << test::ToHex(input) << " hexlen " << hexlen << " linelen " << linelen
          << " linestart " << test::ToHex(linestart) << " lineend " << test::ToHex(lineend) << " spacer "
          << test::ToHex(spacer) << " filler " << test::ToHex(filler);
    }
  }
}

TEST(WriteHexDump, LaysOutLongInputsAsTheReferenceDoes) {
  std::mt19937 rng(29);
  std::string input(5000, '\0');
  for (char& c : input) c = char(rng());
  const std::string linestart = "> ", lineend = "\n", filler = "..";
  for (const std::string spacer : {" ", ""}) {
    // The first element names std::pair and so fixes the type of the others. The lines take 32,
    // 32, 15, 1, 62, 128 and 3000 digits, and of these only 1 divides the 10,000 digits of the
    // input. The others end in a filled-up line: 3000 needs four lines, the last with 1000 digits
    // and 2000 places for the filler.
    for (auto [hexlen, linelen] : {std::pair{2, 16}, {8, 4}, {3, 5}, {1, 1}, {31, 2}, {64, 2}, {1000, 3}}) {
      const hex::Layout layout{hexlen, linelen, Bytes(linestart), Bytes(lineend), Bytes(spacer), Bytes(filler)};
      hex::BufferSizes sizes;
      ASSERT_TRUE(hex::ComputeBufferSizes(input.size(), layout, &sizes));
      std::vector<uint8_t> out(sizes.output);
      for (Isa isa : test::SupportedIsas()) {
        const size_t length = hex::WriteHexDump(test::ExactBytes(input), layout, sizes, out.data(), isa);
        ASSERT_EQ(std::string(out.begin(), out.begin() + length),
                  reference::Hexstring(input, hexlen, linelen, linestart, lineend, spacer, filler))
            << NameOf(isa) << " " << hexlen << " " << linelen << " spacer '" << spacer << "'";
      }
    }
  }
}

}  // namespace
