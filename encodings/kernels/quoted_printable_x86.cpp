// The x86 paths of the quoted-printable kernels: SSSE3 takes 16 input bytes
// a step, AVX2 decodes 32 a step (and encodes as SSSE3 does). A wide step
// takes only what its bit masks settle (the encoder: bytes up to a hard line
// break or a soft one; the decoder: plain bytes, well-formed escapes, and
// line breaks whose reading nothing before them can change) and stops before
// anything else, which the per-byte code of quoted_printable_paths.h then
// reads; so every path gives the plain path's bytes for every input.
#include "encodings/kernels/quoted_printable_paths.h"

#if defined(ZQT_X86)

#include <immintrin.h>

#include <array>

#include "encodings/kernels/hex_digits_wide.h"

namespace quoted_printable {
namespace paths {
namespace {

// Inlined into the path that calls it, in that path's instruction set.
#define ZQT_QP_INLINE inline __attribute__((always_inline))

// ---- SSSE3: 16 input bytes a step ---------------------------------------------

// The 16 input bytes from `from` on, each one at or beyond n read as 0 (not
// a line end). Reads no byte outside the input.
ZQT_TARGET_SSSE3 ZQT_QP_INLINE __m128i LoadPadded(const uint8_t* p, size_t n, size_t from) {
  if (from + 16 <= n) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from));
  const int avail = from < n ? int(n - from) : 0;
  if (n >= 16) {
    // The last 16 bytes of the input, moved down and cut after `avail`.
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i from16 = _mm_add_epi8(lanes, _mm_set1_epi8(char(16 - avail)));
    const __m128i cut = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(char(avail - 1)));
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), _mm_or_si128(from16, cut));
  }
  alignas(16) uint8_t padded[16] = {};
  for (int k = 0; k < avail; ++k) padded[k] = p[from + size_t(k)];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(padded));
}

ZQT_TARGET_SSSE3 ZQT_QP_INLINE __m128i IsLineEnd16(__m128i x) {
  return _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(kCR)), _mm_cmpeq_epi8(x, _mm_set1_epi8(kLF)));
}

// Fewer input bytes than this are encoded byte by byte rather than by a step.
constexpr size_t kFewestForAStep = 6;

// Writes input bytes from i on at `o` until a hard line break, a byte before
// which a soft line break comes, the end of the input, or 16 bytes, and
// returns the new end of the output; i and `line` move on. Writes up to 52
// bytes at `o`, of which only those counted stay.
ZQT_TARGET_SSSE3 ZQT_QP_INLINE uint8_t* EncodeStep(const uint8_t* p, size_t n, size_t& i, uint8_t* o, int64_t& line,
                                                   int64_t limit) {
  const __m128i x = LoadPadded(p, n, i);
  const __m128i next = LoadPadded(p, n, i + 1);
  const unsigned valid = n - i < 16 ? unsigned(n - i) : 16;
  const __m128i tab = _mm_cmpeq_epi8(x, _mm_set1_epi8('\t'));
  const __m128i blank = _mm_or_si128(tab, _mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
  // Signed, below SPACE takes in the controls (line ends too, which stop the
  // step anyway) and every byte from 0x80.
  const __m128i control = _mm_andnot_si128(tab, _mm_cmplt_epi8(x, _mm_set1_epi8(' ')));
  const __m128i escaped =
      _mm_or_si128(_mm_or_si128(control, _mm_and_si128(blank, IsLineEnd16(next))),
                   _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('=')), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))));
  const uint32_t e = uint32_t(_mm_movemask_epi8(escaped));
  uint32_t stop = uint32_t(_mm_movemask_epi8(IsLineEnd16(x))) | (uint32_t{1} << valid);
  // Byte j takes a soft line break before it when the characters up to and
  // including it reach what the line has left; at most 48 are written.
  const int64_t left = limit - line;
  if (left <= 0) {
    stop |= 1;
  } else if (left <= 48) {
    __m128i total = _mm_add_epi8(_mm_set1_epi8(1), _mm_and_si128(escaped, _mm_set1_epi8(2)));
    total = _mm_add_epi8(total, _mm_slli_si128(total, 1));
    total = _mm_add_epi8(total, _mm_slli_si128(total, 2));
    total = _mm_add_epi8(total, _mm_slli_si128(total, 4));
    total = _mm_add_epi8(total, _mm_slli_si128(total, 8));
    stop |= uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(total, _mm_set1_epi8(char(left - 1)))));
  }
  const unsigned s = unsigned(__builtin_ctz(stop));
  const uint32_t taken = e & ((uint32_t{1} << s) - 1);
  const size_t written = s + 2 * BitCount16(taken);
  if (taken == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
  } else {
    const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex::kUpper));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(x, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(x, nibble));
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i front = _mm_unpacklo_epi32(x, high), frontDigits = _mm_unpacklo_epi32(low, equals);
    const __m128i back = _mm_unpackhi_epi32(x, high), backDigits = _mm_unpackhi_epi32(low, equals);
    const __m128i groups[4] = {_mm_unpacklo_epi64(front, frontDigits), _mm_unpackhi_epi64(front, frontDigits),
                               _mm_unpacklo_epi64(back, backDigits), _mm_unpackhi_epi64(back, backDigits)};
    uint8_t* to = o;
