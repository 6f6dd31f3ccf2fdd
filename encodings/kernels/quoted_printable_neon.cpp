// The NEON paths of the quoted-printable kernels (aarch64): 16 input bytes a
// step, in the steps of the x86 SSSE3 path (quoted_printable_x86.cpp) and
// with the plans and tables they share (quoted_printable_paths.h). A wide
// step takes only what its bit masks settle and stops before anything else,
// which the per-byte code then reads; so the path gives the plain path's
// bytes for every input. NEON has no byte mask of a vector in one
// instruction: the masks are made by weighting each lane with its bit and
// adding neighbouring lanes (MoveMasks), four vectors' masks at once where a
// step needs several, and a step that finds nothing to stop at in its bytes
// asks for none.
#include "encodings/kernels/quoted_printable_paths.h"

#if defined(ZQT_NEON)

#include <arm_neon.h>

#include "encodings/kernels/hex_digits_wide.h"

namespace quoted_printable {
namespace paths {
namespace {

#define ZQT_QP_INLINE inline __attribute__((always_inline))

// Each lane's bit (lane j of each half: 1 << j), for the masks below.
ZQT_QP_INLINE uint8x16_t LaneBits() {
  static constexpr uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  return vld1q_u8(kBits);
}

// The masks of four vectors of all-ones or all-zero lanes, bit j for lane
// j: a's in bits 0-15, b's in 16-31, c's in 32-47, d's in 48-63. Each
// pairwise addition halves the lanes; the lanes' bits never overlap, so the
// sums are ORs.
ZQT_QP_INLINE uint64_t MoveMasks(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t bits = LaneBits();
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, bits), vandq_u8(d, bits));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

// The masks of two vectors: a's in bits 0-15, b's in 16-31.
ZQT_QP_INLINE uint32_t MoveMasks(uint8x16_t a, uint8x16_t b) {
  const uint8x16_t bits = LaneBits();
  uint8x16_t sum = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(sum, sum)), 0);
}

ZQT_QP_INLINE uint32_t MoveMask(uint8x16_t a) { return MoveMasks(a, a) & 0xFFFF; }

// Whether any lane is set.
ZQT_QP_INLINE bool AnyLane(uint8x16_t a) { return vmaxvq_u8(a) != 0; }

ZQT_QP_INLINE uint8x16_t IsLineEnd16(uint8x16_t x) {
  return vorrq_u8(vceqq_u8(x, vdupq_n_u8(kCR)), vceqq_u8(x, vdupq_n_u8(kLF)));
}

// Lanes moved up by k (0 < k < 16), zeros coming in at lane 0, as x86's
// byte shift left.
template <int k>
ZQT_QP_INLINE uint8x16_t ShiftLanesUp(uint8x16_t x) {
  return vextq_u8(vdupq_n_u8(0), x, 16 - k);
}

// ---- The encoder ---------------------------------------------------------------

// The 16 input bytes from `from` on, each one at or beyond n read as 0 (not
// a line end). Reads no byte outside the input.
ZQT_QP_INLINE uint8x16_t LoadPadded(const uint8_t* p, size_t n, size_t from) {
  if (from + 16 <= n) return vld1q_u8(p + from);
  const unsigned avail = from < n ? unsigned(n - from) : 0;
  if (n >= 16) {
    // The last 16 bytes of the input, moved down; a lane from `avail` on
    // indexes beyond the vector, which the lookup reads as 0.
    static constexpr uint8_t kLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8x16_t index = vaddq_u8(vld1q_u8(kLanes), vdupq_n_u8(uint8_t(16 - avail)));
    return vqtbl1q_u8(vld1q_u8(p + n - 16), index);
  }
  uint8_t padded[16] = {};
  for (unsigned k = 0; k < avail; ++k) padded[k] = p[from + k];
  return vld1q_u8(padded);
}

