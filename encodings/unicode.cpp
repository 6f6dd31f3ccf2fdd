// The Unicode methods: the two conversions are the host's own; a byte-order
// mark is detected from a string's stored bytes and produced as a result
// string.
#include "encodings/unicode.h"

#include <array>
#include <cstring>

#include "host/host_operations.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"

namespace {

struct Mark {
  std::array<unsigned char, 4> bytes;
  int32_t length;  // 0: no mark of this kind is produced
  uint32_t encoding;
};

// Indexed by kind; 2 and 5 are produced as 4 and 7.
constexpr std::array<Mark, 8> kMarks = {{
    {{}, 0, 0},                                    // 0: none
    {{0xEF, 0xBB, 0xBF}, 3, EncodingUTF8},         // 1: UTF-8
    {{}, 0, 0},                                    // 2: as 4
    {{0xFE, 0xFF}, 2, EncodingUTF16},              // 3: UTF-16 big-endian
    {{0xFF, 0xFE}, 2, EncodingUTF16},              // 4: UTF-16 little-endian
    {{}, 0, 0},                                    // 5: as 7
    {{0x00, 0x00, 0xFE, 0xFF}, 4, EncodingUTF32},  // 6: UTF-32 big-endian
    {{0xFF, 0xFE, 0x00, 0x00}, 4, EncodingUTF32},  // 7: UTF-32 little-endian
}};

bool StartsWith(strings::ByteSpan bytes, const Mark& mark) {
  return bytes.size() >= static_cast<size_t>(mark.length) &&
         std::memcmp(bytes.data(), mark.bytes.data(), static_cast<size_t>(mark.length)) == 0;
}

}  // namespace

REALstring RBNativeString(REALstring s) { return REALConvertString(s, EncodingUTF8); }

REALstring RBUnicodeString(REALstring s) { return REALConvertString(s, EncodingUTF16); }

int32_t DetectUnicodeMarkers(REALstring s) {
  if (!s) return 0;
  const strings::ByteSpan bytes = strings::ArgumentBytes(s);
  // Longest marks first: FF FE 00 00 is UTF-32, not UTF-16 followed by NUL.
  for (int32_t kind : {6, 7, 1, 3, 4}) {
    if (StartsWith(bytes, kMarks[kind])) return kind;
  }
  return 0;
}

REALstring GetUnicodeMarkers(int32_t kind) {
  if (kind == 5) kind = 7;
  if (kind == 2) kind = 4;
  if (kind < 1 || kind > 7) return nullptr;
  const Mark& mark = kMarks[kind];
  return REALBuildUnicodeString(mark.bytes.data(), mark.length, mark.encoding);
}