#pragma GCC unroll 4
    for (int g = 0; g < 4; ++g) {
      const unsigned m = (e >> (4 * g)) & 15;
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kExpansion.shuffle[m].data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(groups[g], shuffle));
      to += kExpansion.length[m];
    }
  }
  i += s;
  line += int64_t(written);
  return o + written;
}

}  // namespace

ZQT_TARGET_SSSE3 size_t EncodeIntoRoomSSSE3(strings::ByteSpan in, int64_t limit, EncoderPosition& at,
                                            strings::MutableByteSpan room) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  size_t i = at.next;
  int64_t line = at.line;
  uint8_t* o = room.data();
  uint8_t* const end = room.data() + room.size();
  // The last few bytes go byte by byte below: they cost less so than a step,
  // which would load the bytes past the end as zeros.
  while (n - i >= kFewestForAStep && size_t(end - o) >= kEncodeStepRoom) {
    const size_t before = i;
    o = EncodeStep(p, n, i, o, line, limit);
    if (i == n || i - before == 16) continue;
    // Stopped short (a hard line break, or a byte with a soft line break
    // before it): byte by byte, and on through the line breaks that follow,
    // at which a step would stop at once.
    do {
      o = EncodeOne(p, n, i, o, line, limit);
    } while (i < n && IsLineEnd(p[i]) && size_t(end - o) >= kMostPerByte);
  }
  at = {i, line};
  const size_t direct = size_t(o - room.data());
  return direct + EncodeIntoRoomByBytes(in, limit, at, {o, size_t(end - o)});
}

