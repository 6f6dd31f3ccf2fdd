// The quoted-printable transforms behind quoted_printable_codec.h: the entry
// points, which run the path that the given instruction set allows, and the
// plain path, item by item with the per-byte code of quoted_printable_paths.h,
// which is the reference that the wide paths (quoted_printable_x86.cpp,
// quoted_printable_neon.cpp) are held to.
#include "encodings/kernels/quoted_printable_codec.h"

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
