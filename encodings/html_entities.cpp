// The host-visible HTML entity methods: the encoder and decoder run the
// transforms of html_entity_codec.h over the host's UTF-16 copy of their
// argument into a UnicodeStringHandle; StringIsHTMLready reads stored bytes.
#include "encodings/html_entities.h"

#include <cstdint>
#include <limits>

#include "encodings/html_entity_codec.h"
#include "host/host_operations.h"
#include "strings/builders.h"

namespace {

// The builder starts this far beyond the UTF-16 byte length: the decoder's
// output is never longer than its input, and the encoder grows only when
// references add more than this.
constexpr int64_t kBuilderSlack = 4096;

// A host string the plug-in obtained; unlocked when the guard goes.
class OwnedString {
 public:
  explicit OwnedString(REALstring s) : s_(s) {}
  ~OwnedString() { reset(); }
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;

  REALstring get() const { return s_; }
  void reset() {
    if (s_) REALUnlockString(s_);
    s_ = nullptr;
  }

 private:
  REALstring s_;
};

// A UnicodeStringHandle whose block is released on every path: Finish hands
// the result over; otherwise the guard finishes the builder and drops what
// that made.
class UnicodeBuilder {
 public:
  UnicodeBuilder() = default;
  ~UnicodeBuilder() {
    if (h_.block) {
      if (REALstring unused = ::Finish(h_)) REALUnlockString(unused);
    }
  }
  UnicodeBuilder(const UnicodeBuilder&) = delete;
  UnicodeBuilder& operator=(const UnicodeBuilder&) = delete;

  // False when the capacity does not fit the builder or no block can be had.
  bool Init(int64_t capacity) {
    if (capacity > std::numeric_limits<int32_t>::max()) return false;
    return ::Init(h_, static_cast<int32_t>(capacity));
  }
  REALstring Finish() { return ::Finish(h_); }

  // The sink interface of html_entity_codec.h.
  void Unit(uint16_t unit) { Add(h_, unit); }
  void Reference(const char* body) { Add(h_, body); }

 private:
  UnicodeStringHandle h_;
};

using Transform = void (*)(const void* units, size_t count, UnicodeBuilder& sink);

// The common frame of encoder and decoder: UTF-16 copy, builder, transform,
// release of the copy, then Finish.
REALstring RunOverUTF16(REALstring s, Transform transform) {
  if (!s) return nullptr;
  OwnedString utf16(REALConvertString(s, EncodingUTF16));
  if (!utf16.get()) return nullptr;

  const int32_t byteLength = StringLength(utf16.get());
  UnicodeBuilder builder;
  if (!builder.Init(int64_t{byteLength} + kBuilderSlack)) return nullptr;
  // Too short for one unit: the result is nil, and the guard releases the
  // block that Init obtained.
  if (byteLength < 2) return nullptr;

  // A trailing odd byte is ignored.
  transform(StringBytes(utf16.get()), static_cast<size_t>(byteLength) / 2, builder);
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
  return RunOverUTF16(s, html_entities::EncodeHTMLUnits<UnicodeBuilder>);
}

REALstring DecodingToHTML(REALstring s) {
  return RunOverUTF16(s, html_entities::DecodeHTMLUnits<UnicodeBuilder>);
}
