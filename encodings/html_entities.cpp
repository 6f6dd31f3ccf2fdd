// The host-visible HTML entity methods: the encoder and decoder run the
// transforms of kernels/html_entity_codec.h over the host's UTF-16 copy of their
// argument into a UnicodeStringHandle; StringIsHTMLready reads stored bytes.
#include "encodings/html_entities.h"

#include <cstdint>
#include <limits>

#include "encodings/kernels/html_entity_codec.h"
#include "host/host_operations.h"
#include "strings/builders.h"
#include "strings/host_string.h"

namespace {

// The builder starts this far beyond the UTF-16 byte length: the decoder's
// output is never longer than its input, and the encoder grows only when
// references add more than this.
constexpr int64_t kBuilderSlack = 4096;

using Transform = void (*)(strings::Span<const uint16_t> units, strings::UnicodeStringHandle& sink);

// The common frame of encoder and decoder: UTF-16 copy, builder, transform,
// release of the copy, then Finish.
REALstring RunOverUTF16(REALstring s, Transform transform) {
  if (!s) return nullptr;
  strings::OwnedString utf16(REALConvertString(s, EncodingUTF16));
  if (!utf16) return nullptr;

  const int64_t byteLength = StringLength(utf16.get());
  const int64_t capacity = byteLength + kBuilderSlack;
  strings::UnicodeStringHandle builder;
  if (capacity > std::numeric_limits<int32_t>::max() || !builder.Init(static_cast<int32_t>(capacity))) {
    return nullptr;
  }
  // Too short for one unit: the result is nil, and the builder releases the
  // block that Init obtained.
  if (byteLength < 2) return nullptr;

  // A trailing odd byte is ignored.
  const auto* units = reinterpret_cast<const uint16_t*>(StringBytes(utf16.get()));
  transform(strings::Span<const uint16_t>(units, static_cast<size_t>(byteLength) / 2), builder);
  utf16.reset();
  return builder.Finish();
}

bool IsMarkupOrNonASCII(unsigned char c) {
  return c >= 0x80 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

RBBoolean StringIsHTMLready(REALstring s) {
  if (!s) return true;
  const uint32_t encoding = REALGetStringEncoding(s);
  if (encoding != EncodingMacRoman && encoding != EncodingWindowsLatin1 && encoding != EncodingASCII &&
      encoding != EncodingUTF8) {
    return false;
  }
  const unsigned char* bytes = StringBytes(s);
  const int32_t length = StringLength(s);
  for (int32_t i = 0; i < length; ++i) {
    if (IsMarkupOrNonASCII(bytes[i])) return false;
  }
  return true;
}

REALstring EncodingToHTML(REALstring s) {
  return RunOverUTF16(s, [](strings::Span<const uint16_t> units, strings::UnicodeStringHandle& sink) {
    html_entities::EncodeHTMLUnits(units, sink);
  });
}

REALstring DecodingToHTML(REALstring s) {
  return RunOverUTF16(s, html_entities::DecodeHTMLUnits<strings::UnicodeStringHandle>);
}
