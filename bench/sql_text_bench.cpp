// The SQL text helpers on 16 B, 1 KiB and 1 MiB through the host functions:
// the MySQL decoder on random bytes, the TRUE/FALSE replacement on a long SQL
// script. Beside them, on 1 MiB: the kernels alone and the byte-by-byte
// references.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "bench/bench_inputs.h"
#include "encodings/kernels/mysql_unescape.h"
#include "encodings/kernels/sql_booleans.h"
#include "encodings/sql_text.h"
#include "plugin/plugin_main.h"
#include "runtime/runtime.h"
#include "tests/support/reference/sql_text.h"

namespace {

using bench_inputs::kSizes;
// Has to be one of kSizes: the kernel and reference benchmarks pass it to Get, whose at() throws
// std::out_of_range for a size that was not built.
constexpr int64_t kMiB = 1 << 20;

// Statements of a data dump and of an application: keywords in every case,
// literals holding quotes, keywords and names outside ASCII, comparisons.
const char* const kStatements[] = {
    "INSERT INTO users (id, name, active, admin) VALUES (1, 'Zo\xC3\xAB O''Brien', TRUE, FALSE);\n",
    "INSERT INTO users (id, name, active, admin) VALUES (2, 'Ren\xC3\xA9 \"TRUE\" M\xC3\xBCller', true, false);\n",
    "UPDATE settings SET enabled = TRUE, visible = False WHERE key = 'feature.TRUE' AND owner <> 'x';\n",
    "SELECT id, name FROM users WHERE active = TRUE AND (admin = FALSE OR id < 10) ORDER BY name;\n",
    "DELETE FROM log WHERE archived=TRUE AND created < '2024-01-01';\n",
};

// Repeats the statements in turn and cuts the text to `size` bytes, or to slightly fewer where
// that would split a UTF-8 character.
std::string Script(size_t size) {
  std::string sql;
  // The 8 spare bytes make sql[size] a real byte of text, which the cut below reads first.
  for (size_t i = 0; sql.size() < size + 8; ++i) sql += kStatements[i % std::size(kStatements)];
  // The cut steps back while the first byte to be dropped is a continuation byte. With size 59,
  // sql[59] is 0xAB, the second byte of the "ë" in the first statement, so the cut moves to 58 and
  // the whole character goes.
  size_t cut = size;
  while (cut > 0 && (static_cast<unsigned char>(sql[cut]) & 0xC0) == 0x80) --cut;
  sql.resize(cut);
  return sql;
}

// One size's inputs, each as plain bytes for the kernels and references and as a host string for
// the host functions. The host strings are never released, since they serve until the process
// ends.
struct Input {
  std::string script, bytes;
  REALstring scriptString = nullptr;
  REALstring bytesString = nullptr;
};

// The first call starts the plug-in and builds the inputs of every size, so a benchmark must call
// this before its timed loop and before any host function. The map is not changed afterwards, so
// the returned references stay valid.
const Input& Get(int64_t size) {
  static std::map<int64_t, Input> inputs = [] {
    REALPluginMain(&runtime::Resolve);
    std::map<int64_t, Input> m;
    for (size_t size : kSizes) {
      Input& in = m[static_cast<int64_t>(size)];
      in.script = Script(size);
      in.bytes = bench_inputs::RandomBytes(size);
      in.scriptString = runtime::NewString(in.script, EncodingUTF8);
      // Random bytes need not be valid UTF-8, so they carry no encoding, unlike the script.
      in.bytesString = runtime::NewString(in.bytes, EncodingNone);
    }
    return m;
  }();
  return inputs.at(size);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (size_t size : kSizes) b->Arg(static_cast<int64_t>(size));
  b->Unit(benchmark::kMicrosecond);
}

void BM_DecodingFromMySQL(benchmark::State& state) {
  const Input& in = Get(state.range(0));
  for (auto _ : state) {
    REALstring result = DecodingFromMySQL(in.bytesString);
    benchmark::DoNotOptimize(result);
    // The result belongs to the caller; releasing it here keeps memory level over the iterations
    // and makes the release part of the measured time.
    runtime::Release(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}
BENCHMARK(BM_DecodingFromMySQL)->Name("DecodingFromMySQL")->Apply(Sizes);

void BM_SQLReplaceBoolean(benchmark::State& state) {
  const Input& in = Get(state.range(0));
  for (auto _ : state) {
    REALstring result = SQLReplaceBooleanZQT(in.scriptString);
    benchmark::DoNotOptimize(result);
    runtime::Release(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.script.size()));
}
BENCHMARK(BM_SQLReplaceBoolean)->Name("SQLReplaceBooleanZQT")->Apply(Sizes);

// ---- Kernels and references on 1 MiB ------------------------------------------------------------

void BM_UnescapeMySQL(benchmark::State& state) {
  const Input& in = Get(kMiB);
  // Allocated once, outside the timing. Its size relies on the decoded bytes never outnumbering
  // the source bytes.
  std::string out(in.bytes.size(), '\0');
  for (auto _ : state) {
    size_t n =
        sql_text::UnescapeMySQL(strings::ByteSpan(reinterpret_cast<const uint8_t*>(in.bytes.data()), in.bytes.size()),
                                reinterpret_cast<uint8_t*>(out.data()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}
BENCHMARK(BM_UnescapeMySQL)->Unit(benchmark::kMicrosecond);

void BM_ReferenceUnescapeMySQL(benchmark::State& state) {
  const Input& in = Get(kMiB);
  for (auto _ : state) benchmark::DoNotOptimize(reference::UnescapeMySQL(in.bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.bytes.size()));
}
BENCHMARK(BM_ReferenceUnescapeMySQL)->Unit(benchmark::kMicrosecond);

void BM_ReplaceSQLBooleans(benchmark::State& state) {
  const Input& in = Get(kMiB);
  for (auto _ : state) {
    // A fresh collector per iteration starts from empty output, so its allocation is timed, unlike
    // the buffer in BM_UnescapeMySQL.
    sql_text::ByteCollector sink;
    sink.out.reserve(in.script.size());
    sql_text::ReplaceSQLBooleans(
        strings::ByteSpan(reinterpret_cast<const uint8_t*>(in.script.data()), in.script.size()), sink);
    benchmark::DoNotOptimize(sink.out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.script.size()));
}
BENCHMARK(BM_ReplaceSQLBooleans)->Unit(benchmark::kMicrosecond);

void BM_ReferenceReplaceSQLBooleans(benchmark::State& state) {
  const Input& in = Get(kMiB);
  for (auto _ : state) benchmark::DoNotOptimize(reference::ReplaceSQLBooleans(in.script));
  // Counts input bytes, as the kernel's row does, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.script.size()));
}
BENCHMARK(BM_ReferenceReplaceSQLBooleans)->Unit(benchmark::kMicrosecond);

}  // namespace