// EncodeStep of the SSSE3 path: writes input bytes from i on at `o` until a
// hard line break, a byte before which a soft line break comes, the end of
// the input, or 16 bytes, and returns the new end of the output; i and
// `line` move on. Writes up to 52 bytes at `o`, of which only those counted
// stay.
ZQT_QP_INLINE uint8_t* EncodeStep(const uint8_t* p, size_t n, size_t& i, uint8_t* o, int64_t& line, int64_t limit) {
  const uint8x16_t x = LoadPadded(p, n, i);
  const uint8x16_t next = LoadPadded(p, n, i + 1);
  const unsigned valid = n - i < 16 ? unsigned(n - i) : 16;
  const uint8x16_t tab = vceqq_u8(x, vdupq_n_u8('\t'));
  const uint8x16_t blank = vorrq_u8(tab, vceqq_u8(x, vdupq_n_u8(' ')));
  // Signed, below SPACE takes in the controls (line ends too, which stop the
  // step anyway) and every byte from 0x80.
  const uint8x16_t control = vbicq_u8(vcltq_s8(vreinterpretq_s8_u8(x), vdupq_n_s8(' ')), tab);
  const uint8x16_t escaped = vorrq_u8(vorrq_u8(control, vandq_u8(blank, IsLineEnd16(next))),
                                      vorrq_u8(vceqq_u8(x, vdupq_n_u8('=')), vceqq_u8(x, vdupq_n_u8(0x7F))));
  const uint32_t masks = MoveMasks(escaped, IsLineEnd16(x));
  const uint32_t e = masks & 0xFFFF;
  uint32_t stop = (masks >> 16) | (uint32_t{1} << valid);
  // Byte j takes a soft line break before it when the characters up to and
  // including it reach what the line has left; at most 48 are written.
  const int64_t left = limit - line;
  if (left <= 0) {
    stop |= 1;
  } else if (left <= 48) {
    uint8x16_t total = vaddq_u8(vdupq_n_u8(1), vandq_u8(escaped, vdupq_n_u8(2)));
    total = vaddq_u8(total, ShiftLanesUp<1>(total));
    total = vaddq_u8(total, ShiftLanesUp<2>(total));
    total = vaddq_u8(total, ShiftLanesUp<4>(total));
    total = vaddq_u8(total, ShiftLanesUp<8>(total));
    stop |= MoveMask(vcgtq_u8(total, vdupq_n_u8(uint8_t(left - 1))));
  }
  const unsigned s = unsigned(__builtin_ctz(stop));
  const uint32_t taken = e & ((uint32_t{1} << s) - 1);
  const size_t written = s + 2 * BitCount16(taken);
  if (taken == 0) {
    vst1q_u8(o, x);
  } else {
    const uint8x16_t digits = vld1q_u8(reinterpret_cast<const uint8_t*>(hex::kUpper));
    const uint8x16_t high = vqtbl1q_u8(digits, vshrq_n_u8(x, 4));
    const uint8x16_t low = vqtbl1q_u8(digits, vandq_u8(x, vdupq_n_u8(0x0F)));
    // Groups of four bytes: the bytes, their high digits, their low digits
    // and '=', as kExpansion reads them.
    const uint32x4_t x32 = vreinterpretq_u32_u8(x), high32 = vreinterpretq_u32_u8(high);
    const uint32x4_t low32 = vreinterpretq_u32_u8(low), equals32 = vreinterpretq_u32_u8(vdupq_n_u8('='));
    const uint64x2_t front = vreinterpretq_u64_u32(vzip1q_u32(x32, high32));
    const uint64x2_t frontDigits = vreinterpretq_u64_u32(vzip1q_u32(low32, equals32));
    const uint64x2_t back = vreinterpretq_u64_u32(vzip2q_u32(x32, high32));
    const uint64x2_t backDigits = vreinterpretq_u64_u32(vzip2q_u32(low32, equals32));
    const uint8x16_t groups[4] = {
        vreinterpretq_u8_u64(vzip1q_u64(front, frontDigits)), vreinterpretq_u8_u64(vzip2q_u64(front, frontDigits)),
        vreinterpretq_u8_u64(vzip1q_u64(back, backDigits)), vreinterpretq_u8_u64(vzip2q_u64(back, backDigits))};
    uint8_t* to = o;
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
      const unsigned m = (e >> (4 * g)) & 15;
      // An index of 0x80 is beyond the vector and writes 0, as on x86.
      vst1q_u8(to, vqtbl1q_u8(groups[g], vld1q_u8(kExpansion.shuffle[m].data())));
      to += kExpansion.length[m];
    }
  }
  i += s;
  line += int64_t(written);
  return o + written;
}

}  // namespace