namespace {

// Reads the 16 input bytes from i on into `o`, or those before a byte that
// needs the per-byte code (see PlanDecodeStep). `carry` holds the bytes at
// the start (bit 0, bit 1) that the step before consumed, and on return
// those of the next 16 bytes. Returns the bytes taken: 16, or fewer when it
// stopped at a byte that the per-byte code must read. i is left as it is,
// so that a whole step moves on by a constant and the next step's loads need
// not wait for this one's outcome. 18 input bytes from i on must exist.
// Stores 16 bytes at `o`, of which only those counted stay; since `o` lags
// i, they lie within the input's length.
ZQT_TARGET_SSSE3 ZQT_QP_INLINE unsigned DecodeStep(const uint8_t* p, size_t i, uint8_t*& o, uint32_t& carry) {
  auto load = [&](size_t from) ZQT_TARGET_SSSE3 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + from)); };
  const __m128i x = load(i);
  constexpr unsigned valid = 16;
  const __m128i isEquals = _mm_cmpeq_epi8(x, _mm_set1_epi8('='));
  const __m128i isCR = _mm_cmpeq_epi8(x, _mm_set1_epi8(kCR));
  const uint32_t equals = uint32_t(_mm_movemask_epi8(isEquals));
  const uint32_t crs = uint32_t(_mm_movemask_epi8(isCR));
  const uint32_t lineEnds = uint32_t(_mm_movemask_epi8(_mm_or_si128(isCR, _mm_cmpeq_epi8(x, _mm_set1_epi8(kLF)))));
  if ((equals | lineEnds | carry) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
    o += valid;
    return valid;
  }
  // The digits of the bytes after each byte; those of the bytes two after
  // are the same moved down by one, with the 18th byte's added last.
  const __m128i after = load(i + 1);
  const hex::Digits16 first = hex::ReadDigits(after);
  const uint8_t last = p[i + 17];
  const uint8_t lastValue = hex::kValueOrNone[last];
  const uint32_t firstDigits = uint32_t(_mm_movemask_epi8(first.isDigit));
  const uint32_t twoDigits = firstDigits & (firstDigits >> 1 | uint32_t(lastValue != hex::kNotADigit) << 15);
  const __m128i secondValue = _mm_alignr_epi8(_mm_cvtsi32_si128(lastValue & 0x0F), first.value, 1);
  const __m128i decoded =
      _mm_or_si128(_mm_and_si128(_mm_slli_epi16(first.value, 4), _mm_set1_epi8(char(0xF0))), secondValue);
  unsigned stop;
  uint32_t kept;
  __m128i bytes;
  if (crs == 0 && p[i + 16] != kCR && last != kCR) {
    // Line ends that are all LF, with no CR among the bytes nor in the two
    // after them: as on the AVX2 path, every LF is a line break of its own,
    // soft after a '=' and kept as it is elsewhere, and any other '=' than
    // an escape or a soft break stops the step.
    const uint32_t nextLF = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(after, _mm_set1_epi8(kLF))));
    const uint32_t escapes = equals & twoDigits;
    const uint32_t softs = equals & nextLF;
    const uint32_t stops = equals & ~(twoDigits | nextLF);
    const uint32_t dropped = escapes << 1 | escapes << 2 | softs << 1 | softs;
    bytes = _mm_or_si128(_mm_and_si128(isEquals, decoded), _mm_andnot_si128(isEquals, x));
    if (__builtin_expect(stops == 0, 1)) {
      stop = valid;
      kept = ~(dropped | carry) & 0xFFFF;
      carry = dropped >> 16;
    } else {
      stop = unsigned(__builtin_ctz(stops));
      kept = ~(dropped | carry) & ((uint32_t{1} << stop) - 1);
      carry = 0;
    }
  } else {
    const uint32_t nextLineEnds = uint32_t(_mm_movemask_epi8(IsLineEnd16(after)));
    const uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, after)));
    const DecodePlan plan =
        PlanDecodeStep(16, valid, equals, lineEnds, nextLineEnds, nextLineEnds >> 1 | uint32_t(IsLineEnd(last)) << 15,
                       same, same >> 1 | uint32_t(p[i + 16] == last) << 15, twoDigits, carry);
    stop = plan.stop;
    kept = uint32_t(plan.kept);
    carry = uint32_t(plan.carry);
    // Escapes as their byte, every line break as LF.
    const __m128i lf = _mm_xor_si128(x, _mm_and_si128(isCR, _mm_set1_epi8(kCR ^ kLF)));
    bytes = _mm_or_si128(_mm_and_si128(isEquals, decoded), _mm_andnot_si128(isEquals, lf));
  }
  const __m128i shuffle =
      _mm_add_epi8(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPacking[kept & 0xFF])),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPacking[kept >> 8]))),
                   _mm_set_epi64x(0x0808080808080808, 0));
  const __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
  o += kBitCount[kept & 0xFF];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(packed, packed));
  o += kBitCount[kept >> 8];
  return stop;
}

// The last bytes, fewer than a step reads, after those that the last step
// consumed: runs of plain bytes 16 at a time while 16 remain (an LF that no
// CR follows is one of them: it stays as it is), then byte by byte, plain
// bytes and well-formed escapes straight and the rest by DecodeOne.
ZQT_TARGET_SSSE3 ZQT_QP_INLINE uint8_t* DecodeRest(const uint8_t* p, size_t n, size_t from, uint32_t carry,
                                                   uint8_t* o) {
  size_t i = from + size_t(carry & 1) + size_t(carry >> 1 & 1);
  while (i < n) {
    if (n - i >= 16) {
      // The output lags the input, so the store stays within n bytes.
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i isCR = _mm_cmpeq_epi8(x, _mm_set1_epi8(kCR));
      // An LF before a CR, or in the last place, where the next byte is not
      // looked at, is left to DecodeOne.
      const __m128i lastPlace = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1);
      const __m128i crOrLast = _mm_or_si128(_mm_srli_si128(isCR, 1), lastPlace);
      const __m128i special = _mm_or_si128(_mm_or_si128(isCR, _mm_cmpeq_epi8(x, _mm_set1_epi8('='))),
                                           _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(kLF)), crOrLast));
      const unsigned plain = unsigned(__builtin_ctz(unsigned(_mm_movemask_epi8(special)) | 0x10000));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), x);
      o += plain;
      i += plain;
      if (plain == 16) continue;
    }
    o = DecodeOneQuickly(p, n, i, o);
  }
  return o;
}

// Reads the input from i on into `o` by 16-byte steps, `carry` as DecodeStep
// takes it, then the rest; returns the new end of the output. Both wide
// paths end this way.
ZQT_TARGET_SSSE3 ZQT_QP_INLINE uint8_t* DecodeBySteps16(const uint8_t* p, size_t n, size_t i, uint32_t carry,
                                                        uint8_t* o) {
  while (n - i >= 18) {
    const unsigned taken = DecodeStep(p, i, o, carry);
    if (__builtin_expect(taken == 16, 1)) {
      i += 16;
    } else {
      i += taken;
      o = DecodeOne(p, n, i, o);
    }
  }
  return DecodeRest(p, n, i, carry, o);
}

}  // namespace

