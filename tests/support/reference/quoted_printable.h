// Quoted-printable written as plainly as possible: an input cursor that reads
// one byte and can put it back, an output that appends one byte (PUTC) or one
// line break at a time into a simulated block, and the encoder's class table
// rebuilt at every call. The simulated block records the block sizes that the
// methods ask for, with every request granted. For tests, benchmarks and
// fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct QuotedPrintableOutput {
  std::string bytes;
  int64_t firstBlock = 0;        // the size of the first block: input length + 1024
  std::vector<int64_t> resizes;  // the size asked for at each growth, in order
};

// The encoding of `in` with the line length `lineLen` (at least 2).
QuotedPrintableOutput EncodeQuotedPrintable(std::string_view in, int32_t lineLen);
// The decoding of `in`.
QuotedPrintableOutput DecodeQuotedPrintable(std::string_view in);

// `in` with every hard line break (CR LF, LF CR, or a CR or LF alone) as one
// LF: what decoding the encoding of `in` gives back.
std::string HardLineBreaksAsLF(std::string_view in);

}  // namespace reference
