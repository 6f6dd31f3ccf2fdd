// Fuzzes the number texts against the C formatter's own: the fixed text of
// StrZQT and the exponent text of ScientificStrZQT, for doubles of any bits
// and any digits value.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "numeric/kernels/number_text.h"
#include "tests/support/reference/number_text.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "number_text_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const double d = in.Double();
  const int32_t digits = in.Integer();
  char text[number_text::kTextBytes];
  const size_t fixed = number_text::FixedText(d, text);
  Check(fixed > 0 && std::string(text, fixed) == reference::FixedText(d), "the fixed text differs from snprintf's");
  const size_t scientific = number_text::ScientificText(d, digits, text);
  Check(scientific <= 498 && std::string(text, scientific) == reference::ScientificText(d, digits),
        "the exponent text differs from snprintf's");
  return 0;
}
