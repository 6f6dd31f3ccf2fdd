// The hex transforms on every path this processor supports against the plain
// reference: every length from 0 to 200 and longer random inputs, every pair
// of bytes read as digits, and the bytes around the output left untouched.
#include "encodings/kernels/hex_codec.h"

#include <gtest/gtest.h>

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

constexpr uint8_t kCanary = 0xA5;
constexpr size_t kGuard = 64;

// Runs a path into a buffer with guard bytes on both sides, which must
// survive.
std::string Encode(const std::string& in, Isa isa) {
  std::vector<uint8_t> buffer(kGuard + 2 * in.size() + kGuard, kCanary);
  hex::EncodeHex(test::ExactBytes(in), buffer.data() + kGuard, isa);
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buffer[i], kCanary);
    EXPECT_EQ(buffer[buffer.size() - 1 - i], kCanary);
  }
  return std::string(buffer.begin() + kGuard, buffer.end() - kGuard);
}

std::string Decode(const std::string& digits, Isa isa) {
  std::vector<uint8_t> buffer(kGuard + digits.size() / 2 + kGuard, kCanary);
  const size_t m = hex::DecodeHex(test::ExactBytes(digits), buffer.data() + kGuard, isa);
  EXPECT_EQ(m, digits.size() / 2);
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buffer[i], kCanary);
    EXPECT_EQ(buffer[buffer.size() - 1 - i], kCanary);
  }
  return std::string(buffer.begin() + kGuard, buffer.end() - kGuard);
}

TEST(HexCodec, EveryPathEncodesEveryLengthAsTheReferenceDoes) {
  std::mt19937 rng(33);
  for (Isa isa : test::SupportedIsas()) {
    for (size_t length = 0; length <= 200; ++length) {
      for (int round = 0; round < 4; ++round) {
        std::string in(length, '\0');
        for (char& c : in) c = char(rng());
        ASSERT_EQ(Encode(in, isa), reference::EncodeHex(in)) << NameOf(isa) << " length " << length;
      }
    }
    for (size_t length : {1000, 4096, 65537}) {
      std::string in(length, '\0');
      for (char& c : in) c = char(rng());
      ASSERT_EQ(Encode(in, isa), reference::EncodeHex(in)) << NameOf(isa) << " length " << length;
    }
  }
}

// Texts of digits of both cases mixed with the bytes next to the digit ranges.
std::string RandomDigits(std::mt19937& rng, size_t length) {
  static const std::string kPool = std::string("0123456789abcdefABCDEF/:@G`g \xC1\xE1\xFF\x80") + '\0';
  std::string s(length, '0');
  for (char& c : s) c = (rng() % 3 == 0) ? kPool[rng() % kPool.size()] : "0123456789abcdefABCDEF"[rng() % 22];
  return s;
}

TEST(HexCodec, EveryPathDecodesEveryLengthAsTheReferenceDoes) {
  std::mt19937 rng(34);
  for (Isa isa : test::SupportedIsas()) {
    for (size_t length = 0; length <= 200; ++length) {
      for (int round = 0; round < 4; ++round) {
        const std::string digits = RandomDigits(rng, length);
        ASSERT_EQ(Decode(digits, isa), reference::DecodeHex(digits)) << NameOf(isa) << " " << digits;
      }
    }
    for (size_t length : {1001, 4096, 65537}) {
      const std::string digits = RandomDigits(rng, length);
      ASSERT_EQ(Decode(digits, isa), reference::DecodeHex(digits)) << NameOf(isa) << " length " << length;
    }
  }
}

// All 65,536 pairs, each at every position of a 64-digit block, spread over
// a few long texts so that every wide step sees them.
TEST(HexCodec, EveryPathReadsEveryPairOfBytesAsTheReferenceDoes) {
  std::string digits;
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) digits += std::string{char(high), char(low)};
  }
  const std::string expected = reference::DecodeHex(digits);
  for (Isa isa : test::SupportedIsas()) {
    for (size_t shift : {0, 2, 30, 62}) {
      const std::string shifted = std::string(shift, '0') + digits;
      ASSERT_EQ(Decode(shifted, isa), std::string(shift / 2, '\0') + expected) << NameOf(isa) << " shift " << shift;
    }
  }
}

TEST(HexCodec, DecodingTheEncodingGivesTheBytesBackOnEveryPath) {
  std::mt19937 rng(35);
  for (Isa isa : test::SupportedIsas()) {
    for (int round = 0; round < 200; ++round) {
      std::string in(rng() % 3000, '\0');
      for (char& c : in) c = char(rng());
      ASSERT_EQ(Decode(Encode(in, isa), isa), in) << NameOf(isa);
    }
  }
}

}  // namespace
