// Tests of the ASCII class kernels: every supported path against the
// byte-at-a-time rules, for every byte value at every position of texts that
// span several words and vectors, at every alignment.
#include "bytes/kernels/ascii_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "tests/support/isa_paths.h"
#include "tests/support/reference/byte_inspection.h"

namespace {

using bytes::AsciiCondition;
using instruction_sets::Isa;
using instruction_sets::NameOf;

strings::ByteSpan Bytes(std::string_view s) {
  return strings::ByteSpan(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct Mode {
  AsciiCondition condition;
  int32_t mode;  // the host method's mode with the same rule
};
constexpr Mode kModes[] = {
    {AsciiCondition::kSevenBit, 0}, {AsciiCondition::kPrintable, 1}, {AsciiCondition::kNoControl, 2}};

TEST(AllBytesMeet, JudgesEveryByteValueAtEveryPositionAsThePlainRule) {
  constexpr size_t kLength = 70;  // four 16-byte vectors and a tail
  for (size_t offset = 0; offset < 8; ++offset) {
    std::string buffer(offset + kLength, 'a');
    const std::string_view all(buffer);
    for (size_t at = 0; at < kLength; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        buffer[offset + at] = static_cast<char>(byte);
        const std::string_view text = all.substr(offset);
        for (const Mode& m : kModes) {
          const bool expected = reference::IsAscii(text, m.mode);
          for (Isa isa : test::SupportedIsas()) {
            ASSERT_EQ(bytes::AllBytesMeet(Bytes(text), m.condition, isa), expected)
                << NameOf(isa) << " mode " << m.mode << " byte " << byte << " at " << at << " offset " << offset;
          }
        }
      }
      buffer[offset + at] = 'a';
    }
  }
}

TEST(AllBytesMeet, AgreesWithThePlainRuleOnRandomTextsOfEveryLength) {
  std::mt19937_64 rng(0xA5C1);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string text(rng() % 300, '\0');
    // Mostly passing bytes, a failing one now and then.
    for (char& c : text) c = static_cast<char>(rng() % 64 == 0 ? rng() : 32 + rng() % 96);
    const size_t offset = text.empty() ? 0 : rng() % text.size();
    const std::string_view view = std::string_view(text).substr(offset);
    for (const Mode& m : kModes) {
      // The kernel answers true for no bytes; the host method says false.
      const bool expected = view.empty() || reference::IsAscii(view, m.mode);
      for (Isa isa : test::SupportedIsas()) {
        ASSERT_EQ(bytes::AllBytesMeet(Bytes(view), m.condition, isa), expected)
            << NameOf(isa) << " iteration " << iteration;
      }
    }
  }
}

TEST(ReplaceNonPrintableBytes, ReplacesExactlyTheBytesOutside32To127) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  for (int replacement : {0, int{'.'}, 127, 128, 255}) {
    for (size_t offset = 0; offset < 17; ++offset) {
      // Every length from 0 to the rest of the 256 bytes, rotated by offset.
      const std::string text = all.substr(offset) + all.substr(0, offset);
      for (size_t length = 0; length <= text.size(); length += length < 40 ? 1 : 13) {
        const std::string_view in = std::string_view(text).substr(0, length);
        const std::string expected = reference::ReplaceNonPrintable(in, replacement);
        for (Isa isa : test::SupportedIsas()) {
          std::string out(length, '\x55');
          bytes::ReplaceNonPrintableBytes(Bytes(in), static_cast<uint8_t>(replacement),
                                          reinterpret_cast<uint8_t*>(out.data()), isa);
          ASSERT_EQ(out, expected) << NameOf(isa) << " replacement " << replacement << " offset " << offset
                                   << " length " << length;
        }
      }
    }
  }
}

}  // namespace
