// The number formatting methods: the texts of kernels/number_text.h as ASCII
// host strings.
#include "numeric/number_format.h"

#include "numeric/kernels/number_text.h"
#include "strings/result_strings.h"

REALstring StrZQT(double d) {
  char text[number_text::kTextBytes];
  const size_t length = number_text::FixedText(d, text);
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}

REALstring ScientificStrZQT(double d, int32_t digits) {
  char text[number_text::kTextBytes];
  const size_t length = number_text::ScientificText(d, digits, text);
  return REALBuildUnicodeString(text, static_cast<int32_t>(length), EncodingASCII);
}
