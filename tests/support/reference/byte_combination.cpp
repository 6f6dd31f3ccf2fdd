// The plain bitwise rules; see byte_combination.h.
#include "tests/support/reference/byte_combination.h"

namespace reference {

// Builds each output byte from one input byte and one key byte, going back to the key's start at
// its end; one function keeps a running key index and the other takes the position modulo the key
// size, and both read the key unchecked, which is why it must not be empty.
std::string CombineWithKey(bytes::BitwiseOp op, std::string_view a, std::string_view key) {
  std::string out;
  size_t k = 0;
  for (unsigned char c : a) {
    const unsigned char b = key[k];
    switch (op) {
      case bytes::BitwiseOp::kAnd: out.push_back(static_cast<char>(c & b)); break;
      case bytes::BitwiseOp::kOr: out.push_back(static_cast<char>(c | b)); break;
      case bytes::BitwiseOp::kXor: out.push_back(static_cast<char>(c ^ b)); break;
    }
    if (++k == key.size()) k = 0;
  }
  return out;
}

std::string XorWithKeyAndPosition(std::string_view a, std::string_view key) {
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char c = a[i], b = key[i % key.size()];
    // The position and the key wrap separately: with a 3-byte key, byte 257 is combined with 257 %
    // 256 = 1 and with key[2].
    out.push_back(static_cast<char>(c ^ (i % 256) ^ b));
  }
  return out;
}

}  // namespace reference
