// Replacing the keywords TRUE and FALSE outside quoted literals of an SQL text
// by 1 and 0: a pure transform over bytes that writes into a sink, and the
// scan (sql_booleans.cpp) that finds the bytes where anything can happen,
// which takes the instruction set to run with (platform/instruction_sets.h):
// kScalar byte by byte through the class table, kSSSE3 and kAVX2 16 bytes a
// step (SSE2 code), kNEON 16 bytes a step. SQLReplaceBooleanZQT runs it on the
// process's set over the UTF-8 form of its argument, and tests, benchmarks
// and fuzzers reach every path directly. A sink offers what the byte builder offers:
//   void AddEach(ByteSpan bytes);   // a run of input bytes, as one Add each
//   void Add(unsigned char c);      // '0' or '1'
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace sql_text {

// What a byte means to the walk.
enum SQLByte : uint8_t {
  kSQLPlain,         // part of a token
  kSQLDelimiter,     // below 0x21, 0x80 and above, '(' ')' ',' ';': ends a token
  kSQLDoubleQuote,   // '"'
  kSQLSingleQuote,   // '\''
  kSQLKeywordStart,  // 'T', 't', 'F', 'f': may start TRUE or FALSE
};

constexpr std::array<uint8_t, 256> MakeSQLByteClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // Blank and control characters, and every byte of a UTF-8 sequence.
    if (c < 0x21 || c >= 0x80) t[c] = kSQLDelimiter;
  }
  for (uint8_t c : {'(', ')', ',', ';'}) t[c] = kSQLDelimiter;
  t['"'] = kSQLDoubleQuote;
  t['\''] = kSQLSingleQuote;
  for (uint8_t c : {'T', 't', 'F', 'f'}) t[c] = kSQLKeywordStart;
  return t;
}
inline constexpr std::array<uint8_t, 256> kSQLByteClasses = MakeSQLByteClasses();
static_assert(kSQLByteClasses[' '] == kSQLDelimiter && kSQLByteClasses[0x80] == kSQLDelimiter &&
              kSQLByteClasses[';'] == kSQLDelimiter && kSQLByteClasses[0x21] == kSQLPlain &&
              kSQLByteClasses['='] == kSQLPlain && kSQLByteClasses['.'] == kSQLPlain &&
              kSQLByteClasses['\\'] == kSQLPlain);

// A keyword is replaced only when more than this many bytes remain from its
// first byte to the end of the text (its own bytes counted), for TRUE as for
// FALSE: TRUE needs at least two bytes after it, FALSE one.
inline constexpr size_t kKeywordMinRemaining = 5;

// Whether the bytes at `p` spell `lower` (lower-case letters) in any mix of
// case and are followed by a delimiter; the caller makes sure they exist.
inline bool IsKeywordAt(const uint8_t* p, const char* lower, size_t length) {
  for (size_t k = 0; k < length; ++k) {
    // Only the two cases of a letter give that letter when 0x20 is set.
    if ((p[k] | 0x20) != static_cast<uint8_t>(lower[k])) return false;
  }
  return kSQLByteClasses[p[length]] == kSQLDelimiter;
}

// The first position from `from` on that the walk must look at: a quote, or
// a 'T', 't', 'F' or 'f' that starts a token (at position 0, or after a
// delimiter). sql.size() when there is none. Outside quoted literals these are
// the only bytes that change anything but whether the next byte starts a
// token, and that is told by the byte before it. `isa` is one that
// instruction_sets::Supports.
size_t FindSQLEvent(strings::ByteSpan sql, size_t from, instruction_sets::Isa isa = instruction_sets::BestIsa());
// The scan of one set: a function that gives FindSQLEvent's answers, which
// the walk below chooses once and then calls for every event.
using SQLEventScan = size_t (*)(strings::ByteSpan sql, size_t from);
SQLEventScan SQLEventScanOf(instruction_sets::Isa isa);

// Writes `sql` with every TRUE replaced by '1' and every FALSE by '0' (any mix
// of case) where the keyword starts a token outside quoted literals, is
// followed by a delimiter, and more than 5 bytes remain from its first byte.
// A token starts at the first byte and after each delimiter, inside quotes
// too. Each quotation mark outside single quotes flips "in double quotes" and
// each apostrophe outside double quotes flips "in single quotes", so a doubled
// quote leaves the state as it was; a backslash means nothing. '=', '<', '.'
// and the like are no delimiters. Every other byte, unbalanced quotes
// included, is written unchanged, so the output is never longer than `sql`.
// The scan runs on `isa`, as FindSQLEvent takes it.
// Example: "(TRUE),(FALSE) 'TRUE'" gives "(1),(0) 'TRUE'".
template <typename Sink>
void ReplaceSQLBooleans(strings::ByteSpan sql, Sink& sink, instruction_sets::Isa isa = instruction_sets::BestIsa()) {
  const uint8_t* p = sql.data();
  const size_t n = sql.size();
  size_t copiedUpTo = 0;  // bytes before this are in the sink
  const SQLEventScan find = SQLEventScanOf(isa);
  for (size_t i = find(sql, 0); i < n; i = find(sql, i)) {
    if (kSQLByteClasses[p[i]] != kSQLKeywordStart) {
      // A quote opens a literal that only the same quote closes; what lies
      // between cannot be replaced, and the byte after the closing quote does
      // not start a token.
      const void* close = n - i > 1 ? std::memchr(p + i + 1, p[i], n - i - 1) : nullptr;
      if (!close) break;  // the literal runs to the end of the text
      i = static_cast<size_t>(static_cast<const uint8_t*>(close) - p) + 1;
      continue;
    }
    if (n - i > kKeywordMinRemaining) {
      size_t keyword = 0;
      uint8_t replacement = 0;
      if (IsKeywordAt(p + i, "false", 5)) {
        keyword = 5;
        replacement = '0';
      } else if (IsKeywordAt(p + i, "true", 4)) {
        keyword = 4;
        replacement = '1';
      }
      if (keyword) {
        if (i > copiedUpTo) sink.AddEach(strings::ByteSpan(p + copiedUpTo, i - copiedUpTo));
        sink.Add(replacement);
        // The delimiter after the keyword is read as the next byte.
        copiedUpTo = i + keyword;
        i += keyword;
        continue;
      }
    }
    ++i;
  }
  if (copiedUpTo < n) sink.AddEach(strings::ByteSpan(p + copiedUpTo, n - copiedUpTo));
}

// A sink that collects the output; for tests, benchmarks and fuzzers.
struct ByteCollector {
  std::string out;
  void AddEach(strings::ByteSpan bytes) { out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
  void Add(unsigned char c) { out.push_back(static_cast<char>(c)); }
};

}  // namespace sql_text
