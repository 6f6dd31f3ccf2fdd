// Undoing MySQL escapes: every backslash pair against the escape table, and
// the run-copying kernel against the byte-by-byte reference on texts dense
// with backslashes.
#include "encodings/kernels/mysql_unescape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/reference/sql_text.h"

namespace {

// Runs the kernel into a buffer exactly as long as the input, since unescaping must not lengthen a
// text, and cuts it to the returned count. The 0x55 fill makes a byte that is counted but not
// written stand out. Both tests compare this result with the reference.
std::string Unescape(const std::string& in) {
  std::string out(in.size(), '\x55');
  const size_t n = sql_text::UnescapeMySQL(strings::ByteSpan(reinterpret_cast<const uint8_t*>(in.data()), in.size()),
                                           reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_LE(n, in.size());
  out.resize(n);
  return out;
}

TEST(UnescapeMySQL, EachBackslashPairGivesTheTableByteOrStaysAsItIs) {
  const std::string kEscapes = "0'\"bnrtZ\\%_";
  // The explicit length 11 keeps the leading NUL from ending the text. Outputs pair with kEscapes
  // by index: 'n' at 4 gives 0x0A.
  const std::string kOutputs("\x00'\"\x08\x0A\x0D\x09\x1A\\%_", 11);
  for (int c = 0; c < 256; ++c) {
    const std::string pair = {'\\', static_cast<char>(c)};
    const size_t at = kEscapes.find(static_cast<char>(c));
    const std::string expected = at == std::string::npos ? pair : std::string(1, kOutputs[at]);
    EXPECT_EQ(Unescape(pair), expected) << "byte " << c;
    EXPECT_EQ(reference::UnescapeMySQL(pair), expected) << "byte " << c;
  }
}

TEST(UnescapeMySQL, MatchesTheReferenceOnTextDenseWithBackslashes) {
  std::mt19937 rng(18);
  // Three of the 17 characters are backslashes, so runs of them are common.
  const std::string kPool = "\\\\\\0nNtTZz'\"%_x \xE9";
  for (int round = 0; round < 20000; ++round) {
    std::string in(rng() % 40, ' ');
    for (char& c : in) c = (rng() % 5 == 0) ? static_cast<char>(rng()) : kPool[rng() % kPool.size()];
    ASSERT_EQ(Unescape(in), reference::UnescapeMySQL(in)) << in;
  }
}

}  // namespace