ZQT_TARGET_SSSE3 size_t DecodeSSSE3(strings::ByteSpan in, uint8_t* out) {
  return size_t(DecodeBySteps16(in.data(), in.size(), 0, 0, out) - out);
}

namespace {

// ---- AVX2: the decoder 32 input bytes a step -------------------------------------

ZQT_TARGET_AVX2 inline __m256i IsLineEnd32(__m256i x) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(kCR)), _mm256_cmpeq_epi8(x, _mm256_set1_epi8(kLF)));
}

inline uint64_t PackingRow(uint32_t kept) {
  uint64_t row;
  std::memcpy(&row, kPacking[kept & 0xFF].from.data(), sizeof row);
  return row;
}

// Writes the bytes of `bytes` whose bits are set in `kept`, in order, at `o`
// and returns the new end of the output. Stores 32 bytes at `o`, of which
// only those counted stay.
ZQT_TARGET_AVX2 ZQT_QP_INLINE uint8_t* StoreKept32(__m256i bytes, uint32_t kept, uint8_t* o) {
  const unsigned k0 = kept & 0xFF, k1 = kept >> 8 & 0xFF, k2 = kept >> 16 & 0xFF, k3 = kept >> 24;
  const __m256i shuffle = _mm256_add_epi8(_mm256_set_epi64x(int64_t(PackingRow(k3)), int64_t(PackingRow(k2)),
                                                            int64_t(PackingRow(k1)), int64_t(PackingRow(k0))),
                                          _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0));
  const __m256i packed = _mm256_shuffle_epi8(bytes, shuffle);
  const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
  o += kBitCount[k0];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(low, low));
  o += kBitCount[k1];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
  o += kBitCount[k2];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(high, high));
  return o + kBitCount[k3];
}

// The step's outcome: 32 when it took all its bytes, else the bytes taken,
// before one that the per-byte code must read.
constexpr unsigned kWholeStep32 = 32;

