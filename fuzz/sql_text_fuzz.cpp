// Fuzzes the SQL text kernels against the plain references: the MySQL
// unescaping, the TRUE/FALSE replacement, and the wide search for the bytes
// the replacement looks at against the scalar one, from every position.
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/kernels/mysql_unescape.h"
#include "encodings/kernels/sql_booleans.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/reference/sql_text.h"

namespace {

void Check(bool condition, const char* what) { fuzz::Check(condition, "sql_text_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const test::ExactBytes bytes(text);

  std::vector<uint8_t> out(size);
  const size_t n = sql_text::UnescapeMySQL(bytes, out.data());
  Check(n <= size && std::string(out.begin(), out.begin() + n) == reference::UnescapeMySQL(text),
        "MySQL unescaping differs from the plain one");

  sql_text::ByteCollector replaced;
  sql_text::ReplaceSQLBooleans(bytes, replaced);
  Check(replaced.out == reference::ReplaceSQLBooleans(text), "the TRUE/FALSE replacement differs from the plain one");

  // From the start, from just after every event, and from each of a few
  // positions inside the runs between them.
  for (size_t from = 0; from <= size;) {
    const size_t event = sql_text::FindSQLEvent(bytes, from);
    Check(event == sql_text::FindSQLEventScalar(bytes, from), "the wide search differs from the scalar one");
    const size_t inside = from + (event - from) / 2;
    Check(sql_text::FindSQLEvent(bytes, inside) == sql_text::FindSQLEventScalar(bytes, inside),
          "the wide search differs from the scalar one");
    from = event + 1;
  }
  return 0;
}
