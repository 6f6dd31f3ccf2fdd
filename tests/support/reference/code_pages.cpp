// Plain references for the code-page methods: see code_pages.h.
#include "tests/support/reference/code_pages.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/host_operations.h"
#include "platform/memory_blocks.h"
#include "strings/result_strings.h"

namespace reference {

// Converts between 16-bit units and single bytes through a 256-entry table, and follows the block
// a decoder grows as it writes. The encoder scans the table upward for each unit, so a unit held
// twice takes the lower index and one held nowhere adds nothing; the decoder indexes directly.
// DecoderBlockPeak works out by arithmetic the sizes DecodingToWithGrowingBlock requests, so both
// must keep the same growth rule.
std::string EncodeCodePageUnits(std::u16string_view units, const CodePageTable& table) {
  std::string out;
  for (char16_t unit : units) {
    for (int b = 0; b < 256; ++b) {
      if (table[b] == unit) {
        out.push_back(static_cast<char>(b));
        break;
      }
    }
  }
  return out;
}

std::u16string DecodeCodePageBytes(std::string_view bytes, const CodePageTable& table) {
  std::u16string out;
  for (unsigned char b : bytes) out.push_back(static_cast<char16_t>(table[b]));
  return out;
}

namespace {
constexpr int64_t kRequestLimit = 0x7FFFFFF1;
}

int64_t DecoderBlockPeak(int64_t byteCount) {
  int64_t size = byteCount + 1024;
  int64_t peak = size;
  int64_t written = 0;
  // With byteCount 2000 the block starts at 3024 and takes 1512 units; the other 488 need a resize
  // to 3024 + 1025 = 4049, which is the peak.
  for (int64_t units = byteCount; units > 0;) {
    // The units that fit are written; the next one makes the block grow.
    const int64_t fitting = std::min(units, (size - written) / 2);
    written += 2 * fitting;
    units -= fitting;
    if (units == 0) break;
    size = written + 1025;
    peak = std::max(peak, size);
  }
  return peak;
}

REALstring DecodingToWithGrowingBlock(REALstring s, const CodePageTable& table) {
  const int64_t n = StringLength(s);
  if (n + 1024 > std::numeric_limits<int32_t>::max()) return nullptr;
  Handle block = NewHandle(static_cast<Size>(n + 1024));
  if (!block) return nullptr;
  if (n == 0) {
    DisposeHandle(block);
    return nullptr;
  }
  const unsigned char* bytes = StringBytes(s);
  int64_t size = n + 1024;
  int64_t written = 0;
  HLock(block);
  for (int64_t i = 0; i < n; ++i) {
    if (written + 2 > size) {
      const int64_t request = written + 1025;
      // A locked block cannot grow; it is pinned again after the resize.
      HUnlock(block);
      if (request >= kRequestLimit) {
        DisposeHandle(block);
        return nullptr;
      }
      SetHandleSize(block, static_cast<Size>(request));
      size = GetHandleSize(block);
      // SetHandleSize returns nothing, so the size read back tells whether the next unit fits.
      if (size < written + 2) {
        DisposeHandle(block);
        return nullptr;
      }
      HLock(block);
    }
    const uint16_t unit = table[bytes[i]];
    std::memcpy(*block + written, &unit, sizeof unit);
    written += 2;
  }
  // Every unit passed the room check, so 2 * n stays within the block and the int32_t cast loses
  // nothing.
  REALstring result = REALBuildUnicodeString(*block, static_cast<int32_t>(2 * n), EncodingUTF16);
  HUnlock(block);
  DisposeHandle(block);
  return result;
}

}  // namespace reference
