// Tests of the byte combination methods through their host functions: the
// bitwise methods with a repeating key and their nil, empty and long-key
// cases, the position XOR, the concatenation forms, random strings (range,
// tag, replay from a seed), the size limits checked before any allocation,
// and refused work buffers.
#include "bytes/byte_combination.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "runtime/runtime.h"
#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/byte_combination.h"
#include "tests/support/test_heap.h"

namespace {

using test::HostString;
using test::Result;
using test::Take;

Result Raw(std::string_view bytes) { return Result::Of(bytes, EncodingNone); }

using Bitwise = REALstring (*)(REALstring, REALstring);
struct BitwiseMethod {
  const char* name;
  Bitwise function;
};
constexpr BitwiseMethod kBitwiseMethods[] = {
    {"StringAND", StringAND}, {"StringOR", StringOR}, {"StringXOR", StringXOR}, {"StringXOR2", StringXOR2}};

class ByteCombination : public test::PluginTest {};

TEST_F(ByteCombination, BitwiseMethodsCombineWithARepeatingKey) {
  struct Case {
    Bitwise method;
    std::string a, b;
    std::string expected;
  };
  const Case kCases[] = {
      {StringAND, "abc", "\xDF", "ABC"},  // bit 5 cleared
      {StringOR, "ABC", " ", "abc"},
      {StringXOR, "abcdef", "ab", std::string("\0\0\x02\x06\x04\x04", 6)},
      // A 3-byte key against 7 bytes uses key bytes 0, 1, 2, 0, 1, 2, 0.
      {StringXOR, std::string(7, '\0'), "xyz", "xyzxyzx"},
      // A key longer than a: only its first bytes are used.
      {StringXOR, std::string(2, '\0'), "pqrs", "pq"},
      {StringAND, "\xFF\xFF\xFF", "\x0F\xF0\x3C\xAA", "\x0F\xF0\x3C"},
      // Position XOR: byte i also gets i mod 256.
      {StringXOR2, std::string(4, '\0'), "\x10", "\x10\x11\x12\x13"},
  };
  for (const Case& c : kCases) {
    const HostString a(c.a, EncodingUTF8), b(c.b, EncodingUTF16);
    EXPECT_EQ(Take(c.method(a, b)), Raw(c.expected)) << test::ToHex(c.a) << " / " << test::ToHex(c.b);
  }
}

TEST_F(ByteCombination, BitwiseMethodsGiveNilForANilOrEmptyTextOrKey) {
  const HostString text = HostString::Text("text"), key = HostString::Text("k"), empty = HostString::Text("");
  for (const BitwiseMethod& m : kBitwiseMethods) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(Take(m.function(nullptr, key)), Result::Nil());
    EXPECT_EQ(Take(m.function(text, nullptr)), Result::Nil());
    EXPECT_EQ(Take(m.function(nullptr, nullptr)), Result::Nil());
    EXPECT_EQ(Take(m.function(empty, key)), Result::Nil());
    // A key without bytes has nothing to repeat.
    EXPECT_EQ(Take(m.function(text, empty)), Result::Nil());
    EXPECT_FALSE(Take(m.function(text, key)).nil);
  }
}

// The host functions over the kernels, at the lengths around the 4-byte and
// 16-byte steps and with keys of the lengths that the 32-bit patterns favour.
TEST_F(ByteCombination, BitwiseMethodsAgreeWithTheByteByByteRule) {
  std::string pool;
  for (int i = 0; i < 600; ++i) pool.push_back(static_cast<char>(i * 37 + 11));
  for (size_t keyLength : {1, 2, 3, 4, 5, 8, 16, 31, 64, 300}) {
    for (size_t length : {1, 3, 4, 5, 7, 8, 15, 16, 17, 64, 255, 256, 257, 513}) {
      const std::string a = pool.substr(0, length), key = pool.substr(600 - keyLength);
      const HostString ha(a, EncodingNone), hk(key, EncodingNone);
      EXPECT_EQ(Take(StringAND(ha, hk)), Raw(reference::CombineWithKey(bytes::BitwiseOp::kAnd, a, key)));
      EXPECT_EQ(Take(StringOR(ha, hk)), Raw(reference::CombineWithKey(bytes::BitwiseOp::kOr, a, key)));
      EXPECT_EQ(Take(StringXOR(ha, hk)), Raw(reference::CombineWithKey(bytes::BitwiseOp::kXor, a, key)));
      EXPECT_EQ(Take(StringXOR2(ha, hk)), Raw(reference::XorWithKeyAndPosition(a, key)));
    }
  }
}

