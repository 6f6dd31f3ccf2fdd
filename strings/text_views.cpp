// Text views over host strings. Forms are computed on first request and
// cached; the view owns every converted string and string-data copy it asked
// for and the one buffer it allocates itself (the widened form).
#include "strings/text_views.h"

#include <cstring>

#if defined(ZQT_X86)
#include <emmintrin.h>
#endif

#include "host/host_operations.h"
#include "host/host_version.h"
#include "strings/result_strings.h"

namespace strings {

// Reads a host string's bytes, as stored or converted to UTF-8, ASCII, UTF-16 or 32-bit units, and
// holds what backs them until the view is destroyed. rbText fixes one source string in its
// constructor; each form is then made from it on first request, in any order, through Obtain,
// which takes a string-data record or a converted string depending on the host version. The 32-bit
// form is widened from the cached UTF-16 one. A form that cannot be had is cached as length 0 over
// shared zeros.
const uint16_t EmptyBufferUInt16[4] = {0, 0, 0, 0};
const uint32_t EmptyBufferUInt32[4] = {0, 0, 0, 0};

namespace {

// The shared empty byte form.
const unsigned char kEmptyBytes[4] = {0, 0, 0, 0};

// From this host version on, string contents are read through private copies.
constexpr double kStringDataVersion = 2012.0;

bool NewerRoad() { return rbversion_rbversion >= kStringDataVersion; }

}  // namespace

// No NEON path: on aarch64, clang vectorizes the plain loop into NEON steps
// of 8 units (one LDP of two 4-unit halves, two USHLL widenings, one STP: 8
// instructions with the loop's own), which an 8-unit step written with NEON
// intrinsics did not beat (9 against 8 instructions per 16 bytes of units,
// counted under qemu). kNEON runs the plain loop.
void WidenUnits(Span<const uint16_t> units, uint32_t* out, [[maybe_unused]] instruction_sets::Isa isa) {
  const size_t n = units.size();
  size_t i = 0;
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) {
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units.data() + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(v, zero));
    }
  }
#endif
  for (; i < n; ++i) out[i] = units[i];
}

// ---- rbData ------------------------------------------------------------------------

rbData::rbData(REALstring s) : lockedString_(nullptr), record_{}, ownsRecord_(0), data_(nullptr), length_(0) {
  if (!s) return;
  if (NewerRoad()) {
    if (REALGetStringData(s, EncodingNone, &record_)) {
      ownsRecord_ = 1;
      data_ = static_cast<const unsigned char*>(record_.data);
      length_ = record_.length;
    }
  } else {
    REALLockString(s);
    lockedString_ = s;
    data_ = StringBytes(s);
    length_ = StringLength(s);
  }
}

rbData::~rbData() {
  if (lockedString_) REALUnlockString(lockedString_);
  if (ownsRecord_) REALDisposeStringData(&record_);
  lockedString_ = nullptr;
  record_ = REALstringData{};
  ownsRecord_ = 0;
  data_ = nullptr;
  length_ = 0;
}

// ---- rbText --------------------------------------------------------------------------

rbText::rbText(REALstring s) {
  Clear();
  const uint32_t encoding = REALGetStringEncoding(s);
  if (encoding == EncodingNone) {
    // Raw bytes are read as Mac Roman text.
    rbData raw(s);
    // The built string is this view's own, so the copy in `raw` may go at the end of the block.
    // Empty input builds nothing: source_ stays null and each form comes out empty.
    source_ = REALBuildUnicodeString(raw.data(), raw.length(), EncodingMacRoman);
  } else {
    source_ = s;
    // This lock balances the destructor's unlock, which runs for a built source and a borrowed one
    // alike.
    if (s) REALLockString(s);
  }
}

rbText::~rbText() {
  if (source_) REALUnlockString(source_);
  source_ = nullptr;
  for (REALstring& slot : slots_) {
    if (slot) REALUnlockString(slot);
    slot = nullptr;
  }
  for (int i = 0; i < kConverted; ++i) {
    if (ownsRecord_[i]) REALDisposeStringData(&records_[i]);
    ownsRecord_[i] = 0;
  }
  widened_.Release();
}

// Overwrites without releasing, so it may run only before the view owns anything. Length -1 marks
// a form not yet asked for; 0 is a computed, empty one.
void rbText::Clear() {
  source_ = nullptr;
  for (int i = 0; i < kConverted; ++i) {
    slots_[i] = nullptr;
    records_[i] = REALstringData{};
    ownsRecord_[i] = 0;
  }
  for (int i = 0; i < kForms; ++i) {
    lengths_[i] = -1;
    data_[i] = nullptr;
  }
}