// DecodeStep for the 32 input bytes from i on, of which 34 must exist;
// returns the bytes taken (kWholeStep32 for all of them) and leaves i as it
// is, so that a step that takes them all moves on by a constant and the next
// step's loads need not wait for this one's outcome.
ZQT_TARGET_AVX2 inline unsigned DecodeStep32(const uint8_t* p, size_t i, uint8_t*& o, uint32_t& carry) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
  const __m256i isEquals = _mm256_cmpeq_epi8(x, _mm256_set1_epi8('='));
  const __m256i isCR = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(kCR));
  const __m256i isLF = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(kLF));
  const uint32_t equals = uint32_t(_mm256_movemask_epi8(isEquals));
  const uint32_t crs = uint32_t(_mm256_movemask_epi8(isCR));
  const uint32_t lineEnds = uint32_t(_mm256_movemask_epi8(_mm256_or_si256(isCR, isLF)));
  if ((equals | lineEnds | carry) == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), x);
    o += 32;
    return kWholeStep32;
  }
  const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
  const uint8_t last = p[i + 33];
  // Line ends that are all LF, with no CR among the bytes nor in the two
  // after them (text with Unix line ends, and every encoder's escapes): every
  // LF is then a line break of its own, soft after a '=' and hard elsewhere,
  // and a hard one stays as it is; no partner needs looking for.
  const bool onlyLF = crs == 0 && p[i + 32] != kCR && last != kCR;
  if (equals != 0 && onlyLF) {
    // Escapes and soft line breaks ('=' and an LF) dropped; every other '='
    // (a blank or a non-digit after it) stops the step. The bytes a step
    // carries are digits or an LF, never a '='.
    const hex::Digits32 first = hex::ReadDigits32(after);
    const uint8_t lastValue = hex::kValueOrNone[last];
    const uint32_t firstDigits = uint32_t(_mm256_movemask_epi8(first.isDigit));
    const uint32_t twoDigits = firstDigits & (firstDigits >> 1 | uint32_t(lastValue != hex::kNotADigit) << 31);
    const uint32_t nextLF = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(after, _mm256_set1_epi8(kLF))));
    const uint32_t escapes = equals & twoDigits;
    const uint32_t softs = equals & nextLF;
    const uint32_t stops = equals & ~(twoDigits | nextLF);
    // The values moved down by one byte across the two halves, the 34th
    // byte's last.
    const __m256i upper =
        _mm256_permute2x128_si256(first.value, _mm256_castsi128_si256(_mm_cvtsi32_si128(lastValue & 0x0F)), 0x21);
    const __m256i secondValue = _mm256_alignr_epi8(upper, first.value, 1);
    const __m256i decoded =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(first.value, 4), _mm256_set1_epi8(char(0xF0))), secondValue);
    const __m256i bytes = _mm256_blendv_epi8(x, decoded, isEquals);
    const uint64_t dropped = uint64_t{escapes} << 1 | uint64_t{escapes} << 2 | uint64_t{softs} << 1 | softs;
    if (__builtin_expect(stops == 0, 1)) {
      o = StoreKept32(bytes, ~(uint32_t(dropped) | carry), o);
      carry = uint32_t(dropped >> 32);
      return kWholeStep32;
    }
    // Items beyond the stop drop only bytes beyond it; a step that stops
    // short carries nothing.
    const unsigned s = unsigned(__builtin_ctz(stops));
    o = StoreKept32(bytes, ~(uint32_t(dropped) | carry) & ((uint32_t{1} << s) - 1), o);
    carry = 0;
    return s;
  }
  // What the line ends need: where the bytes after are line ends, and where
  // a byte equals the next; and every line break as LF.
  auto planLineEnds = [&](uint32_t escapes32, uint32_t twoDigits) ZQT_TARGET_AVX2 {
    const uint32_t nextLineEnds = uint32_t(_mm256_movemask_epi8(IsLineEnd32(after)));
    const uint32_t afterNextLineEnds = nextLineEnds >> 1 | uint32_t(IsLineEnd(last)) << 31;
    const uint32_t same = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, after)));
    const uint32_t nextSame = same >> 1 | uint32_t(p[i + 32] == last) << 31;
    return PlanDecodeStep(32, 32, escapes32, lineEnds, nextLineEnds, afterNextLineEnds, same, nextSame, twoDigits,
                          carry);
  };
  auto asLF = [&]()
                  ZQT_TARGET_AVX2 { return _mm256_xor_si256(x, _mm256_and_si256(isCR, _mm256_set1_epi8(kCR ^ kLF))); };
  DecodePlan plan;
  __m256i bytes;
  if (equals == 0) {
    // Line breaks alone need no digits.
    if (onlyLF) {
      plan = {32, ~uint64_t{carry} & 0xFFFFFFFF, 0};
      bytes = x;
    } else {
      plan = planLineEnds(0, 0);
      bytes = asLF();
    }
  } else {
    const hex::Digits32 first = hex::ReadDigits32(after);
    const uint8_t lastValue = hex::kValueOrNone[last];
    const uint32_t firstDigits = uint32_t(_mm256_movemask_epi8(first.isDigit));
    const uint32_t secondDigits = firstDigits >> 1 | uint32_t(lastValue != hex::kNotADigit) << 31;
    const __m256i upper =
        _mm256_permute2x128_si256(first.value, _mm256_castsi128_si256(_mm_cvtsi32_si128(lastValue & 0x0F)), 0x21);
    const __m256i secondValue = _mm256_alignr_epi8(upper, first.value, 1);
    const __m256i decoded =
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(first.value, 4), _mm256_set1_epi8(char(0xF0))), secondValue);
    plan = planLineEnds(equals, firstDigits & secondDigits);
    bytes = _mm256_blendv_epi8(asLF(), decoded, isEquals);
  }
  const uint32_t kept = uint32_t(plan.kept);
  carry = uint32_t(plan.carry);
  // Nothing dropped (only line breaks can leave everything, since an escape
  // always drops its digits): the bytes go as they are.
  if (equals == 0 && kept == uint32_t((uint64_t{1} << plan.stop) - 1)) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
    o += plan.stop;
  } else {
    o = StoreKept32(bytes, kept, o);
  }
  return plan.stop;
}

}  // namespace

ZQT_TARGET_AVX2 size_t DecodeAVX2(strings::ByteSpan in, uint8_t* out) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  uint8_t* o = out;
  size_t i = 0;
  uint32_t carry = 0;
  while (n - i >= 34) {
    const unsigned taken = DecodeStep32(p, i, o, carry);
    if (__builtin_expect(taken == kWholeStep32, 1)) {
      i += kWholeStep32;
    } else {
      i += taken;
      o = DecodeOne(p, n, i, o);
    }
  }
  // The last steps take 16 bytes, as on the SSSE3 path, with the same carry.
  return size_t(DecodeBySteps16(p, n, i, carry, o) - out);
}

}  // namespace paths
}  // namespace quoted_printable

#endif  // ZQT_X86
