// The URL escape kernels against the plain reference: every byte under every
// options value, every pair of bytes after a '%', escapes cut by the end, and
// random texts; and the room the encoder promises to stay within.
#include "encodings/kernels/url_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/exact_bytes.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/url.h"

namespace {

// Calls the kernels directly on raw bytes, with no host strings between, and compares what they
// write with the reference functions. Encode and Decode give the kernel an output buffer of the
// size its caller owes it, then keep only the count of bytes it returns. The random tests use
// fixed seeds, so a failing round comes back on the next run.
std::string Encode(const std::string& in, int32_t options) {
  std::vector<uint8_t> out(url::EncodeURLCapacity(in.size()));
  const size_t n = url::EncodeURL(test::ExactBytes(in), options, out.data());
  return std::string(out.begin(), out.begin() + n);
}

// Decoding does not lengthen a text: an escape turns up to three bytes into one and other bytes
// map one to one, so the input's size is room enough.
std::string Decode(const std::string& in, int32_t options) {
  std::vector<uint8_t> out(in.size());
  const size_t n = url::DecodeURL(test::ExactBytes(in), options, out.data());
  return std::string(out.begin(), out.begin() + n);
}

TEST(EncodeURL, WritesEveryByteAsTheReferenceDoesUnderEveryOptionsValue) {
  // 0 to 3 cover the two lowest bits; the others check that higher bits change nothing, so 5 acts
  // as 1 and -1 as 3.
  for (int32_t options : {0, 1, 2, 3, 4, 5, -1, INT32_MIN}) {
    for (int b = 0; b < 256; ++b) {
      const std::string in(1, char(b));
      ASSERT_EQ(Encode(in, options), reference::EncodeURL(in, options)) << "byte " << b << " options " << options;
      // IsSafe must be false for SPACE and '+', even where the encoder keeps '+' as it is, as with
      // options 0, because their output depends on the options.
      EXPECT_EQ(url::IsSafe(uint8_t(b)), Encode(in, options) == in && b != ' ' && b != '+') << b;
    }
  }
}

TEST(EncodeURL, StaysWithinItsRoomAndMatchesTheReferenceOnRandomBytes) {
  std::mt19937 rng(10);
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 64, '\0');
    for (char& c : in) c = char(rng());
    const int32_t options = int32_t(rng());
    // A canary beyond the promised room must survive.
    std::vector<uint8_t> out(url::EncodeURLCapacity(in.size()) + 8, 0xA5);
    const size_t n = url::EncodeURL(test::ExactBytes(in), options, out.data());
    ASSERT_EQ(std::string(out.begin(), out.begin() + n), reference::EncodeURL(in, options));
    // Checks the 8 bytes after the capacity, so a short overrun shows even without
    // AddressSanitizer.
    for (size_t i = url::EncodeURLCapacity(in.size()); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);
  }
}

TEST(DecodeURL, ReadsEveryPairOfBytesAfterAPercentAsTheReferenceDoes) {
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      // The final '+' shows where the escape ended: with options 1, "%41+" must give "A" and a
      // space.
      const std::string in = std::string("%") + char(high) + char(low) + "+";
      ASSERT_EQ(Decode(in, 1), reference::DecodeURL(in, 1)) << high << " " << low;
    }
  }
}

TEST(DecodeURL, ReadsEscapesCutByTheEndAndRandomTextsAsTheReferenceDoes) {
  // In "%+" the '+' is taken as a digit of the escape, so it does not become a space even with
  // options 1.
  for (const char* in : {"%", "%4", "%41", "a%", "a%4", "ab%", "+%", "%%", "%%%", "%+"}) {
    for (int32_t options : {0, 1}) EXPECT_EQ(Decode(in, options), reference::DecodeURL(in, options)) << in;
  }
  std::mt19937 rng(11);
  // Repeating '%' makes adjacent and cut escapes frequent. The NUL is appended separately because
  // construction from a literal stops at the first NUL.
  const std::string kPool = std::string("%%%++0123456789abcdefABCDEFgG \xFF") + '\0';
  for (int round = 0; round < 5000; ++round) {
    std::string in(rng() % 20, ' ');
    for (char& c : in) c = kPool[rng() % kPool.size()];
    const int32_t options = int32_t(rng() % 4);
    ASSERT_EQ(Decode(in, options), reference::DecodeURL(in, options)) << test::ToHex(in);
  }
}

}  // namespace