bool rbText::Obtain(Form form, uint32_t encoding, ByteSpan* text) {
  if (!source_) return false;
  if (NewerRoad()) {
    if (!REALGetStringData(source_, encoding, &records_[form])) return false;
    // Ownership is noted before the data pointer is tested, so the destructor disposes of a record
    // without data too.
    ownsRecord_[form] = 1;
    *text = ByteSpan(static_cast<const uint8_t*>(records_[form].data),
                     static_cast<size_t>(records_[form].length > 0 ? records_[form].length : 0));
    return records_[form].data != nullptr;
  }
  slots_[form] = REALConvertString(source_, encoding);
  if (!slots_[form]) return false;
  *text = ByteSpan(StringBytes(slots_[form]), static_cast<size_t>(StringLength(slots_[form])));
  return true;
}

void rbText::ComputeBytes(Form form, uint32_t encoding) {
  ByteSpan text;
  const bool obtained = Obtain(form, encoding, &text);
  // A failure is stored as 0, not -1, so the conversion is not tried again.
  lengths_[form] = obtained ? static_cast<int32_t>(text.size()) : 0;
  data_[form] = obtained ? text.data() : kEmptyBytes;
}

int32_t rbText::LengthUTF8() {
  if (lengths_[kFormUTF8] < 0) ComputeBytes(kFormUTF8, EncodingUTF8);
  return lengths_[kFormUTF8];
}

const unsigned char* rbText::GetUTF8() {
  if (lengths_[kFormUTF8] < 0) ComputeBytes(kFormUTF8, EncodingUTF8);
  return static_cast<const unsigned char*>(data_[kFormUTF8]);
}

int32_t rbText::LengthASCII() {
  if (lengths_[kFormASCII] < 0) ComputeBytes(kFormASCII, EncodingASCII);
  return lengths_[kFormASCII];
}

const unsigned char* rbText::GetASCII() {
  if (lengths_[kFormASCII] < 0) ComputeBytes(kFormASCII, EncodingASCII);
  return static_cast<const unsigned char*>(data_[kFormASCII]);
}

void rbText::ConvertUTF16() {
  // Computed once: asking again would drop the slot or record holding the first copy.
  if (lengths_[kFormUTF16] >= 0) return;
  ByteSpan text;
  const bool obtained = Obtain(kFormUTF16, EncodingUTF16, &text);
  const uint16_t* units = obtained ? reinterpret_cast<const uint16_t*>(text.data()) : EmptyBufferUInt16;
  int32_t count = obtained ? static_cast<int32_t>(text.size() / 2) : 0;  // an odd last byte is dropped
  // An optional 0xFEFF, then an optional 0xFFFE, are not part of the text.
  if (count > 0 && units[0] == 0xFEFF) {
    --count;
    ++units;
  }
  // Units FEFF FFFE 0041 leave a count of 1; FFFE FEFF 0041 leave 2, because FEFF is looked for
  // only in first place.
  if (count > 0 && units[0] == 0xFFFE) {
    --count;
    ++units;
  }
  lengths_[kFormUTF16] = count;
  data_[kFormUTF16] = units;
}

int32_t rbText::LengthWChar() {
  // Widening can fail, so the length is known only after it has been tried.
  GetWChar();
  return lengths_[kFormWChar];
}

const uint32_t* rbText::GetWChar() {
  if (lengths_[kFormWChar] >= 0) return static_cast<const uint32_t*>(data_[kFormWChar]);
  if (lengths_[kFormUTF16] < 0) ConvertUTF16();
  lengths_[kFormWChar] = 0;
  data_[kFormWChar] = EmptyBufferUInt32;

  const int32_t count = lengths_[kFormUTF16];
  if (count == 0) return EmptyBufferUInt32;
  // Four zero units follow the widened text.
  const int64_t size = 4 * static_cast<int64_t>(count) + 16;
  if (size > INT32_MAX) return EmptyBufferUInt32;
  uint32_t* wide = inlineWide_;
  if (count > kInlineWideUnits) {
    wide = reinterpret_cast<uint32_t*>(widened_.AllocateForOverwrite(static_cast<uint64_t>(size)));
    if (!wide) return EmptyBufferUInt32;
  }
  const auto n = static_cast<size_t>(count);
  WidenUnits({static_cast<const uint16_t*>(data_[kFormUTF16]), n}, wide);
  std::memset(wide + n, 0, 4 * sizeof(uint32_t));
  data_[kFormWChar] = wide;
  lengths_[kFormWChar] = count;
  return wide;
}

}  // namespace strings