TEST_F(ByteCombination, StringXOR2AppliedTwiceGivesTheTextBack) {
  std::string a;
  for (int i = 0; i < 300; ++i) a.push_back(static_cast<char>(i * 7));
  const HostString text(a, EncodingUTF8), key("K3y!", EncodingNone);
  const Result once = Take(StringXOR2(text, key));
  const HostString mixed(once.bytes, EncodingNone);
  EXPECT_EQ(Take(StringXOR2(mixed, key)), Raw(a));
  // With a one-byte zero key, byte i is a[i] ^ (i mod 256): 256 is XORed with 0.
  const HostString zeros(std::string(300, '\0'), EncodingNone), zeroKey(std::string(1, '\0'), EncodingNone);
  const Result positions = Take(StringXOR2(zeros, zeroKey));
  ASSERT_EQ(positions.bytes.size(), 300u);
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(static_cast<uint8_t>(positions.bytes[i]), i % 256) << i;
}

TEST_F(ByteCombination, ConcatenationJoinsTheBytesOfTheNonNilArguments) {
  const HostString ab("ab", EncodingUTF8), cd("cd", EncodingUTF8), empty("", EncodingUTF8);
  const HostString utf16(std::string("e\0", 2), EncodingUTF16), raw("\xFF", EncodingNone);
  EXPECT_EQ(Take(ConcatBinaryStringsZQT2(ab, cd)), Raw("abcd"));
  EXPECT_EQ(Take(ConcatBinaryStringsZQT3(ab, nullptr, cd)), Raw("abcd"));
  EXPECT_EQ(Take(ConcatBinaryStringsZQT4(nullptr, ab, empty, cd)), Raw("abcd"));
  // Texts in different encodings are joined as they are stored.
  EXPECT_EQ(Take(ConcatBinaryStringsZQT5(ab, utf16, raw, nullptr, cd)), Raw(std::string("abe\0\xFF"
                                                                                        "cd",
                                                                                        7)));
  EXPECT_EQ(Take(ConcatBinaryStringsZQT6(cd, ab, cd, ab, cd, ab)), Raw("cdabcdabcdab"));
  EXPECT_EQ(Take(ConcatBinaryStringsZQT6(nullptr, nullptr, nullptr, nullptr, nullptr, ab)), Raw("ab"));
  EXPECT_EQ(Take(ConcatBinaryStringsZQT2(nullptr, nullptr)), Result::Nil());
  EXPECT_EQ(Take(ConcatBinaryStringsZQT3(empty, nullptr, empty)), Result::Nil());
  EXPECT_EQ(Take(ConcatBinaryStringsZQT6(empty, empty, empty, empty, empty, empty)), Result::Nil());
}

// The bytes that srand(seed) and `length` draws of rand() give, by the rule.
std::string Draws(unsigned seed, int length, bool ascii) {
  std::srand(seed);
  std::string out;
  for (int i = 0; i < length; ++i) {
    const int r = std::rand();
    out.push_back(static_cast<char>(ascii ? 32 + r % 96 : r & 0xFF));
  }
  return out;
}

TEST_F(ByteCombination, RandomBytesDrawOneValuePerByteFromTheSeededGenerator) {
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "ASCII" : "raw");
    const std::string expected = Draws(1234, 100, ascii);
    std::srand(1234);
    EXPECT_EQ(Take(RandomBytesStringZQT(100, ascii)), Result::Of(expected, ascii ? EncodingASCII : EncodingNone));
  }
  // Any non-zero boolean is true.
  const std::string expected = Draws(1234, 100, /*ascii=*/true);
  std::srand(1234);
  EXPECT_EQ(Take(RandomBytesStringZQT(100, 0xFF)), Result::Of(expected, EncodingASCII));
}

TEST_F(ByteCombination, RandomBytesReplayAcrossLoadsWhenTheGeneratorIsSeededAlike) {
  std::string first[2];
  for (std::string& bytes : first) {
    test::StartPlugin();  // seeds the generator with the time
    std::srand(77);
    bytes = Take(RandomBytesStringZQT(64, false)).bytes;
  }
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(first[0].size(), 64u);
}

TEST_F(ByteCombination, RandomBytesCoverTheirWholeRange) {
  const Result raw = Take(RandomBytesStringZQT(100000, false));
  const Result text = Take(RandomBytesStringZQT(100000, true));
  ASSERT_EQ(raw.bytes.size(), 100000u);
  ASSERT_EQ(text.bytes.size(), 100000u);
  EXPECT_EQ(raw.encoding, EncodingNone);
  EXPECT_EQ(text.encoding, EncodingASCII);
  const std::set<unsigned char> rawValues(raw.bytes.begin(), raw.bytes.end());
  const std::set<unsigned char> textValues(text.bytes.begin(), text.bytes.end());
  EXPECT_EQ(rawValues.size(), 256u);
  EXPECT_EQ(textValues.size(), 96u);
  EXPECT_EQ(*textValues.begin(), 32);
  EXPECT_EQ(*textValues.rbegin(), 127);
}

