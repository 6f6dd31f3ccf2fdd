// HTML tag removal: the UTF-8 text of the argument, read through a view, with
// every byte between '<' and its matching '>' dropped or replaced. Brackets
// are counted byte by byte; nothing else of HTML is recognised.
#include "encodings/html_tags.h"

#include <cstdint>
#include <limits>

#include "strings/builders.h"
#include "strings/text_views.h"

namespace {

// Plain removal never outgrows this first capacity beyond the text's length.
constexpr int64_t kBuilderSlack = 10;

}  // namespace

REALstring RemoveHTMLTagsWith(REALstring s, REALstring replacement) {
  if (!s) return nullptr;
  // Declared in this order so that the replacement's view goes first.
  rbText text(s);
  rbText replacementText(replacement);
  // AddString stops at the first zero byte, which cuts the replacement there.
  const char* insert = replacement ? reinterpret_cast<const char*>(replacementText.GetUTF8()) : nullptr;

  const int32_t length = text.LengthUTF8();
  const unsigned char* bytes = text.GetUTF8();
  const int64_t capacity = int64_t{length} + kBuilderSlack;
  AsciiStringHandle out;
  if (capacity > std::numeric_limits<int32_t>::max() || !InitUTF8(out, static_cast<int32_t>(capacity))) {
    return nullptr;
  }

  // The depth is not held at 0: after a '>' that closes no tag, the text up
  // to the next '<' counts as inside a tag. It cannot wrap, since the text has
  // fewer than 2^31 bytes.
  int32_t depth = 0;
  for (int32_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0) {
      Add(out, c);
    } else if (insert) {
      // One copy per byte, so a character of several UTF-8 bytes gives several.
      AddString(out, insert);
    }
  }
  // Nil when nothing was appended (also for an empty text) or growth failed.
  return Finish(out);
}

REALstring RemoveHTMLTags(REALstring s) { return RemoveHTMLTagsWith(s, nullptr); }
