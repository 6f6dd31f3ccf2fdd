// The quoted-printable transforms behind quoted_printable_codec.h: the entry
// points, which run the path that the given instruction set allows, and the
// plain path, item by item with the per-byte code of quoted_printable_paths.h,
// which is the reference that the wide paths (quoted_printable_x86.cpp,
// quoted_printable_neon.cpp) are held to; and the short encoder, held to the
// plain path too.
#include "encodings/kernels/quoted_printable_codec.h"

#include <array>
#include <cstring>

#include "encodings/kernels/quoted_printable_paths.h"

namespace quoted_printable {

using instruction_sets::Isa;

size_t EncodeIntoRoom(strings::ByteSpan in, int64_t limit, EncoderPosition& at, strings::MutableByteSpan room,
                      [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  // The encoder's steps are SSSE3 on both x86 paths.
  if (AllowsX86Wide16(isa)) return paths::EncodeIntoRoomSSSE3(in, limit, at, room);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return paths::EncodeIntoRoomNEON(in, limit, at, room);
#endif
  return paths::EncodeIntoRoomByBytes(in, limit, at, room);
}

namespace {

// The characters the short encoder writes for a byte in the middle of a
// line that no line end follows (kWritten's first row), with kHeldOrBreak
// added for the blanks, which a line end may follow, and for the line ends.
constexpr uint8_t kHeldOrBreak = 0x80;
constexpr std::array<uint8_t, 256> kShortLength = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = kWritten[0][b].length;
    if (kCharacterClass[b] == kBlank || kCharacterClass[b] == kLineEnd) t[b] |= kHeldOrBreak;
  }
  return t;
}();

}  // namespace

size_t EncodeShortQuotedPrintable(strings::ByteSpan in, int32_t lineLen, uint8_t* out) {
  const uint8_t* const p = in.data();
  const size_t n = in.size();
  uint8_t* o = out;
  // A byte of w characters takes a soft line break before it when the line
  // has fewer than w left of the lineLen - 2 it may hold (`left`, 64 bits so
  // that nothing wraps).
  const int64_t room = int64_t{lineLen} - 2;
  int64_t left = room;
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i++];
    int64_t length = kShortLength[c];
    if (__builtin_expect(length == 1, 1)) {
      if (left <= 0) {
        std::memcpy(o, "=\r\n", 3);
        o += 3;
        left = room;
      }
      *o++ = c;
      --left;
      continue;
    }
    unsigned row = 0;
    if (length & kHeldOrBreak) {
      const bool lineEndFollows = i < n && paths::IsLineEnd(p[i]);
      if (paths::IsLineEnd(c)) {
        // CR LF and LF CR are one break; CR CR and LF LF are two.
        if (lineEndFollows && p[i] != c) ++i;
        std::memcpy(o, "\r\n", 2);
        o += 2;
        left = room;
        continue;
      }
      // A blank is escaped only before a line end.
      row = lineEndFollows;
      length = kWritten[row][c].length;
    }
    if (left < length) {
      std::memcpy(o, "=\r\n", 3);
      o += 3;
      left = room;
    }
    std::memcpy(o, &kWritten[row][c], sizeof(Written));
    o += length;
    left -= length;
  }
  if (left != room) {
    std::memcpy(o, "=\r\n", 3);
    o += 3;
  }
  return size_t(o - out);
}

size_t DecodeQuotedPrintable(strings::ByteSpan in, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  // An input too short for a 32-byte step goes the SSSE3 way, whose set-up
  // costs less.
  if (AllowsX86Wide32(isa) && in.size() >= 34) return paths::DecodeAVX2(in, out);
  if (AllowsX86Wide16(isa)) return paths::DecodeSSSE3(in, out);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return paths::DecodeNEON(in, out);
#endif
  uint8_t* o = out;
  size_t i = 0;
  while (i < in.size()) o = paths::DecodeOne(in.data(), in.size(), i, o);
  return size_t(o - out);
}

}  // namespace quoted_printable
