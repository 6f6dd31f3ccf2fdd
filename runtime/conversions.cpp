// The runtime's text conversions and encoding names: the table of the seven
// encoding codes, the ICU converter behind each, the cache of open converters,
// and Transcode, which every conversion of the runtime goes through.
#include "runtime/conversions.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <bit>
#include <memory>
#include <string>

#include "host/host_abi.h"

namespace runtime {
namespace {

// UTF-16 and UTF-32 travel in host byte order. The explicit-endian converters
// neither write nor strip a byte-order mark, so U+FEFF stays a character.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr const char* kUtf16Converter = kLittleEndian ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kUtf32Converter = kLittleEndian ? "UTF-32LE" : "UTF-32BE";

struct EncodingInfo {
  uint32_t code;
  std::string_view name;    // the name that tools and tests use
  const char* converter;    // the ICU converter; null for raw bytes
  bool singleByte;          // unmappable characters and malformed input become '?'
};

constexpr std::array<EncodingInfo, 7> kEncodings = {{
    {EncodingMacRoman, "MacRoman", "macintosh", true},
    {EncodingUTF16, "UTF16", kUtf16Converter, false},
    {EncodingWindowsLatin1, "WindowsLatin1", "windows-1252", true},
    {EncodingASCII, "ASCII", "US-ASCII", true},   // bytes 0x80 and above are malformed
    {EncodingUTF8, "UTF8", "UTF-8", false},
    {EncodingUTF32, "UTF32", kUtf32Converter, false},
    {EncodingNone, "None", nullptr, true},         // raw bytes, read as Mac Roman
}};

constexpr std::optional<size_t> IndexOf(uint32_t code) {
  for (size_t i = 0; i < kEncodings.size(); ++i) {
    if (kEncodings[i].code == code) return i;
  }
  return std::nullopt;
}
static_assert(IndexOf(EncodingNone) == kEncodings.size() - 1);
static_assert(!IndexOf(0x12345678));

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char kQuestionMark = '?';

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for the table entry `index`, its substitute set to '?' for a
// single-byte encoding (ICU's own is the control character 0x1A); null when
// ICU cannot open it.
ConverterPtr OpenConverter(size_t index) {
  const EncodingInfo& info = kEncodings[index];
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(info.converter, &error));
  if (U_FAILURE(error)) return nullptr;
  if (info.singleByte) {
    ucnv_setSubstChars(c.get(), &kQuestionMark, 1, &error);
    if (U_FAILURE(error)) return nullptr;
  }
  return c;
}

// Converters opened on first use and kept for the life of the process, one per
// code; each use starts with ucnv_reset, so no state carries from call to call.
class ConverterCache {
 public:
  UConverter* Get(size_t index) {
    if (!converters_[index]) converters_[index] = OpenConverter(index);
    return converters_[index].get();
  }

 private:
  std::array<ConverterPtr, kEncodings.size()> converters_;
};

ConverterCache& Cache() {
  static ConverterCache cache;
  return cache;
}

// The decoding callback: in kReplace mode each malformed sequence becomes one
// U+FFFD (also for single-byte sources, where ICU would write U+001A); in
// kFail mode the error stands and stops the conversion.
void ToUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;   // reset, close, clone: nothing to write
  if (*static_cast<const conversions::Malformed*>(context) == conversions::Malformed::kFail) return;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&kReplacementCharacter), 1, 0, error);
}

bool Decode(UConverter* c, std::span<const uint8_t> bytes, conversions::Malformed mode,
            std::u16string& out) {
  ucnv_reset(c);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, ToUnicodeCallback, &mode, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return false;

  // No source byte yields more than one unit (a four-byte sequence yields two),
  // so one pass normally suffices; the loop grows the buffer if not. A size
  // that the string cannot hold (in a 32-bit process, 2^30 - 1 units) fails
  // the conversion as a lack of memory would, rather than throw length_error.
  if (bytes.size() >= out.max_size()) return false;
  out.resize(bytes.size() + 1);
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* sourceLimit = source + bytes.size();
  size_t written = 0;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(out.data()) + written;
    UChar* targetLimit = reinterpret_cast<UChar*>(out.data()) + out.size();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(c, &target, targetLimit, &source, sourceLimit, nullptr, /*flush=*/true, &error);
    written = static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data()));
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (out.size() > out.max_size() / 2) return false;
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(written);
    return U_SUCCESS(error);
  }
}

