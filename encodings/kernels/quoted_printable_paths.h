// What the paths of the quoted-printable kernels share (for their own files
// only, quoted_printable_codec.cpp and quoted_printable_x86.cpp): the
// per-byte reading and writing of one item, which the plain path is made of
// and every wide path runs between its steps, inlined into each so that it is
// compiled for that path's instruction set; and each wide path's entry point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encodings/kernels/hex_digits.h"
#include "encodings/kernels/quoted_printable_codec.h"
#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace quoted_printable {
namespace paths {

// Inlined into every path, where it runs between wide steps.
#define ZQT_QP_PER_BYTE inline __attribute__((always_inline))

ZQT_QP_PER_BYTE bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }
ZQT_QP_PER_BYTE bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// Writes input byte i at `o` (a hard line break, or the byte with the
// line-length check before it) and returns the new end of the output; at
// most kMostPerByte bytes from `o` on are touched.
ZQT_QP_PER_BYTE uint8_t* EncodeOne(const uint8_t* p, size_t n, size_t& i, uint8_t* o, int64_t& line, int64_t limit) {
  const uint8_t c = p[i];
  if (kCharacterClass[c] == kLineEnd) {
    // CR LF and LF CR are one break; CR CR and LF LF are two.
    ++i;
    if (i < n && IsLineEnd(p[i]) && p[i] != c) ++i;
    o[0] = kCR;
    o[1] = kLF;
    line = 0;
    return o + 2;
  }
  const bool lineEndFollows = i + 1 < n && kCharacterClass[p[i + 1]] == kLineEnd;
  const Written& w = kWritten[lineEndFollows][c];
  if (line + w.length >= limit) {
    o[0] = '=';
    o[1] = kCR;
    o[2] = kLF;
    o += 3;
    line = 0;
  }
  std::memcpy(o, &w, sizeof w);
  line += w.length;
  ++i;
  return o + w.length;
}

ZQT_QP_PER_BYTE size_t EncodeIntoRoomByBytes(ByteSpan in, int64_t limit, EncoderPosition& at, MutableByteSpan room) {
  if (room.size() < kMostPerByte) return 0;
  const uint8_t* p = in.data();
  const size_t n = in.size();
  size_t i = at.next;
  int64_t line = at.line;
  uint8_t* o = room.data();
  uint8_t* const last = room.data() + room.size() - kMostPerByte;  // a byte may start at or before it
  while (i < n && o <= last) o = EncodeOne(p, n, i, o, line, limit);
  at = {i, line};
  return size_t(o - room.data());
}

// Reads the item at input byte i (an escape, a line break or a plain byte)
// into `o` and returns the new end of the output.
ZQT_QP_PER_BYTE uint8_t* DecodeOne(const uint8_t* p, size_t n, size_t& i, uint8_t* o) {
  const auto& value = hex_digits::kValueOrNone;
  constexpr uint8_t kNone = hex_digits::kNotADigit;
  const uint8_t c = p[i++];
  if (c == '=') {
    if (i == n) return o;  // the input is over
    uint8_t c2 = p[i++];
    if (IsBlank(c2)) {
      // Blanks after a '=' and whatever follows them on the line are dropped.
      while (i < n && !IsLineEnd(p[i])) ++i;
      if (i == n) return o;
      c2 = p[i++];
    }
    if (IsLineEnd(c2)) {
      // A soft line break: exactly one line break is consumed.
      if (i < n && IsLineEnd(p[i]) && p[i] != c2) ++i;
      return o;
    }
    // The second byte is consumed whatever it is (the end counts as no digit).
    if (i == n) return o;
    const uint8_t c3 = p[i++];
    if (value[c2] != kNone && value[c3] != kNone) *o++ = uint8_t(value[c2] << 4 | value[c3]);
    return o;
  }
  if (IsLineEnd(c)) {
    if (i < n && IsLineEnd(p[i]) && p[i] != c) ++i;
    *o++ = kLF;
    return o;
  }
  *o++ = c;
  return o;
}

#if defined(ZQT_X86)
// The wide paths (quoted_printable_x86.cpp). The encoder's steps are SSSE3
// on both x86 paths; the AVX2 decoder wants an input of 34 bytes or more.
size_t EncodeIntoRoomSSSE3(ByteSpan in, int64_t limit, EncoderPosition& at, MutableByteSpan room);
size_t DecodeSSSE3(ByteSpan in, uint8_t* out);
size_t DecodeAVX2(ByteSpan in, uint8_t* out);
#endif

}  // namespace paths
}  // namespace quoted_printable
