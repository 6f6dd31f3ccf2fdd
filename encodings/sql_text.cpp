// The host-visible SQL text helpers: the MySQL decoder runs its kernel over an
// argument's stored bytes into a work buffer; the TRUE/FALSE replacement runs
// its kernel over the UTF-8 form of a text view into a byte builder.
#include "encodings/sql_text.h"

#include <cstdint>
#include <limits>

#include "encodings/kernels/mysql_unescape.h"
#include "encodings/kernels/sql_booleans.h"
#include "host/host_operations.h"
#include "strings/builders.h"
#include "strings/result_strings.h"
#include "strings/text_views.h"
#include "strings/work_buffer.h"

namespace {

// The replacement's output is never longer than its input, so a builder this
// far beyond the text's length never grows.
constexpr int64_t kBuilderSlack = 10;

// The sink of ReplaceSQLBooleans over a byte builder. Runs are shorter than the
// text, which has fewer than 2^31 bytes.
struct BuilderSink {
  AsciiStringHandle& h;
  void Append(const uint8_t* data, size_t n) { AddBinary(h, data, static_cast<int32_t>(n)); }
  void Append(uint8_t byte) { Add(h, byte); }
};

}  // namespace

REALstring DecodingFromMySQL(REALstring s) {
  const int32_t length = StringLength(s);
  if (length < 1) return nullptr;
  WorkBuffer buffer;
  uint8_t* out = buffer.Allocate(static_cast<uint64_t>(length));
  if (!out) return nullptr;
  const size_t written = sql_text::UnescapeMySQL(ByteSpan(StringBytes(s), static_cast<size_t>(length)), out);
  return REALBuildUnicodeString(out, static_cast<int32_t>(written), EncodingNone);
}

REALstring SQLReplaceBooleanZQT(REALstring s) {
  if (!s) return nullptr;
  // The UTF-8 form, not the ASCII one: the result is tagged UTF-8, and the
  // host's ASCII conversion would replace every character outside ASCII.
  rbText text(s);
  const int32_t length = text.LengthUTF8();
  const unsigned char* bytes = text.GetUTF8();
  const int64_t capacity = int64_t{length} + kBuilderSlack;
  AsciiStringHandle out;
  if (capacity > std::numeric_limits<int32_t>::max() || !InitUTF8(out, static_cast<int32_t>(capacity))) {
    return nullptr;
  }
  BuilderSink sink{out};
  sql_text::ReplaceSQLBooleans(ByteSpan(bytes, static_cast<size_t>(length)), sink);
  // Nil when nothing was appended (an empty text) or the builder failed.
  return Finish(out);
}