size_t EncodeIntoRoomNEON(strings::ByteSpan in, int64_t limit, EncoderPosition& at, strings::MutableByteSpan room) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  size_t i = at.next;
  int64_t line = at.line;
  uint8_t* o = room.data();
  uint8_t* const end = room.data() + room.size();
  while (i < n && size_t(end - o) >= kEncodeStepRoom) {
    const size_t before = i;
    o = EncodeStep(p, n, i, o, line, limit);
    // Stopped short: a line break, or a byte with a soft line break before it.
    if (i < n && i - before < 16) o = EncodeOne(p, n, i, o, line, limit);
  }
  at = {i, line};
  const size_t direct = size_t(o - room.data());
  return direct + EncodeIntoRoomByBytes(in, limit, at, {o, size_t(end - o)});
}

namespace {

// ---- The decoder ---------------------------------------------------------------

// DecodeStep of the SSSE3 path: reads the 16 input bytes from i on into `o`,
// or those before a byte that needs the per-byte code (see PlanDecodeStep).
// `carry` holds the bytes at the start (bit 0, bit 1) that the step before
// consumed, and on return those of the next 16 bytes. Returns whether it
// stopped at a byte of the input that the per-byte code must read; i then
// points at that byte. 18 input bytes from i on must exist. Stores 16 bytes
// at `o`, of which only those counted stay; since `o` lags i, they lie within
// the input's length.
ZQT_QP_INLINE bool DecodeStep(const uint8_t* p, size_t& i, uint8_t*& o, uint32_t& carry,
                              const hex::DigitWindow& window) {
  const uint8x16_t x = vld1q_u8(p + i);
  constexpr unsigned valid = 16;
  const uint8x16_t isEquals = vceqq_u8(x, vdupq_n_u8('='));
  const uint8x16_t isLineEnd = IsLineEnd16(x);
  if (carry == 0 && !AnyLane(vorrq_u8(isEquals, isLineEnd))) {
    vst1q_u8(o, x);
    o += valid;
    i += valid;
    return false;
  }
  // The digits of the bytes after each byte; those of the bytes two after
  // are the same moved down by one, with the 18th byte's added last.
  const uint8x16_t after = vld1q_u8(p + i + 1);
  const hex::DigitsNEON first = hex::ReadDigitsNEON(after, window);
  const uint8_t last = p[i + 17];
  const uint8_t lastValue = hex::kValueOrNone[last];
  const uint64_t masks = MoveMasks(isEquals, isLineEnd, first.isDigit, IsLineEnd16(after));
  const uint32_t equals = uint32_t(masks & 0xFFFF);
  const uint32_t lineEnds = uint32_t(masks >> 16 & 0xFFFF);
  const uint32_t firstDigits = uint32_t(masks >> 32 & 0xFFFF);
  const uint32_t nextLineEnds = uint32_t(masks >> 48);
  const uint32_t same = MoveMask(vceqq_u8(x, after));
  const uint32_t secondDigits = firstDigits >> 1 | uint32_t(lastValue != hex::kNotADigit) << 15;
  const uint8x16_t secondValue = vextq_u8(first.value, vdupq_n_u8(uint8_t(lastValue & 0x0F)), 1);
  const DecodePlan plan =
      PlanDecodeStep(16, valid, equals, lineEnds, nextLineEnds, nextLineEnds >> 1 | uint32_t(IsLineEnd(last)) << 15,
                     same, same >> 1 | uint32_t(p[i + 16] == last) << 15, firstDigits & secondDigits, carry);
  const uint32_t kept = uint32_t(plan.kept);
  // The second value is at most 15, so inserting the first above it is
  // first × 16 + second.
  const uint8x16_t decoded = vsliq_n_u8(secondValue, first.value, 4);
  // Escapes as their byte, every line break as LF.
  const uint8x16_t lf = veorq_u8(x, vandq_u8(vceqq_u8(x, vdupq_n_u8(kCR)), vdupq_n_u8(kCR ^ kLF)));
  const uint8x16_t bytes = vbslq_u8(isEquals, decoded, lf);
  const uint8x16_t shuffle = vcombine_u8(vld1_u8(kPacking[kept & 0xFF].from.data()),
                                         vadd_u8(vld1_u8(kPacking[kept >> 8].from.data()), vdup_n_u8(8)));
  // An index of 0x80 (0x88 in the upper half) writes 0, as on x86.
  const uint8x16_t packed = vqtbl1q_u8(bytes, shuffle);
  vst1_u8(o, vget_low_u8(packed));
  o += kBitCount[kept & 0xFF];
  vst1_u8(o, vget_high_u8(packed));
  o += kBitCount[kept >> 8];
  carry = uint32_t(plan.carry);
  i += plan.stop;
  return plan.stop < valid;
}

// DecodeRest of the SSSE3 path: the last bytes, fewer than a step reads,
// after those that the last step consumed: runs of plain bytes 16 at a time
// while 16 remain (an LF that no CR follows is one of them: it stays as it
// is), then byte by byte, plain bytes and well-formed escapes straight and
// the rest by DecodeOne.
ZQT_QP_INLINE uint8_t* DecodeRest(const uint8_t* p, size_t n, size_t from, uint32_t carry, uint8_t* o) {
  size_t i = from + size_t(carry & 1) + size_t(carry >> 1 & 1);
  while (i < n) {
    if (n - i >= 16) {
      // The output lags the input, so the store stays within n bytes.
      const uint8x16_t x = vld1q_u8(p + i);
      const uint8x16_t isCR = vceqq_u8(x, vdupq_n_u8(kCR));
      // An LF before a CR, or in the last place, where the next byte is not
      // looked at, is left to DecodeOne.
      const uint8x16_t crOrLast = vextq_u8(isCR, vdupq_n_u8(0xFF), 1);
      const uint8x16_t special =
          vorrq_u8(vorrq_u8(isCR, vceqq_u8(x, vdupq_n_u8('='))), vandq_u8(vceqq_u8(x, vdupq_n_u8(kLF)), crOrLast));
      // Four bits a lane: the first special lane is the lowest set bit / 4.
      const uint64_t nibbles = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(special), 4)), 0);
      const unsigned plain = nibbles == 0 ? 16 : unsigned(__builtin_ctzll(nibbles)) / 4;
      vst1q_u8(o, x);
      o += plain;
      i += plain;
      if (plain == 16) continue;
    }
    o = DecodeOneQuickly(p, n, i, o);
  }
  return o;
}

}  // namespace

size_t DecodeNEON(strings::ByteSpan in, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  const hex::DigitWindow window = hex::LoadDigitWindow(hex::kValueOrNone);
  uint8_t* o = out;
  size_t i = 0;
  uint32_t carry = 0;
  // The steps move on by 16 whatever they read, so that the next one's loads
  // need not wait for this one's outcome.
  while (n - i >= 18) {
    if (DecodeStep(p, i, o, carry, window)) o = DecodeOne(p, n, i, o);
  }
  return size_t(DecodeRest(p, n, i, carry, o) - out);
}

}  // namespace paths
}  // namespace quoted_printable

#endif  // ZQT_NEON