bool Encode(UConverter* c, std::u16string_view units, conversions::Malformed mode,
            std::vector<uint8_t>& out) {
  ucnv_reset(c);
  UErrorCode error = U_ZERO_ERROR;
  // The decoded units are well formed, so only a character that the target
  // cannot hold reaches the callback: '?' in a single-byte target.
  if (mode == conversions::Malformed::kFail) {
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  } else {
    ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &error);
  }
  if (U_FAILURE(error)) return false;

  // At most four bytes per unit for every table entry; counted in 64 bits, so
  // that a 32-bit process refuses what it cannot hold rather than wrap.
  const uint64_t capacity = uint64_t{units.size()} * 4 + 4;
  if (capacity > out.max_size()) return false;
  out.resize(static_cast<size_t>(capacity));
  const UChar* source = reinterpret_cast<const UChar*>(units.data());
  const UChar* sourceLimit = source + units.size();
  size_t written = 0;
  for (;;) {
    char* target = reinterpret_cast<char*>(out.data()) + written;
    char* targetLimit = reinterpret_cast<char*>(out.data()) + out.size();
    error = U_ZERO_ERROR;
    ucnv_fromUnicode(c, &target, targetLimit, &source, sourceLimit, nullptr, /*flush=*/true, &error);
    written = static_cast<size_t>(target - reinterpret_cast<char*>(out.data()));
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (out.size() > out.max_size() / 2) return false;
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(written);
    return U_SUCCESS(error);
  }
}

template <typename GetConverter>
std::optional<std::vector<uint8_t>> TranscodeWith(std::span<const uint8_t> bytes, uint32_t from,
                                                  uint32_t to, conversions::Malformed mode,
                                                  GetConverter&& converterFor) {
  std::optional<size_t> source = IndexOf(from);
  std::optional<size_t> target = IndexOf(to);
  if (!source || !target) return std::nullopt;
  constexpr size_t kNone = kEncodings.size() - 1;
  constexpr size_t kMacRoman = *IndexOf(EncodingMacRoman);
  const bool exact = mode == conversions::Malformed::kFail;

  // Raw bytes are read as Mac Roman; an exact conversion also writes them so.
  if (*source == kNone) source = kMacRoman;
  if (exact && *target == kNone) target = kMacRoman;
  if (!exact && (*target == kNone || *target == *source)) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  auto decoder = converterFor(*source);
  auto encoder = converterFor(*target);
  if (!decoder || !encoder) return std::nullopt;
  std::u16string units;
  std::vector<uint8_t> out;
  if (!Decode(&*decoder, bytes, mode, units)) return std::nullopt;
  if (!Encode(&*encoder, units, mode, out)) return std::nullopt;
  return out;
}

}  // namespace

namespace conversions {

std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from,
                                              uint32_t to, Malformed mode) {
  return TranscodeWith(bytes, from, to, mode, [](size_t index) { return Cache().Get(index); });
}

std::optional<std::vector<uint8_t>> TranscodeWithFreshConverters(std::span<const uint8_t> bytes,
                                                                 uint32_t from, uint32_t to,
                                                                 Malformed mode) {
  // The converters live to the end of the call; `opened` keeps them.
  std::array<ConverterPtr, 2> opened;
  size_t next = 0;
  return TranscodeWith(bytes, from, to, mode, [&](size_t index) {
    opened[next] = OpenConverter(index);
    return opened[next++].get();
  });
}

}  // namespace conversions

std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> bytes, uint32_t from,
                                            uint32_t to) {
  return conversions::Transcode(bytes, from, to, conversions::Malformed::kReplace);
}

bool IsKnownEncoding(uint32_t encoding) { return IndexOf(encoding).has_value(); }

std::optional<uint32_t> EncodingFromName(std::string_view name) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.name == name) return info.code;
  }
  return std::nullopt;
}

std::optional<std::string_view> EncodingName(uint32_t encoding) {
  std::optional<size_t> index = IndexOf(encoding);
  if (!index) return std::nullopt;
  return kEncodings[*index].name;
}

}  // namespace runtime
