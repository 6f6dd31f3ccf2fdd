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
#include "strings/host_string.h"
#include "strings/result_strings.h"
#include "strings/text_views.h"
#include "strings/work_buffer.h"

namespace {

// The replacement's output is never longer than its input, so a builder this
// far beyond the text's length never grows.
constexpr int64_t kBuilderSlack = 10;

}  // namespace

REALstring DecodingFromMySQL(REALstring s) {
  const strings::ByteSpan in = strings::ArgumentBytes(s);
  if (in.empty()) return nullptr;
  strings::WorkBuffer buffer;
  uint8_t* out = buffer.AllocateForOverwrite(in.size());
  if (!out) return nullptr;
  // Never more bytes than the argument, which has fewer than 2^31.
  const size_t written = sql_text::UnescapeMySQL(in, out);
  return REALBuildUnicodeString(out, static_cast<int32_t>(written), EncodingNone);
}

REALstring SQLReplaceBooleanZQT(REALstring s) {
  if (!s) return nullptr;
  // The UTF-8 form, not the ASCII one: the result is tagged UTF-8, and the
  // host's ASCII conversion would replace every character outside ASCII.
  strings::rbText text(s);
  const int32_t length = text.LengthUTF8();
  const unsigned char* bytes = text.GetUTF8();
  const int64_t capacity = int64_t{length} + kBuilderSlack;
  strings::AsciiStringHandle out;
  if (capacity > std::numeric_limits<int32_t>::max() || !out.InitUTF8(static_cast<int32_t>(capacity))) {
    return nullptr;
  }
  sql_text::ReplaceSQLBooleans(strings::ByteSpan(bytes, static_cast<size_t>(length)), out);
  // Nil when nothing was appended (an empty text) or the builder failed.
  return out.Finish();
}
