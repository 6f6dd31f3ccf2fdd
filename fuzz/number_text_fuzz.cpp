// Fuzzes the number texts against the C formatter's own: the fixed text of
// StrZQT and the exponent text of ScientificStrZQT, for doubles of any bits
// and any digits value, and for the same mantissa at an everyday magnitude.
#include <cmath>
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
  // The same mantissa at an everyday magnitude (2^-60 to 2^60), where the
  // fixed text comes from the binary digits and the exponent text with 0 to
  // 17 digits from scaling in doubles.
  if (std::isfinite(d)) {
    int binary = 0;
    const double mantissa = std::frexp(d, &binary);
    const double everyday = std::ldexp(mantissa, static_cast<int>(static_cast<unsigned>(binary + 1100) % 121) - 60);
    const size_t everydayFixed = number_text::FixedText(everyday, text);
    Check(std::string(text, everydayFixed) == reference::FixedText(everyday),
          "the fixed text of an everyday value differs from snprintf's");
    const int32_t few = static_cast<int32_t>(static_cast<uint32_t>(digits) % 18);
    const size_t scaled = number_text::ScientificText(everyday, few, text);
    Check(std::string(text, scaled) == reference::ScientificText(everyday, few),
          "the exponent text of an everyday value differs from snprintf's");
  }
  return 0;
}
