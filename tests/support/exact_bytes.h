// Test input held in an allocation of exactly its size, so that a kernel that
// reads past its input is caught by AddressSanitizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "strings/span.h"

namespace test {

class ExactBytes {
 public:
  explicit ExactBytes(const std::string& s) : bytes_(s.begin(), s.end()) {}
  strings::ByteSpan span() const { return {bytes_.data(), bytes_.size()}; }
  operator strings::ByteSpan() const { return span(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace test
