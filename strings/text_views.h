// Text views: an argument read as UTF-8 bytes, ASCII bytes, or its UTF-16 units
// widened to 32 bits. A view lives on the stack of one call, computes each form
// on first request, caches it and owns every copy and host reference behind it.
// Strings tagged EncodingNone are read as Mac Roman text. With a host version
// of 2012.0 or more the view asks for private string-data copies; otherwise it
// asks the host for converted strings.
#pragma once

#include <cstdint>

#include "host/host_abi.h"
#include "platform/instruction_sets.h"
#include "strings/span.h"
#include "strings/work_buffer.h"

namespace strings {

// Writes each of the UTF-16 units zero-extended to 32 bits to `out` (room for
// units.size() values): the widened form of rbText::GetWChar. `isa` is one
// that instruction_sets::Supports: kScalar a unit at a time, kSSSE3 and kAVX2
// 8 at a time (SSE2 code); kNEON runs the plain loop, which the compiler
// turns into NEON code (text_views.cpp). Example: 0041 D83D gives 0x00000041
// 0x0000D83D.
void WidenUnits(Span<const uint16_t> units, uint32_t* out, instruction_sets::Isa isa = instruction_sets::BestIsa());

// Shared, read-only empty forms; never freed.
extern const uint16_t EmptyBufferUInt16[4];
extern const uint32_t EmptyBufferUInt32[4];

// The raw bytes of a string (a private copy, or the locked string itself).
class rbData {
 public:
  explicit rbData(REALstring s);
  ~rbData();
  rbData(const rbData&) = delete;
  rbData& operator=(const rbData&) = delete;

  const unsigned char* data() const { return data_; }
  int32_t length() const { return length_; }

 private:
  REALstring lockedString_;
  REALstringData record_;
  uint8_t ownsRecord_;
  const unsigned char* data_;
  int32_t length_;
};

class rbText {
 public:
  explicit rbText(REALstring s);
  ~rbText();
  rbText(const rbText&) = delete;
  rbText& operator=(const rbText&) = delete;

  // UTF-8 bytes, followed by a zero byte; empty for nil or a failed copy.
  int32_t LengthUTF8();
  const unsigned char* GetUTF8();
  // ASCII bytes (the host's conversion), followed by a zero byte.
  int32_t LengthASCII();
  const unsigned char* GetASCII();
  // The UTF-16 units, each zero-extended to 32 bits, once an optional leading
  // 0xFEFF and then an optional 0xFFFE are dropped; followed by four zero
  // units; EmptyBufferUInt32 for nil or a failed copy. Surrogate pairs stay
  // two units. Example: FEFF FFFE 0041 gives the one unit 0x41.
  int32_t LengthWChar();
  const uint32_t* GetWChar();
  // Computes the UTF-16 form (used by the widened accessors); does nothing once
  // it is computed.
  void ConvertUTF16();

 private:
  // The forms, in field order; the widened one has no slot, record or flag.
  enum Form { kFormASCII, kFormUTF8, kFormUTF16, kFormWChar };
  static constexpr int kConverted = 3;  // forms with a slot, a record and a flag
  static constexpr int kForms = 4;

  void ComputeBytes(Form form, uint32_t encoding);
  // Asks for the text of the source in `encoding`: a string-data copy on the
  // newer road, a converted string on the older; false when refused.
  bool Obtain(Form form, uint32_t encoding, ByteSpan* text);
  void Clear();

  REALstring source_;
  REALstring slots_[kConverted];
  int32_t lengths_[kForms];
  const void* data_[kForms];
  REALstringData records_[kConverted];
  uint8_t ownsRecord_[kConverted];
  // A widened form of up to this many units is kept inside the view; a
  // longer one in a work buffer.
  static constexpr int32_t kInlineWideUnits = 64;
  WorkBuffer widened_;
  uint32_t inlineWide_[kInlineWideUnits + 4];
};

}  // namespace strings
