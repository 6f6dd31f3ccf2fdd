// Plain references for the code-page methods: the encoder that searches the
// 256 entries for every unit, the decoder that looks every byte up, the
// decoder's block growing by about 1 KB at a time, and that decoder as a host
// method. For tests, benchmarks and fuzzers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encodings/kernels/code_page_tables.h"
#include "host/host_abi.h"

namespace reference {

// Each unit replaced by the lowest index of `table` that holds it, or dropped.
std::string EncodeCodePageUnits(std::u16string_view units, const CodePageTable& table);
// Each byte replaced by its entry of `table`.
std::u16string DecodeCodePageBytes(std::string_view bytes, const CodePageTable& table);

// The largest block size asked for while decoding `byteCount` bytes into a
// block of byteCount + 1024 bytes that grows, whenever the next two bytes do
// not fit, to the bytes written + 1025: the growth walked step by step.
int64_t DecoderBlockPeak(int64_t byteCount);

// The code-page decoder with that growing block, as a host method: the block
// starts at n + 1024 bytes, every unit is appended after the room check, and
// a request of 0x7FFFFFF1 or more, or a resize that does not take, gives nil.
REALstring DecodingToWithGrowingBlock(REALstring s, const CodePageTable& table);

}  // namespace reference
