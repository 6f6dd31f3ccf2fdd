// The method reference (methods.md, Markdown) as `zqt call --help METHOD`
// shows it: the first copy found, and the sections of it that are about one
// method. Where zqt looks is in install_layout.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zqt {

// The text of the first of `candidates` (paths) that can be read; "" when
// none can. `foundAt` (may be null) gets that candidate's path, or "".
std::string ReadMethodReference(const std::vector<std::string>& candidates, std::string* foundAt = nullptr);

// The reference as `zqt call --help` was given it: its text ("" when none was
// found), the path it was read from ("" when none) and where it was looked
// for.
struct MethodReferenceSource {
  std::string text;
  std::string path;
  std::vector<std::string> candidates;
};

// The sections of `markdown` whose heading names `method`: each runs from
// its heading ('#' to '######' at the start of a line) to the next heading of
// the same or a higher level, or to the end. The name must stand as a whole
// word (so "StrZQT" does not match "ScientificStrZQT"), and lines inside
// fenced code blocks (``` or ~~~) are never headings. A section inside one
// already taken is not repeated. Empty when no heading names the method.
// Example: in "## StrZQT\nFormats.\n## Other\n", StrZQT's section is
// "## StrZQT\nFormats.\n".
std::vector<std::string_view> MethodSections(std::string_view markdown, std::string_view method);

}  // namespace zqt
