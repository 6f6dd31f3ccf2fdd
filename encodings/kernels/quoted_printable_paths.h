// What the paths of the quoted-printable kernels share (for their own files
// only, quoted_printable_codec.cpp, quoted_printable_x86.cpp and
// quoted_printable_neon.cpp): the per-byte reading and writing of one item,
// which the plain path is made of and every wide path runs between its steps,
// inlined into each so that it is compiled for that path's instruction set;
// the tables and the planning of the wide steps, the same at every width; and
// each wide path's entry point.
#pragma once

#include <array>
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

ZQT_QP_PER_BYTE size_t EncodeIntoRoomByBytes(strings::ByteSpan in, int64_t limit, EncoderPosition& at,
                                             strings::MutableByteSpan room) {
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
  const auto& value = hex::kValueOrNone;
  constexpr uint8_t kNone = hex::kNotADigit;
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

// DecodeOne with its two common items, a well-formed escape and a plain byte
// other than a line end, read at once: the byte-by-byte ends of the wide
// decoders.
ZQT_QP_PER_BYTE uint8_t* DecodeOneQuickly(const uint8_t* p, size_t n, size_t& i, uint8_t* o) {
  const auto& value = hex::kValueOrNone;
  const uint8_t c = p[i];
  if (c == '=') {
    if (i + 2 < n && (value[p[i + 1]] | value[p[i + 2]]) < 16) {
      *o++ = uint8_t(value[p[i + 1]] << 4 | value[p[i + 2]]);
      i += 3;
      return o;
    }
  } else if (!IsLineEnd(c)) {
    *o++ = c;
    ++i;
    return o;
  }
  return DecodeOne(p, n, i, o);
}

// ---- What the wide paths share ---------------------------------------------------

// The number of bits set in each byte value.
inline constexpr std::array<uint8_t, 256> kBitCount = [] {
  std::array<uint8_t, 256> t{};
  for (int m = 0; m < 256; ++m) t[m] = uint8_t((m & 1) + t[m >> 1]);
  return t;
}();
static_assert(kBitCount[0] == 0 && kBitCount[0x81] == 2 && kBitCount[0xFF] == 8);

inline unsigned BitCount16(uint32_t m) { return kBitCount[m & 0xFF] + kBitCount[(m >> 8) & 0xFF]; }

// The encoder writes 4 input bytes at once from a register holding the bytes
// (0-3), their high digits (4-7), their low digits (8-11) and '=' (12-15):
// for each set of escaped bytes among the four (bit k for byte k), the
// shuffle that writes them in order, and how many bytes that is.
struct Expansion {
  alignas(16) std::array<std::array<uint8_t, 16>, 16> shuffle;
  std::array<uint8_t, 16> length;
};
inline constexpr Expansion kExpansion = [] {
  Expansion e{};
  for (int m = 0; m < 16; ++m) {
    size_t o = 0;
    for (int k = 0; k < 4; ++k) {
      if (m >> k & 1) {
        e.shuffle[m][o++] = 12;
        e.shuffle[m][o++] = uint8_t(4 + k);
        e.shuffle[m][o++] = uint8_t(8 + k);
      } else {
        e.shuffle[m][o++] = uint8_t(k);
      }
    }
    e.length[m] = uint8_t(o);
    for (; o < 16; ++o) e.shuffle[m][o] = 0x80;
  }
  return e;
}();
static_assert(kExpansion.length[0] == 4 && kExpansion.length[5] == 8 && kExpansion.length[15] == 12);
static_assert(kExpansion.shuffle[2][0] == 0 && kExpansion.shuffle[2][1] == 12 && kExpansion.shuffle[2][2] == 5 &&
              kExpansion.shuffle[2][3] == 9 && kExpansion.shuffle[2][4] == 2);

// The decoder keeps some of 8 bytes: for each set of kept bytes (bit k for
// byte k), the shuffle that moves them to the front in order.
struct alignas(8) Packing {
  std::array<uint8_t, 8> from;
};
inline constexpr std::array<Packing, 256> kPacking = [] {
  std::array<Packing, 256> t{};
  for (int m = 0; m < 256; ++m) {
    size_t o = 0;
    for (int k = 0; k < 8; ++k) {
      if (m >> k & 1) t[m].from[o++] = uint8_t(k);
    }
    for (; o < 8; ++o) t[m].from[o] = 0x80;
  }
  return t;
}();
static_assert(kPacking[0].from[0] == 0x80 && kPacking[0xFF].from[7] == 7 && kPacking[0x12].from[0] == 1 &&
              kPacking[0x12].from[1] == 4 && kPacking[0x12].from[2] == 0x80);

// The room an encoder step needs: 4 stores of 16 bytes, the last at most 36
// bytes in, and a per-byte write after up to 48 bytes.
inline constexpr size_t kEncodeStepRoom = 64;

// What a decoder step of `width` bytes does with them, from bit masks over
// its bytes (bit j for byte j): '=', CR or LF; CR or LF one and two bytes
// further on; the same byte one further on, and the byte after that the same
// as the one before it; two digits after; and `carry`, the bytes at its
// start that the step before consumed. A step takes, up to the first byte
// that needs the per-byte code: plain bytes, '=' and two digits, soft line
// breaks ('=' and a line end, with its partner when the other line end
// follows), and hard line breaks (CR or LF alone, CR LF, LF CR) where the
// byte before is neither '=' nor a different line end, so that it cannot
// have taken the break's first byte. Everything before the stop is whole items,
// since a digit is neither a '=' nor a line end, and the input's end reads as
// neither.
struct DecodePlan {
  unsigned stop;   // the bytes taken
  uint64_t kept;   // those of them written
  uint64_t carry;  // the bytes after the step that it consumed
};
ZQT_QP_PER_BYTE DecodePlan PlanDecodeStep(unsigned width, unsigned valid, uint64_t equals, uint64_t lineEnds,
                                          uint64_t nextLineEnds, uint64_t afterNextLineEnds, uint64_t same,
                                          uint64_t nextSame, uint64_t twoDigits, uint64_t carry) {
  const uint64_t escapes = equals & twoDigits;
  // '=' and a line end, and '=' and a line end and its partner.
  const uint64_t partnered = afterNextLineEnds & ~nextSame;
  const uint64_t soft = equals & nextLineEnds & ~partnered;
  const uint64_t softPair = equals & nextLineEnds & partnered;
  // Line ends that start a break: CR or LF alone, or the first of a pair.
  const uint64_t breaks = lineEnds & ~(((lineEnds & ~same) | equals) << 1) & ~carry;
  const uint64_t pair = breaks & nextLineEnds & ~same;
  const uint64_t softs = soft | softPair;
  const uint64_t taken = breaks | pair << 1 | softs << 1 | softPair << 2;
  const uint64_t stops = (((equals & ~(escapes | softs)) | (lineEnds & ~taken)) & ~carry) | uint64_t{1} << valid;
  const unsigned s = unsigned(__builtin_ctzll(stops));
  const uint64_t before = (uint64_t{1} << s) - 1;
  // Items beyond the stop drop only bytes beyond it; they are not carried,
  // since a step that stops short carries nothing.
  const uint64_t dropped = escapes << 1 | escapes << 2 | softs | softs << 1 | softPair << 2 | pair << 1;
  return {s, ~(dropped | carry) & before, s == width ? dropped >> width : 0};
}

#if defined(ZQT_X86)
// The wide paths (quoted_printable_x86.cpp). The encoder's steps are SSSE3
// on both x86 paths; the AVX2 decoder wants an input of 34 bytes or more.
size_t EncodeIntoRoomSSSE3(strings::ByteSpan in, int64_t limit, EncoderPosition& at, strings::MutableByteSpan room);
size_t DecodeSSSE3(strings::ByteSpan in, uint8_t* out);
size_t DecodeAVX2(strings::ByteSpan in, uint8_t* out);
#endif
#if defined(ZQT_NEON)
// The NEON paths (quoted_printable_neon.cpp), 16 input bytes a step.
size_t EncodeIntoRoomNEON(strings::ByteSpan in, int64_t limit, EncoderPosition& at, strings::MutableByteSpan room);
size_t DecodeNEON(strings::ByteSpan in, uint8_t* out);
#endif

}  // namespace paths
}  // namespace quoted_printable
