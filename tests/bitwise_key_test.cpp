// Tests of the bitwise kernels: AND, OR, XOR and the position XOR, on every
// supported path, against the key applied byte by byte, for keys of 1
// to 9, 16, 31 and 64 bytes (and keys longer than the repeated pattern)
// against every length of the text from 0 to 70 and longer texts, at
// several alignments; no byte past the given length is written.
#include "bytes/kernels/bitwise_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/isa_paths.h"
#include "tests/support/reference/byte_combination.h"

namespace {

using bytes::BitwiseOp;
using instruction_sets::Isa;
using instruction_sets::NameOf;

strings::ByteSpan Bytes(std::string_view s) {
  return strings::ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string RandomBytes(std::mt19937_64& rng, size_t length) {
  std::string s(length, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

enum class Method { kAnd, kOr, kXor, kXor2 };
constexpr Method kMethods[] = {Method::kAnd, Method::kOr, Method::kXor, Method::kXor2};
const char* Name(Method m) {
  switch (m) {
    case Method::kAnd: return "AND";
    case Method::kOr: return "OR";
    case Method::kXor: return "XOR";
    case Method::kXor2: return "XOR2";
  }
  return "?";
}
BitwiseOp OpOf(Method m) {
  return m == Method::kAnd ? BitwiseOp::kAnd : m == Method::kOr ? BitwiseOp::kOr : BitwiseOp::kXor;
}

std::string Expected(Method m, std::string_view a, std::string_view key) {
  return m == Method::kXor2 ? reference::XorWithKeyAndPosition(a, key) : reference::CombineWithKey(OpOf(m), a, key);
}

// The result of one path, written into a buffer with guard bytes after it.
constexpr size_t kGuard = 16;
std::string RunPath(Method m, Isa isa, std::string_view a, std::string_view key) {
  std::vector<uint8_t> out(a.size() + kGuard, 0xA7);
  if (m == Method::kXor2) {
    bytes::XorWithKeyAndPosition(Bytes(a), Bytes(key), out.data(), isa);
  } else {
    bytes::CombineWithKey(OpOf(m), Bytes(a), Bytes(key), out.data(), isa);
  }
  for (size_t i = a.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xA7) << "byte written past the end at " << i;
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(a.size()));
}

void ExpectEveryPathAgrees(Method m, std::string_view a, std::string_view key) {
  const std::string expected = Expected(m, a, key);
  for (Isa isa : test::SupportedIsas()) {
    ASSERT_EQ(RunPath(m, isa, a, key), expected)
        << Name(m) << " " << NameOf(isa) << ", a " << a.size() << " bytes, key " << key.size() << " bytes";
  }
}

TEST(CombineWithKey, AgreesWithTheByteByByteRuleForEveryKeyAndTextLength) {
  std::mt19937_64 rng(0xB175);
  const std::string pool = RandomBytes(rng, 8 + 70);
  const std::string keyPool = RandomBytes(rng, 8 + 64);
  for (size_t keyLength : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 31, 64}) {
    for (size_t length = 0; length <= 70; ++length) {
      // Text and key at different alignments.
      const size_t offset = (keyLength + length) % 8;
      const std::string_view a = std::string_view(pool).substr(offset, length);
      const std::string_view key = std::string_view(keyPool).substr(7 - offset, keyLength);
      for (Method m : kMethods) ASSERT_NO_FATAL_FAILURE(ExpectEveryPathAgrees(m, a, key));
    }
  }
}

// Texts that span many repetitions of the pattern and many periods of the
// position, with keys below, at and above the pattern's length.
TEST(CombineWithKey, AgreesWithTheByteByByteRuleOnLongTexts) {
  std::mt19937_64 rng(0x10C5);
  for (size_t keyLength : {1, 3, 7, 13, 16, 31, 64, 255, 256, 300, 511, 512, 513, 1000, 5000}) {
    for (size_t length : {255, 256, 257, 511, 1023, 1024, 1537, 4099, 10007}) {
      const std::string a = RandomBytes(rng, length);
      const std::string key = RandomBytes(rng, keyLength);
      for (Method m : kMethods) ASSERT_NO_FATAL_FAILURE(ExpectEveryPathAgrees(m, a, key));
    }
  }
}

TEST(XorWithKeyAndPosition, GivesTheTextBackWhenAppliedTwice) {
  std::mt19937_64 rng(0x7770);
  for (size_t length : {0, 1, 15, 256, 257, 3000}) {
    for (size_t keyLength : {1, 2, 5, 256, 700}) {
      const std::string a = RandomBytes(rng, length);
      const std::string key = RandomBytes(rng, keyLength);
      const std::string once = RunPath(Method::kXor2, instruction_sets::BestIsa(), a, key);
      EXPECT_EQ(RunPath(Method::kXor2, instruction_sets::BestIsa(), once, key), a) << length << " / " << keyLength;
    }
  }
  // With a zero key, position 256 is XORed with 0 again.
  const std::string zeros(300, '\0');
  const std::string mixed = RunPath(Method::kXor2, instruction_sets::BestIsa(), zeros, std::string(1, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(mixed[255]), 255);
  EXPECT_EQ(static_cast<uint8_t>(mixed[256]), 0);
  EXPECT_EQ(static_cast<uint8_t>(mixed[299]), 43);
}

}  // namespace
