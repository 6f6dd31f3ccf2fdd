// Plain references for the bitwise methods: the key applied byte by byte,
// with a read position in the key that goes back to its start at its end.
#pragma once

#include <string>
#include <string_view>

#include "bytes/kernels/bitwise_key.h"

namespace reference {

// Byte i is a[i] op key[i mod key.size()]; key is not empty.
std::string CombineWithKey(bytes::BitwiseOp op, std::string_view a, std::string_view key);

// Byte i is a[i] ^ (i mod 256) ^ key[i mod key.size()]; key is not empty.
std::string XorWithKeyAndPosition(std::string_view a, std::string_view key);

}  // namespace reference
