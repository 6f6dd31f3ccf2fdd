// Reading the reference and cutting it into sections by its ATX headings.
#include "tools/zqt/method_reference.h"

#include "tools/zqt/file_bytes.h"

namespace zqt {
namespace {

bool IsWordCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The level of an ATX heading line (1 to 6), or 0 for any other line: up to
// three blanks, one to six '#', then a blank or the end of the line.
int HeadingLevel(std::string_view line) {
  size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  size_t hashes = 0;
  while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6) return 0;
  size_t after = i + hashes;
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return 0;
  return static_cast<int>(hashes);
}

// Whether the line opens or closes a fenced code block.
bool IsFence(std::string_view line) {
  size_t i = 0;
  while (i < 3 && i < line.size() && line[i] == ' ') ++i;
  line.remove_prefix(i);
  return line.substr(0, 3) == "```" || line.substr(0, 3) == "~~~";
}

bool NamesAsWord(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    bool startsWord = at == 0 || !IsWordCharacter(text[at - 1]);
    size_t end = at + name.size();
    bool endsWord = end == text.size() || !IsWordCharacter(text[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

struct Line {
  size_t begin;  // offset of its first byte
  size_t end;    // offset after its line end
  int level;     // heading level, 0 for other lines and lines in code blocks
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  bool inFence = false;
  for (size_t begin = 0; begin < text.size();) {
    size_t newline = text.find('\n', begin);
    size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int level = 0;
    if (IsFence(line)) {
      inFence = !inFence;
    } else if (!inFence) {
      level = HeadingLevel(line);
    }
    lines.push_back({begin, end, level});
    begin = end;
  }
  return lines;
}

}  // namespace

std::string ReadMethodReference(const std::vector<std::string>& candidates, std::string* foundAt) {
  // A reference is text of a few hundred kilobytes; anything far larger is
  // not one.
  constexpr uint64_t kMaxReferenceBytes = uint64_t{64} << 20;
  if (foundAt) foundAt->clear();
  for (const std::string& path : candidates) {
    if (std::optional<std::string> text = ReadFileBytes(path, kMaxReferenceBytes, nullptr)) {
      if (foundAt) *foundAt = path;
      return *text;
    }
  }
  return "";
}

std::vector<std::string_view> MethodSections(std::string_view markdown, std::string_view method) {
  std::vector<std::string_view> sections;
  const std::vector<Line> lines = SplitLines(markdown);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& heading = lines[i];
    if (heading.level == 0) continue;
    if (!NamesAsWord(markdown.substr(heading.begin, heading.end - heading.begin), method)) continue;
    size_t last = i + 1;
    while (last < lines.size() && (lines[last].level == 0 || lines[last].level > heading.level)) {
      ++last;
    }
    size_t end = last < lines.size() ? lines[last].begin : markdown.size();
    sections.push_back(markdown.substr(heading.begin, end - heading.begin));
    i = last - 1;  // a heading inside this section is not taken again
  }
  return sections;
}

}  // namespace zqt