TEST_F(ByteCombination, RandomBytesGiveNilForALengthBelowOne) {
  test::heap::ClearFailures();
  for (int32_t length : {0, -1, -5, INT32_MIN}) {
    EXPECT_EQ(Take(RandomBytesStringZQT(length, false)), Result::Nil()) << length;
    EXPECT_EQ(Take(RandomBytesStringZQT(length, true)), Result::Nil()) << length;
  }
  EXPECT_EQ(test::heap::Calls(), 0);
}

// ---- Size limits and refused buffers --------------------------------------------------

// Claimed strings (test::ClaimedString) report a length over a few real
// bytes: the methods must give up on it before they read or allocate anything.
using test::ClaimedString;

TEST_F(ByteCombination, BitwiseMethodsRefuseATextOf2To31Minus5BytesBeforeAllocating) {
  ClaimedString atLimit(INT32_MAX - 4);     // 2^31 - 5: the buffer would be 2^31 bytes
  ClaimedString belowLimit(INT32_MAX - 5);  // the largest text the methods take
  const HostString key("k", EncodingNone);
  test::heap::ClearFailures();
  test::heap::Fail({0, -1});
  for (const BitwiseMethod& m : kBitwiseMethods) EXPECT_EQ(Take(m.function(atLimit.get(), key)), Result::Nil());
  EXPECT_EQ(test::heap::Calls(), 0);
  // Below the limit the buffer is asked for (and here refused).
  for (const BitwiseMethod& m : kBitwiseMethods) EXPECT_EQ(Take(m.function(belowLimit.get(), key)), Result::Nil());
  EXPECT_EQ(test::heap::Calls(), 4);
  EXPECT_EQ(test::heap::LastRequest(), size_t{INT32_MAX});
  EXPECT_EQ(test::heap::Live(), 0);
}

TEST_F(ByteCombination, ConcatenationRefusesATotalOf2To31Minus10BytesBeforeAllocating) {
  ClaimedString big(INT32_MAX - 20), eleven(11), ten(10), largest(INT32_MAX);
  test::heap::ClearFailures();
  test::heap::Fail({0, -1});
  EXPECT_EQ(Take(ConcatBinaryStringsZQT2(big.get(), eleven.get())), Result::Nil());  // total + 10 = 2^31
  // Six of the largest strings: the sum is taken without overflow.
  EXPECT_EQ(Take(ConcatBinaryStringsZQT6(largest.get(), largest.get(), largest.get(), largest.get(), largest.get(),
                                         largest.get())),
            Result::Nil());
  EXPECT_EQ(Take(ConcatBinaryStringsZQT3(largest.get(), nullptr, eleven.get())), Result::Nil());
  EXPECT_EQ(test::heap::Calls(), 0);
  EXPECT_EQ(Take(ConcatBinaryStringsZQT2(big.get(), ten.get())), Result::Nil());  // one byte below
  EXPECT_EQ(test::heap::Calls(), 1);
  EXPECT_EQ(test::heap::LastRequest(), size_t{INT32_MAX});
}

TEST_F(ByteCombination, EveryMethodGivesNilAndKeepsNothingWhenItsBufferIsRefused) {
  // Longer than the buffers that a WorkBuffer keeps inside itself.
  const HostString a = HostString::Text(std::string(300, 't')), b = HostString::Text("key");
  const std::function<REALstring()> kCalls[] = {
      [&] { return StringAND(a, b); },
      [&] { return StringOR(a, b); },
      [&] { return StringXOR(a, b); },
      [&] { return StringXOR2(a, b); },
      [&] { return ConcatBinaryStringsZQT2(a, b); },
      [&] { return ConcatBinaryStringsZQT6(a, b, a, b, a, b); },
      [&] { return RandomBytesStringZQT(300, false); },
      [&] { return RandomBytesStringZQT(2147483647, true); },
  };
  test::heap::ClearFailures();
  int64_t asked = 0;
  for (const auto& call : kCalls) {
    test::heap::Fail({0, 1});
    EXPECT_EQ(Take(call()), Result::Nil());
    EXPECT_EQ(test::heap::Calls(), ++asked) << "one buffer per call";
    EXPECT_EQ(test::heap::Live(), 0);
  }
  // With the buffer granted, it is released too.
  for (size_t i = 0; i + 1 < std::size(kCalls); ++i) {
    EXPECT_FALSE(Take(kCalls[i]()).nil);
    EXPECT_EQ(test::heap::Live(), 0);
  }
}

}  // namespace
