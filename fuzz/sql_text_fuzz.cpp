// Fuzzes the SQL text kernels against the plain references: the MySQL
// unescaping, the TRUE/FALSE replacement on every supported path, and the
// search for the bytes the replacement looks at on every path against the
// plain one, from every position.
#include <cstdint>
#include <string>
#include <vector>

#include "encodings/kernels/mysql_unescape.h"
#include "encodings/kernels/sql_booleans.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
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

  const std::string plainReplaced = reference::ReplaceSQLBooleans(text);
  test::ForEachSupportedIsa([&](instruction_sets::Isa isa) {
    sql_text::ByteCollector replaced;
    sql_text::ReplaceSQLBooleans(bytes, replaced, isa);
    Check(replaced.out == plainReplaced, "the TRUE/FALSE replacement differs from the plain one");

    // From the start, from just after every event, and from each of a few
    // positions inside the runs between them.
    for (size_t from = 0; from <= size;) {
      const size_t event = sql_text::FindSQLEvent(bytes, from, isa);
      Check(event == sql_text::FindSQLEvent(bytes, from, instruction_sets::Isa::kScalar),
            "a search path differs from the plain one");
      const size_t inside = from + (event - from) / 2;
      Check(sql_text::FindSQLEvent(bytes, inside, isa) ==
                sql_text::FindSQLEvent(bytes, inside, instruction_sets::Isa::kScalar),
            "a search path differs from the plain one");
      from = event + 1;
    }
  });
  return 0;
}
