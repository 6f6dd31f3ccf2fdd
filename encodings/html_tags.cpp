// HTML tag removal: the UTF-8 text of the argument, read through a view, with
// every byte between '<' and its matching '>' dropped or replaced
// (kernels/html_tag_removal.h), collected in a byte builder.
#include "encodings/html_tags.h"

#include <cstdint>
#include <limits>

#include "encodings/kernels/html_tag_removal.h"
#include "strings/builders.h"
#include "strings/text_views.h"

namespace {

// Plain removal never outgrows this first capacity beyond the text's length.
constexpr int64_t kBuilderSlack = 10;

}  // namespace

REALstring RemoveHTMLTagsWith(REALstring s, REALstring replacement) {
  if (!s) return nullptr;
  // Declared in this order so that the replacement's view goes first.
  strings::rbText text(s);
  strings::rbText replacementText(replacement);
  // AddString stops at the first zero byte, which cuts the replacement there.
  const char* insert = replacement ? reinterpret_cast<const char*>(replacementText.GetUTF8()) : nullptr;

  const int32_t length = text.LengthUTF8();
  const int64_t capacity = int64_t{length} + kBuilderSlack;
  strings::AsciiStringHandle out;
  if (capacity > std::numeric_limits<int32_t>::max() || !out.InitUTF8(static_cast<int32_t>(capacity))) {
    return nullptr;
  }
  html_tags::RemoveTags(strings::ByteSpan(text.GetUTF8(), static_cast<size_t>(length)), insert, out);
  // Nil when nothing was appended (also for an empty text) or growth failed.
  return out.Finish();
}

REALstring RemoveHTMLTags(REALstring s) { return RemoveHTMLTagsWith(s, nullptr); }
