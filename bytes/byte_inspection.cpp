// The host methods of byte_inspection.h: each obtains its arguments' bytes,
// runs a kernel of bytes/kernels over them and, for the replacement, builds
// the result from one work buffer.
#include "bytes/byte_inspection.h"

#include "bytes/kernels/ascii_bytes.h"
#include "bytes/kernels/byte_compare.h"
#include "bytes/kernels/count_occurrences.h"
#include "host/host_operations.h"
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/span.h"
#include "strings/text_views.h"
#include "strings/work_buffer.h"

namespace {

// The modes of IsASCIIStringZQT(s, mode).
constexpr int32_t kModeSevenBit = 0;
constexpr int32_t kModePrintable = 1;
constexpr int32_t kModeNoControl = 2;

bool NonEmptyAndAllMeet(REALstring s, bytes::AsciiCondition condition) {
  const strings::ByteSpan text = strings::ArgumentBytes(s);
  return !text.empty() && bytes::AllBytesMeet(text, condition);
}

}  // namespace

int32_t CountOccurancesZQT(REALstring s, REALstring find) {
  // At most one occurrence per byte of s, so the count fits.
  return static_cast<int32_t>(bytes::CountOccurrences(strings::ArgumentBytes(s), strings::ArgumentBytes(find)));
}

REALstring ReplaceNonPrintableCharactersZQT(REALstring s, int32_t replacevalue) {
  const strings::ByteSpan text = strings::ArgumentBytes(s);
  if (text.empty()) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(text.size());
  if (!out) return nullptr;
  // The low 8 bits of the value, for negative values too (-1 gives 255).
  bytes::ReplaceNonPrintableBytes(text, static_cast<uint8_t>(replacevalue), out);
  return REALBuildUnicodeString(out, static_cast<int32_t>(text.size()), EncodingASCII);
}

int32_t StrCompBytesZQT(REALstring a, REALstring b) {
  return bytes::CompareBytes(strings::ArgumentBytes(a), strings::ArgumentBytes(b));
}

int32_t StrCompCharsZQT(REALstring a, REALstring b) {
  const uint32_t encodingA = REALGetStringEncoding(a);
  const uint32_t encodingB = REALGetStringEncoding(b);
  if (encodingA == encodingB) return StrCompBytesZQT(a, b);
  strings::rbText textA(a);
  strings::rbText textB(b);
  // The UTF-8 form of a first, then that of b.
  const size_t lengthA = static_cast<size_t>(textA.LengthUTF8());
  const strings::ByteSpan utf8A(textA.GetUTF8(), lengthA);
  const size_t lengthB = static_cast<size_t>(textB.LengthUTF8());
  const strings::ByteSpan utf8B(textB.GetUTF8(), lengthB);
  return bytes::CompareBytes(utf8A, utf8B);
}

RBBoolean IsASCIIString1(REALstring s) { return IsASCIIString2(s, kModeSevenBit); }

RBBoolean IsASCIIString2(REALstring s, int32_t mode) {
  switch (mode) {
    case kModeSevenBit: return NonEmptyAndAllMeet(s, bytes::AsciiCondition::kSevenBit);
    case kModePrintable: return NonEmptyAndAllMeet(s, bytes::AsciiCondition::kPrintable);
    case kModeNoControl: return NonEmptyAndAllMeet(s, bytes::AsciiCondition::kNoControl);
    default: return false;
  }
}
