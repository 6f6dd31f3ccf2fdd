// HTML tag removal as a pure transform over bytes, writing into a sink:
// brackets are counted byte by byte and nothing else of HTML is recognised.
// RemoveHTMLTagsWith runs it over the UTF-8 form of its argument into an
// AsciiStringHandle. A sink offers what the byte builder offers:
//   void AddEach(ByteSpan bytes);       // a run of bytes, as one Add each
//   void AddString(const char* text);   // the bytes of a zero-terminated text
#pragma once

#include <cstddef>
#include <cstdint>

#include "strings/span.h"

namespace html_tags {

// Writes `text` without the bytes between '<' and the matching '>' (the
// brackets included); for each byte inside a tag, the replacement once
// (nothing for null). The depth is not held at 0: after a '>' that closes no
// tag, the text up to the next '<' counts as inside a tag.
// Example: ("<p>Hi</p>", "*") gives "*Hi**"; ("a>b<c", null) gives "ac".
template <typename Sink>
void RemoveTags(strings::ByteSpan text, const char* replacement, Sink& sink) {
  const uint8_t* bytes = text.data();
  const size_t n = text.size();
  // Cannot wrap: the text has fewer than 2^63 bytes.
  int64_t depth = 0;
  size_t i = 0;
  while (i < n) {
    if (depth == 0) {
      size_t run = i;
      while (run < n && bytes[run] != '<' && bytes[run] != '>') ++run;
      if (run > i) sink.AddEach(strings::ByteSpan(bytes + i, run - i));
      i = run;
      if (i == n) return;
    }
    const uint8_t c = bytes[i++];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (replacement) {
      // One copy per byte, so a character of several UTF-8 bytes gives several.
      sink.AddString(replacement);
    }
  }
}

}  // namespace html_tags
