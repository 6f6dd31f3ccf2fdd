// The number texts through snprintf, step by step.
#include "tests/support/reference/number_text.h"

#include <cstdio>
#include <cstring>

namespace reference {
namespace {

void TrimZeros(std::string& text) {
  while (text.size() > 3 && text[text.size() - 1] == '0' && text[text.size() - 2] == '0') text.pop_back();
}

}  // namespace

std::string FixedText(double d) {
  char buffer[500] = {};
  std::snprintf(buffer, sizeof buffer, "%.99f", d);
  std::string text = buffer;
  TrimZeros(text);
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  int counted = 0;
  for (size_t i = 0; i < point; ++i) counted += text[i] != '0';
  if (counted >= 15) return text.substr(0, point);
  size_t first = point + 1;
  while (first < text.size() && text[first] == '0') ++first;
  const size_t end = first + static_cast<size_t>(15 - counted);
  if (end < text.size()) text.resize(end);
  TrimZeros(text);
  return text;
}

std::string ScientificText(double d, int32_t digits) {
  // The formatter's own rendering is exact at any precision; beyond 767
  // digits it only adds zeros past the 498 kept characters.
  const int precision = digits > 767 ? 767 : digits;
  char buffer[499] = {};
  std::snprintf(buffer, sizeof buffer, "%.*e", precision, d);
  return buffer;
}

}  // namespace reference
