// Well-formed UTF-8 to UTF-16: one character at a time (the reference and
// the tail of the others), and with SSSE3 and with AVX2 code, steps of
// sixteen bytes (thirty-two with AVX2 while they are ASCII). The main step
// takes sixteen bytes whatever characters of up to three bytes they hold:
// each byte is checked against its neighbours, each character's unit is made
// at its first byte, and the units are packed by a shuffle chosen by where
// characters start. Eight characters of three bytes in a row (CJK text) go in
// one step of 24 bytes. Near the end, a step reads where its characters end
// from the continuation bytes and takes the first six characters of one or
// two bytes, or the first four of one to three, by one byte shuffle chosen
// from a table. Characters of four bytes and ill-formed ones go by the plain
// loop, so that every path stops where the plain loop stops. The NEON path
// takes the SSSE3 path's steps.
#include "runtime/utf8_to_utf16.h"

#include <array>
#include <cstring>

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace runtime::conversions {
namespace {

inline void PutUnit(uint16_t* out, size_t at, uint32_t unit) {
  const uint16_t u = static_cast<uint16_t>(unit);
  std::memcpy(out + at, &u, sizeof u);
}

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Converts from `at` on while characters start before `limit` (one that
// starts before it is taken whole, up to `count`). Stops at the first byte
// that starts no well-formed character (read < limit then).
inline Converted ScalarSteps(const uint8_t* in, size_t count, size_t limit, uint16_t* out, Converted at) {
  size_t read = at.read;
  size_t written = at.written;
  while (read < limit) {
    const uint32_t b0 = in[read];
    if (b0 < 0x80) {
      PutUnit(out, written++, b0);
      ++read;
      continue;
    }
    if (b0 < 0xC2 || b0 > 0xF4) break;  // a continuation byte, an overlong lead, or past U+10FFFF
    if (b0 < 0xE0) {
      if (read + 1 >= count || !IsContinuation(in[read + 1])) break;
      PutUnit(out, written++, (b0 & 0x1F) << 6 | (in[read + 1] & 0x3F));
      read += 2;
      continue;
    }
    // The second byte's range rules out overlong forms, encoded surrogates
    // and values past U+10FFFF.
    if (read + 1 >= count) break;
    const uint32_t b1 = in[read + 1];
    const uint32_t low = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    const uint32_t high = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < low || b1 > high) break;
    if (read + 2 >= count || !IsContinuation(in[read + 2])) break;
    const uint32_t b2 = in[read + 2];
    if (b0 < 0xF0) {
      PutUnit(out, written++, (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F));
      read += 3;
      continue;
    }
    if (read + 3 >= count || !IsContinuation(in[read + 3])) break;
    const uint32_t c = ((b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (in[read + 3] & 0x3F)) - 0x10000;
    PutUnit(out, written++, 0xD800 | c >> 10);
    PutUnit(out, written++, 0xDC00 | (c & 0x3FF));
    read += 4;
  }
  return {read, written};
}

#if defined(ZQT_X86) || defined(ZQT_NEON)

// ---- The table of steps -------------------------------------------------------------

// How a step of the wide paths takes the characters at its start, chosen by
// where they end among its first twelve bytes (bit i of the index: byte
// i + 1 is no continuation byte). kTwo: `chars` characters of one or two
// bytes, each shuffled into a 16-bit lane as its last byte, then its first
// (0 for one byte). kThree: `chars` characters of one to three bytes, each
// into a 32-bit lane, last byte first. kNone: the first character is longer
// than three bytes (or ends past the twelve).
enum class Kind : uint8_t { kNone, kTwo, kThree };

struct Shuffle {
  alignas(16) std::array<uint8_t, 16> bytes;
  Kind kind;
  uint8_t chars;
};

struct Step {
  uint8_t shuffle;   // index into kShuffles
  uint8_t consumed;  // bytes the characters take
};

// The shuffles: [0] none; then kTwo for 1 to 6 characters (2^k patterns of
// lengths each), then kThree for 1 to 4 (3^k patterns each).
constexpr size_t kTwoFirst = 1;
constexpr size_t kThreeFirst = kTwoFirst + 2 + 4 + 8 + 16 + 32 + 64;
constexpr size_t kShuffleCount = kThreeFirst + 3 + 9 + 27 + 81;
static_assert(kShuffleCount <= 256);

struct Lengths {
  std::array<uint8_t, 6> of{};
  unsigned count = 0;
};

// The index of the shuffle for the characters of `lengths` (all of one or
// two bytes for kTwo, of one to three for kThree).
constexpr size_t ShuffleIndex(Kind kind, const Lengths& lengths) {
  size_t first = kind == Kind::kTwo ? kTwoFirst : kThreeFirst;
  const size_t base = kind == Kind::kTwo ? 2 : 3;
  size_t patterns = base;
  for (unsigned k = 1; k < lengths.count; ++k, patterns *= base) first += patterns;
  size_t code = 0;
  for (unsigned k = lengths.count; k-- > 0;) code = code * base + (lengths.of[k] - 1u);
  return first + code;
}

constexpr Shuffle MakeShuffle(Kind kind, const Lengths& lengths) {
  Shuffle s{};
  for (auto& lane : s.bytes) lane = 0x80;
  s.kind = kind;
  s.chars = static_cast<uint8_t>(lengths.count);
  const unsigned laneBytes = kind == Kind::kTwo ? 2 : 4;
  unsigned start = 0;
  for (unsigned k = 0; k < lengths.count; ++k) {
    const unsigned n = lengths.of[k];
    for (unsigned b = 0; b < n; ++b) s.bytes[laneBytes * k + b] = static_cast<uint8_t>(start + n - 1 - b);
    start += n;
  }
  return s;
}

constexpr std::array<Shuffle, kShuffleCount> MakeShuffles() {
  std::array<Shuffle, kShuffleCount> table{};
  for (Kind kind : {Kind::kTwo, Kind::kThree}) {
    const unsigned base = kind == Kind::kTwo ? 2 : 3;
    for (unsigned count = 1; count <= (kind == Kind::kTwo ? 6u : 4u); ++count) {
      unsigned patterns = 1;
      for (unsigned k = 0; k < count; ++k) patterns *= base;
      for (unsigned code = 0; code < patterns; ++code) {
        Lengths lengths;
        lengths.count = count;
        for (unsigned k = 0, c = code; k < count; ++k, c /= base) lengths.of[k] = static_cast<uint8_t>(1 + c % base);
        table[ShuffleIndex(kind, lengths)] = MakeShuffle(kind, lengths);
      }
    }
  }
  return table;
}

// The step for the character ends `ends`: the kind that takes more
// characters, kTwo when both take as many.
constexpr Step MakeStep(unsigned ends) {
  Lengths all;
  unsigned start = 0;
  for (unsigned i = 0; i < 12 && all.count < 6; ++i) {
    if ((ends >> i) & 1) {
      all.of[all.count++] = static_cast<uint8_t>(i + 1 - start);
      start = i + 1;
    }
  }
  Lengths two, three;
  unsigned twoBytes = 0, threeBytes = 0;
  for (unsigned k = 0; k < all.count && all.of[k] <= 2; ++k) {
    two.of[two.count++] = all.of[k];
    twoBytes += all.of[k];
  }
  for (unsigned k = 0; k < all.count && k < 4 && all.of[k] <= 3; ++k) {
    three.of[three.count++] = all.of[k];
    threeBytes += all.of[k];
  }
  if (two.count == 0 && three.count == 0) return {0, 0};
  if (two.count >= three.count)
    return {static_cast<uint8_t>(ShuffleIndex(Kind::kTwo, two)), static_cast<uint8_t>(twoBytes)};
  return {static_cast<uint8_t>(ShuffleIndex(Kind::kThree, three)), static_cast<uint8_t>(threeBytes)};
}

constexpr std::array<Step, 4096> MakeSteps() {
  std::array<Step, 4096> table{};
  for (unsigned ends = 0; ends < 4096; ++ends) table[ends] = MakeStep(ends);
  return table;
}

constexpr std::array<Shuffle, kShuffleCount> kShuffles = MakeShuffles();
constexpr std::array<Step, 4096> kSteps = MakeSteps();

// Twelve ASCII bytes: six one-byte characters. Three characters of three
// bytes then more: four three-byte ones, 12 bytes. An a-acute then ASCII:
// two-byte lanes, the acute's last byte first.
static_assert(kShuffles[kSteps[0xFFF].shuffle].kind == Kind::kTwo && kShuffles[kSteps[0xFFF].shuffle].chars == 6 &&
              kSteps[0xFFF].consumed == 6);
static_assert(kShuffles[kSteps[0x924].shuffle].kind == Kind::kThree && kShuffles[kSteps[0x924].shuffle].chars == 4 &&
              kSteps[0x924].consumed == 12);
static_assert(kShuffles[kSteps[0xFFE].shuffle].bytes[0] == 1 && kShuffles[kSteps[0xFFE].shuffle].bytes[1] == 0 &&
              kShuffles[kSteps[0xFFE].shuffle].bytes[2] == 2 && kShuffles[kSteps[0xFFE].shuffle].bytes[3] == 0x80);
static_assert(kSteps[0x000].shuffle == 0 && kSteps[0x008].shuffle == 0);

// The 16-bit lanes of a half of TakeSixteen that hold a character's first
// byte (bit j for lane j), packed to the front by one shuffle; `count` lanes.
struct Packing {
  alignas(16) std::array<uint8_t, 16> shuffle;
  uint8_t count;
};

constexpr std::array<Packing, 256> MakeStartPackings() {
  std::array<Packing, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    Packing& p = table[mask];
    for (auto& lane : p.shuffle) lane = 0x80;
    unsigned n = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if ((mask >> j) & 1) {
        p.shuffle[2 * n] = static_cast<uint8_t>(2 * j);
        p.shuffle[2 * n + 1] = static_cast<uint8_t>(2 * j + 1);
        ++n;
      }
    }
    p.count = static_cast<uint8_t>(n);
  }
  return table;
}

constexpr std::array<Packing, 256> kStartPackings = MakeStartPackings();
static_assert(kStartPackings[0xFF].count == 8 && kStartPackings[0x05].count == 2 &&
              kStartPackings[0x05].shuffle[2] == 4 && kStartPackings[0x05].shuffle[4] == 0x80);

// Where the character that holds byte `at` ends, for `at` wherever
// TakeSixteen left it: past the continuation bytes that the bytes before it
// call for, up to `count` (at least 3 bytes lie before `at`).
inline size_t StartOfCharacter(const uint8_t* in, size_t at, size_t count) {
  auto length = [](uint8_t b) -> unsigned { return b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; };
  while (at < count && IsContinuation(in[at]) &&
         (length(in[at - 1]) >= 2 || length(in[at - 2]) >= 3 || length(in[at - 3]) >= 4)) {
    ++at;
  }
  return at;
}

// The continuation bytes of the first twenty-five of a step, when its first
// eight characters take three bytes each.
constexpr uint64_t kEightOfThree = 0xDB6DB6;

#endif  // ZQT_X86 || ZQT_NEON

#if defined(ZQT_X86)

template <typename T, size_t N>
constexpr std::array<T, N> Splat(T value) {
  std::array<T, N> a{};
  for (T& x : a) x = value;
  return a;
}

struct Constants {
  alignas(16) std::array<int8_t, 16> continuationBelow = Splat<int8_t, 16>(-0x40);  // 0x80-0xBF as int8_t
  alignas(16) std::array<uint16_t, 8> low7 = Splat<uint16_t, 8>(0x007F);
  alignas(16) std::array<uint16_t, 8> lead5 = Splat<uint16_t, 8>(0x1F00);
  alignas(16) std::array<uint16_t, 8> notAscii16 = Splat<uint16_t, 8>(0xFF80);
  // The range of the lanes of two bytes, C2 80 to DF BF, moved down to the
  // lowest int16_t.
  alignas(16) std::array<uint16_t, 8> twoOffset16 = Splat<uint16_t, 8>(0xBE00);
  alignas(16) std::array<uint16_t, 8> twoSpan16 = Splat<uint16_t, 8>(0x9E00);
  alignas(16) std::array<uint32_t, 4> low7x32 = Splat<uint32_t, 4>(0x7F);
  alignas(16) std::array<uint32_t, 4> middle6 = Splat<uint32_t, 4>(0x3F00);
  alignas(16) std::array<uint32_t, 4> lead4 = Splat<uint32_t, 4>(0x0F0000);
  alignas(16) std::array<uint32_t, 4> ascii32 = Splat<uint32_t, 4>(0x80);
  // The ranges of the lanes of two and three bytes, moved down to the
  // lowest int32_t: C2 80 to DF BF, E0 A0 80 to EF BF BF, and within it the
  // encoded surrogates ED A0 80 to ED BF BF.
  alignas(16) std::array<uint32_t, 4> twoOffset = Splat<uint32_t, 4>(0x80000000u - 0xC200);
  alignas(16) std::array<uint32_t, 4> twoSpan = Splat<uint32_t, 4>(0x80000000u + 0x1E00);
  alignas(16) std::array<uint32_t, 4> threeOffset = Splat<uint32_t, 4>(0x80000000u - 0xE0A000);
  alignas(16) std::array<uint32_t, 4> threeSpan = Splat<uint32_t, 4>(0x80000000u + (0xF00000 - 0xE0A000));
  alignas(16) std::array<uint32_t, 4> surrogateOffset = Splat<uint32_t, 4>(0x80000000u - 0xEDA000);
  alignas(16) std::array<uint32_t, 4> surrogateSpan = Splat<uint32_t, 4>(0x80000000u + 0x6000);
  alignas(16) std::array<uint8_t, 16> narrow = {0,    1,    4,    5,    8,    9,    12,   13,
                                                0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  // The bytes of a character that a byte starts, by its high nibble (0 for
  // a continuation byte; 4 also for F5-FF, which the plain loop refuses).
  alignas(16) std::array<uint8_t, 16> lengthByNibble = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
  alignas(16) std::array<uint8_t, 16> lowNibble = Splat<uint8_t, 16>(0x0F);
  alignas(16) std::array<uint8_t, 16> ones = Splat<uint8_t, 16>(1);
  alignas(16) std::array<uint8_t, 16> twos = Splat<uint8_t, 16>(2);
  alignas(16) std::array<uint8_t, 16> threes = Splat<uint8_t, 16>(3);
  alignas(16) std::array<uint8_t, 16> fours = Splat<uint8_t, 16>(4);
  alignas(16) std::array<uint8_t, 16> evenMask = Splat<uint8_t, 16>(0xFE);
  alignas(16) std::array<uint8_t, 16> c0 = Splat<uint8_t, 16>(0xC0);
  alignas(16) std::array<uint8_t, 16> e0 = Splat<uint8_t, 16>(0xE0);
  alignas(16) std::array<uint8_t, 16> ed = Splat<uint8_t, 16>(0xED);
  alignas(16) std::array<int8_t, 16> belowA0 = Splat<int8_t, 16>(-0x60);  // 0xA0 as int8_t
  alignas(16) std::array<int8_t, 16> above9F = Splat<int8_t, 16>(-0x61);  // 0x9F as int8_t
  alignas(16) std::array<uint16_t, 8> low6 = Splat<uint16_t, 8>(0x3F);
  alignas(16) std::array<uint16_t, 8> lead2Bits = Splat<uint16_t, 8>(0x07C0);
};
constexpr Constants kConstants{};

// The constants, read from memory as operands of the instructions that use
// them: the compiler cannot see their values through this reference, so it
// does not build each one again in a register from an immediate.
inline const Constants& Unfolded() {
  const Constants* k = &kConstants;
  asm("" : "+r"(k));
  return *k;
}

template <typename T>
inline __m128i Load(const std::array<T, 16 / sizeof(T)>& a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a.data()));
}

// The characters of a step that is not all ASCII, from the 16 bytes `v` at
// `at` on, whose first twelve end where `ends` says (as kSteps is indexed),
// written to `out` when they are well formed; false, with nothing counted,
// when one is not or the table has no shuffle for the first.
// Inlined into each path, and compiled there with its instructions.
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline bool TakeStep(__m128i v, unsigned ends, uint16_t* out, Converted& at,
                                                             const Constants& k) {
  const Step step = kSteps[ends];
  const Shuffle& s = kShuffles[step.shuffle];
  if (s.kind == Kind::kNone) return false;
  const __m128i lanes = _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(s.bytes.data())));
  // Both readings of the lanes are made and the step's kind picks one,
  // without a branch on it: text that mixes two- and three-byte characters
  // changes kind from step to step.
  // 16-bit lanes. One byte: below 80. Two: a first byte C2-DF; the last is
  // a continuation byte, as the ends say.
  const __m128i one16 = _mm_cmpeq_epi16(_mm_and_si128(lanes, Load<uint16_t>(k.notAscii16)), _mm_setzero_si128());
  const __m128i two16 =
      _mm_cmplt_epi16(_mm_add_epi16(lanes, Load<uint16_t>(k.twoOffset16)), Load<uint16_t>(k.twoSpan16));
  const __m128i units16 = _mm_or_si128(_mm_and_si128(lanes, Load<uint16_t>(k.low7)),
                                       _mm_srli_epi16(_mm_and_si128(lanes, Load<uint16_t>(k.lead5)), 2));
  // 32-bit lanes. One byte: below 80; two: C2 80 to DF BF; three: E0 A0 80
  // to EF BF BF but for the encoded surrogates ED A0 80 to ED BF BF.
  const __m128i one = _mm_cmplt_epi32(lanes, Load<uint32_t>(k.ascii32));
  const __m128i two = _mm_cmplt_epi32(_mm_add_epi32(lanes, Load<uint32_t>(k.twoOffset)), Load<uint32_t>(k.twoSpan));
  const __m128i three =
      _mm_cmplt_epi32(_mm_add_epi32(lanes, Load<uint32_t>(k.threeOffset)), Load<uint32_t>(k.threeSpan));
  const __m128i surrogate =
      _mm_cmplt_epi32(_mm_add_epi32(lanes, Load<uint32_t>(k.surrogateOffset)), Load<uint32_t>(k.surrogateSpan));
  const __m128i wide = _mm_or_si128(_mm_and_si128(lanes, Load<uint32_t>(k.low7x32)),
                                    _mm_or_si128(_mm_srli_epi32(_mm_and_si128(lanes, Load<uint32_t>(k.middle6)), 2),
                                                 _mm_srli_epi32(_mm_and_si128(lanes, Load<uint32_t>(k.lead4)), 4)));
  const __m128i isTwo = _mm_set1_epi8(static_cast<char>(-static_cast<int>(s.kind == Kind::kTwo)));
  const __m128i valid =
      _mm_or_si128(_mm_and_si128(isTwo, _mm_or_si128(one16, two16)),
                   _mm_andnot_si128(isTwo, _mm_or_si128(_mm_or_si128(one, two), _mm_andnot_si128(surrogate, three))));
  if (_mm_movemask_epi8(valid) != 0xFFFF) return false;
  const __m128i units = _mm_or_si128(_mm_and_si128(isTwo, units16),
                                     _mm_andnot_si128(isTwo, _mm_shuffle_epi8(wide, Load<uint8_t>(k.narrow))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at.written), units);
  at.read += step.consumed;
  at.written += s.chars;
  return true;
}

// Sixteen bytes at `at` on, wherever characters start and end among them:
// the unit of every character that starts there, written to `out`, when
// every byte from two before them to two after is as well-formed text has
// it (no character of four bytes among them); false, with nothing counted,
// otherwise. Each byte is checked against the two before it (a continuation
// byte where, and only where, a first byte before it calls for one) and each
// first byte against the two after it (its continuation bytes, E0 and ED's
// ranges), so a character that the sixteen end in the middle of is whole.
// The step moves on sixteen bytes whatever they hold, so that no step waits
// for the one before it to know where it starts. `at` need not be at the
// start of a character, and is not after it; at.read is at least 2 and 18
// bytes are left.
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline bool TakeSixteen(const uint8_t* in, uint16_t* out, Converted& at,
                                                                const Constants& k) {
  const uint8_t* p = in + at.read;
  auto load = [](const uint8_t* q) ZQT_TARGET_SSSE3 { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  const __m128i c = load(p), next1 = load(p + 1), next2 = load(p + 2), prev1 = load(p - 1), prev2 = load(p - 2);
  auto length = [&k](__m128i v) ZQT_TARGET_SSSE3 {
    return _mm_shuffle_epi8(Load<uint8_t>(k.lengthByNibble),
                            _mm_and_si128(_mm_srli_epi16(v, 4), Load<uint8_t>(k.lowNibble)));
  };
  auto continuation = [&k](__m128i v) ZQT_TARGET_SSSE3 { return _mm_cmplt_epi8(v, Load<int8_t>(k.continuationBelow)); };
  const __m128i len = length(c);
  const __m128i isContinuation = continuation(c);
  const __m128i calledFor = _mm_or_si128(_mm_cmpgt_epi8(length(prev1), Load<uint8_t>(k.ones)),
                                         _mm_cmpgt_epi8(length(prev2), Load<uint8_t>(k.twos)));
  const __m128i two = _mm_cmpeq_epi8(len, Load<uint8_t>(k.twos));
  const __m128i three = _mm_cmpeq_epi8(len, Load<uint8_t>(k.threes));
  const __m128i atLeastTwo = _mm_or_si128(two, three);
  __m128i bad = _mm_xor_si128(isContinuation, calledFor);
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(len, Load<uint8_t>(k.fours)));
  bad = _mm_or_si128(bad, _mm_andnot_si128(continuation(next1), atLeastTwo));
  bad = _mm_or_si128(bad, _mm_andnot_si128(continuation(next2), three));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(c, Load<uint8_t>(k.evenMask)), Load<uint8_t>(k.c0)));
  bad = _mm_or_si128(
      bad, _mm_and_si128(_mm_cmpeq_epi8(c, Load<uint8_t>(k.e0)), _mm_cmplt_epi8(next1, Load<int8_t>(k.belowA0))));
  bad = _mm_or_si128(
      bad, _mm_and_si128(_mm_cmpeq_epi8(c, Load<uint8_t>(k.ed)), _mm_cmpgt_epi8(next1, Load<int8_t>(k.above9F))));
  if (_mm_movemask_epi8(bad) != 0) return false;
  const unsigned starts = ~static_cast<unsigned>(_mm_movemask_epi8(isContinuation)) & 0xFFFF;
  // Each half as 16-bit lanes: one byte as it is; two: 5 bits of the first
  // and 6 of the second; three: 4, 6 and 6 (a shift by 12 drops the rest of
  // the first). The lanes of continuation bytes are left out by the packing.
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](__m128i b0, __m128i b1, __m128i b2, __m128i isTwo, __m128i isThree) ZQT_TARGET_SSSE3 {
    const __m128i low6 = Load<uint16_t>(k.low6);
    const __m128i v2 =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b0, 6), Load<uint16_t>(k.lead2Bits)), _mm_and_si128(b1, low6));
    const __m128i v3 = _mm_or_si128(_mm_slli_epi16(b0, 12),
                                    _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, low6), 6), _mm_and_si128(b2, low6)));
    return _mm_or_si128(_mm_andnot_si128(_mm_or_si128(isTwo, isThree), b0),
                        _mm_or_si128(_mm_and_si128(isTwo, v2), _mm_and_si128(isThree, v3)));
  };
  const __m128i low = half(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(next1, zero), _mm_unpacklo_epi8(next2, zero),
                           _mm_unpacklo_epi8(two, two), _mm_unpacklo_epi8(three, three));
  const __m128i high = half(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(next1, zero), _mm_unpackhi_epi8(next2, zero),
                            _mm_unpackhi_epi8(two, two), _mm_unpackhi_epi8(three, three));
  const Packing& first = kStartPackings[starts & 0xFF];
  const Packing& second = kStartPackings[starts >> 8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at.written),
                   _mm_shuffle_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i*>(first.shuffle.data()))));
  at.written += first.count;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at.written),
                   _mm_shuffle_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i*>(second.shuffle.data()))));
  at.written += second.count;
  at.read += 16;
  return true;
}

// Eight characters of three bytes from `at` on (24 bytes, as the caller
// found them by their continuation bytes), when all are well formed: the
// shuffle of four such characters, on the bytes at `at` and 12 bytes on.
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline bool TakeEightOfThree(const uint8_t* in, uint16_t* out, Converted& at,
                                                                     const Constants& k) {
  const __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles[kSteps[0x924].shuffle].bytes.data()));
  const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.read)), shuffle);
  const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.read + 12)), shuffle);
  auto valid = [&k](__m128i lanes) ZQT_TARGET_SSSE3 {
    const __m128i three =
        _mm_cmplt_epi32(_mm_add_epi32(lanes, Load<uint32_t>(k.threeOffset)), Load<uint32_t>(k.threeSpan));
    const __m128i surrogate =
        _mm_cmplt_epi32(_mm_add_epi32(lanes, Load<uint32_t>(k.surrogateOffset)), Load<uint32_t>(k.surrogateSpan));
    return _mm_andnot_si128(surrogate, three);
  };
  if (_mm_movemask_epi8(_mm_and_si128(valid(a), valid(b))) != 0xFFFF) return false;
  auto compose = [&k](__m128i lanes) ZQT_TARGET_SSSE3 {
    const __m128i wide = _mm_or_si128(_mm_and_si128(lanes, Load<uint32_t>(k.low7x32)),
                                      _mm_or_si128(_mm_srli_epi32(_mm_and_si128(lanes, Load<uint32_t>(k.middle6)), 2),
                                                   _mm_srli_epi32(_mm_and_si128(lanes, Load<uint32_t>(k.lead4)), 4)));
    return _mm_shuffle_epi8(wide, Load<uint8_t>(k.narrow));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at.written), _mm_unpacklo_epi64(compose(a), compose(b)));
  at.read += 24;
  at.written += 8;
  return true;
}

// The wide paths. Each takes runs of ASCII as wide as it goes, then steps
// of sixteen ASCII bytes, of eight characters of three bytes, or of sixteen
// bytes of any characters of up to three bytes (TakeSixteen, which may end
// in the middle of a character). Sixteen bytes that none of them takes (a
// character of four bytes, or an ill-formed one) go by the plain loop from
// the start of the character, which stops at an ill-formed one. Near the end
// the steps are the table's, then the plain loop takes the last bytes. Every store ends
// within `count` units of `out`, since `written` is at most `read`.
template <typename Path>
[[gnu::always_inline]] ZQT_TARGET_SSSE3 inline Converted WriteWide(const uint8_t* in, size_t count, uint16_t* out) {
  const Constants& k = Unfolded();
  Converted at{0, 0};
  Path::CopyAscii(in, count, out, at);
  // Each step reads up to 32 bytes from its start.
  while (at.read + 32 <= count) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.read));
    if (_mm_movemask_epi8(v) == 0) {
      Path::WidenSixteen(v, out + at.written);
      at.read += 16;
      at.written += 16;
      continue;
    }
    if ((in[at.read] & 0xF0) == 0xE0 && Path::Continuations(in + at.read, k) == kEightOfThree &&
        TakeEightOfThree(in, out, at, k)) {
      continue;
    }
    if (at.read >= 3 && TakeSixteen(in, out, at, k)) continue;
    if (at.read >= 3) at.read = StartOfCharacter(in, at.read, count);
    const size_t limit = at.read + 16;
    at = ScalarSteps(in, count, limit, out, at);
    if (at.read < limit) return at;
  }
  if (at.read >= 3) at.read = StartOfCharacter(in, at.read, count);
  while (at.read + 16 <= count) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.read));
    if (_mm_movemask_epi8(v) == 0) {
      Path::WidenSixteen(v, out + at.written);
      at.read += 16;
      at.written += 16;
      continue;
    }
    const unsigned continuations =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, Load<int8_t>(k.continuationBelow))));
    if (TakeStep(v, ~(continuations >> 1) & 0xFFF, out, at, k)) continue;
    const size_t limit = at.read + 1;
    at = ScalarSteps(in, count, limit, out, at);
    if (at.read < limit) return at;
  }
  return ScalarSteps(in, count, count, out, at);
}

struct Ssse3 {
  ZQT_TARGET_SSSE3 static void WidenSixteen(__m128i v, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
  }
  ZQT_TARGET_SSSE3 static void CopyAscii(const uint8_t* in, size_t count, uint16_t* out, Converted& at) {
    while (at.read + 16 <= count) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at.read));
      if (_mm_movemask_epi8(v) != 0) return;
      WidenSixteen(v, out + at.written);
      at.read += 16;
      at.written += 16;
    }
  }
  // Bit j: byte j of the 25 at `p` is a continuation byte.
  ZQT_TARGET_SSSE3 static uint64_t Continuations(const uint8_t* p, const Constants& k) {
    const __m128i below = Load<int8_t>(k.continuationBelow);
    const uint64_t a = static_cast<uint16_t>(
        _mm_movemask_epi8(_mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), below)));
    const uint64_t b = static_cast<uint16_t>(
        _mm_movemask_epi8(_mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), below)));
    return (a | b << 16) & 0x1FFFFFF;
  }
};

struct Avx2 {
  ZQT_TARGET_AVX2 static void WidenSixteen(__m128i v, uint16_t* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu8_epi16(v));
  }
  ZQT_TARGET_AVX2 static void CopyAscii(const uint8_t* in, size_t count, uint16_t* out, Converted& at) {
    while (at.read + 32 <= count) {
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at.read));
      if (_mm256_movemask_epi8(w) != 0) return;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at.written),
                          _mm256_cvtepu8_epi16(_mm256_castsi256_si128(w)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at.written + 16),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(w, 1)));
      at.read += 32;
      at.written += 32;
    }
  }
  ZQT_TARGET_AVX2 static uint64_t Continuations(const uint8_t* p, const Constants& k) {
    const __m256i below = _mm256_broadcastsi128_si256(Load<int8_t>(k.continuationBelow));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(below, v))) & 0x1FFFFFF;
  }
};

ZQT_TARGET_SSSE3 Converted WriteSsse3(const uint8_t* in, size_t count, uint16_t* out) {
  return WriteWide<Ssse3>(in, count, out);
}
ZQT_TARGET_AVX2 Converted WriteAvx2(const uint8_t* in, size_t count, uint16_t* out) {
  const Converted done = WriteWide<Avx2>(in, count, out);
  // The upper halves of the vector registers are cleared on the way out:
  // the compiler leaves them set on this path, and SSE code of the callers
  // after it (the plug-in's 16-byte steps) would then run at a fraction of
  // its speed.
  _mm256_zeroupper();
  return done;
}

#endif  // ZQT_X86

#if defined(ZQT_NEON)

// ---- NEON: the SSSE3 path's steps ---------------------------------------------------
//
// The same steps, tables and order as WriteWide<Ssse3>; the ranges that x86
// tests by signed comparisons after an offset are tested here by unsigned
// ones after a subtraction, and the bit masks of lanes are made by weighting
// each lane with its bit and adding neighbouring lanes.

inline uint8x16_t LoadNEON(const uint8_t* p) { return vld1q_u8(p); }

// Units stored as bytes, so that `out` may lie at any address.
inline void StoreUnitsNEON(uint16_t* out, uint16x8_t units) {
  vst1q_u8(reinterpret_cast<uint8_t*>(out), vreinterpretq_u8_u16(units));
}

// The lanes of a and b (all ones or all zeros) as a mask: a's in bits 0-15,
// b's in 16-31.
inline uint32_t LaneMaskNEON(uint8x16_t a, uint8x16_t b) {
  static constexpr uint8_t kLaneBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vld1q_u8(kLaneBits);
  uint8x16_t sum = vpaddq_u8(vandq_u8(a, bits), vandq_u8(b, bits));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(sum, sum)), 0);
}

inline bool AllLanesNEON(uint8x16_t v) { return vminvq_u8(v) == 0xFF; }
inline bool AnyLaneNEON(uint8x16_t v) { return vmaxvq_u8(v) != 0; }

// Continuation bytes, 80 to BF: below -0x40 as signed bytes.
inline uint8x16_t IsContinuationNEON(uint8x16_t v) { return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(-0x40)); }

// Whether each 32-bit lane lies in [first, first + span).
inline uint32x4_t InRange32(uint32x4_t v, uint32_t first, uint32_t span) {
  return vcltq_u32(vsubq_u32(v, vdupq_n_u32(first)), vdupq_n_u32(span));
}

// The units of 32-bit lanes of one to three bytes (last byte first), as the
// low halves of the lanes.
inline uint32x4_t WideUnitsNEON(uint32x4_t lanes) {
  return vorrq_u32(vandq_u32(lanes, vdupq_n_u32(0x7F)),
                   vorrq_u32(vshrq_n_u32(vandq_u32(lanes, vdupq_n_u32(0x3F00)), 2),
                             vshrq_n_u32(vandq_u32(lanes, vdupq_n_u32(0x0F0000)), 4)));
}

// TakeStep in NEON.
inline bool TakeStepNEON(uint8x16_t v, unsigned ends, uint16_t* out, Converted& at) {
  const Step step = kSteps[ends];
  const Shuffle& s = kShuffles[step.shuffle];
  if (s.kind == Kind::kNone) return false;
  // A shuffle lane of 0x80 reads beyond the vector, which gives 0.
  const uint8x16_t bytes = vqtbl1q_u8(v, vld1q_u8(s.bytes.data()));
  const uint16x8_t lanes16 = vreinterpretq_u16_u8(bytes);
  const uint32x4_t lanes = vreinterpretq_u32_u8(bytes);
  // 16-bit lanes. One byte: below 80. Two: a first byte C2-DF.
  const uint16x8_t one16 = vcltq_u16(lanes16, vdupq_n_u16(0x80));
  const uint16x8_t two16 = vcltq_u16(vsubq_u16(lanes16, vdupq_n_u16(0xC200)), vdupq_n_u16(0x1E00));
  const uint16x8_t units16 =
      vorrq_u16(vandq_u16(lanes16, vdupq_n_u16(0x7F)), vshrq_n_u16(vandq_u16(lanes16, vdupq_n_u16(0x1F00)), 2));
  // 32-bit lanes. One byte: below 80; two: C2 80 to DF BF; three: E0 A0 80
  // to EF BF BF but for the encoded surrogates ED A0 80 to ED BF BF.
  const uint32x4_t one = vcltq_u32(lanes, vdupq_n_u32(0x80));
  const uint32x4_t two = InRange32(lanes, 0xC200, 0x1E00);
  const uint32x4_t three = InRange32(lanes, 0xE0A000, 0xF00000 - 0xE0A000);
  const uint32x4_t surrogate = InRange32(lanes, 0xEDA000, 0x6000);
  // Both readings, the step's kind picking one without a branch on it.
  const uint8x16_t isTwo = vdupq_n_u8(s.kind == Kind::kTwo ? 0xFF : 0);
  const uint8x16_t valid = vbslq_u8(isTwo, vreinterpretq_u8_u16(vorrq_u16(one16, two16)),
                                    vreinterpretq_u8_u32(vorrq_u32(vorrq_u32(one, two), vbicq_u32(three, surrogate))));
  if (!AllLanesNEON(valid)) return false;
  const uint16x8_t wide = vcombine_u16(vmovn_u32(WideUnitsNEON(lanes)), vdup_n_u16(0));
  StoreUnitsNEON(out + at.written, vbslq_u16(vreinterpretq_u16_u8(isTwo), units16, wide));
  at.read += step.consumed;
  at.written += s.chars;
  return true;
}

// TakeSixteen in NEON: the same checks of each byte against the two before
// and the two after it; at.read is at least 2 and 18 bytes are left.
inline bool TakeSixteenNEON(const uint8_t* in, uint16_t* out, Converted& at) {
  static constexpr uint8_t kLengthByNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 4};
  const uint8x16_t lengths = vld1q_u8(kLengthByNibble);
  const uint8_t* p = in + at.read;
  const uint8x16_t c = LoadNEON(p), next1 = LoadNEON(p + 1), next2 = LoadNEON(p + 2);
  const uint8x16_t prev1 = LoadNEON(p - 1), prev2 = LoadNEON(p - 2);
  auto length = [&](uint8x16_t v) { return vqtbl1q_u8(lengths, vshrq_n_u8(v, 4)); };
  const uint8x16_t len = length(c);
  const uint8x16_t isContinuation = IsContinuationNEON(c);
  const uint8x16_t calledFor = vorrq_u8(vcgtq_u8(length(prev1), vdupq_n_u8(1)), vcgtq_u8(length(prev2), vdupq_n_u8(2)));
  const uint8x16_t two = vceqq_u8(len, vdupq_n_u8(2));
  const uint8x16_t three = vceqq_u8(len, vdupq_n_u8(3));
  const int8x16_t next1Signed = vreinterpretq_s8_u8(next1);
  uint8x16_t bad = veorq_u8(isContinuation, calledFor);
  bad = vorrq_u8(bad, vceqq_u8(len, vdupq_n_u8(4)));
  bad = vorrq_u8(bad, vbicq_u8(vorrq_u8(two, three), IsContinuationNEON(next1)));
  bad = vorrq_u8(bad, vbicq_u8(three, IsContinuationNEON(next2)));
  bad = vorrq_u8(bad, vceqq_u8(vandq_u8(c, vdupq_n_u8(0xFE)), vdupq_n_u8(0xC0)));
  // E0 takes A0 to BF after it, ED 80 to 9F (as signed bytes, A0 is -0x60).
  bad = vorrq_u8(bad, vandq_u8(vceqq_u8(c, vdupq_n_u8(0xE0)), vcltq_s8(next1Signed, vdupq_n_s8(-0x60))));
  bad = vorrq_u8(bad, vandq_u8(vceqq_u8(c, vdupq_n_u8(0xED)), vcgtq_s8(next1Signed, vdupq_n_s8(-0x61))));
  if (AnyLaneNEON(bad)) return false;
  const uint32_t starts = ~LaneMaskNEON(isContinuation, isContinuation) & 0xFFFF;
  // Each half as 16-bit lanes, as in TakeSixteen.
  auto half = [](uint8x8_t b0Bytes, uint8x8_t b1Bytes, uint8x8_t b2Bytes, uint8x8_t twoBytes, uint8x8_t threeBytes) {
    const uint16x8_t b0 = vmovl_u8(b0Bytes), b1 = vmovl_u8(b1Bytes), b2 = vmovl_u8(b2Bytes);
    // The masks widened with their sign: all ones stay all ones.
    const uint16x8_t isTwo = vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(twoBytes)));
    const uint16x8_t isThree = vreinterpretq_u16_s16(vmovl_s8(vreinterpret_s8_u8(threeBytes)));
    const uint16x8_t low6 = vdupq_n_u16(0x3F);
    const uint16x8_t v2 = vorrq_u16(vandq_u16(vshlq_n_u16(b0, 6), vdupq_n_u16(0x07C0)), vandq_u16(b1, low6));
    const uint16x8_t v3 =
        vorrq_u16(vshlq_n_u16(b0, 12), vorrq_u16(vshlq_n_u16(vandq_u16(b1, low6), 6), vandq_u16(b2, low6)));
    return vorrq_u16(vbicq_u16(b0, vorrq_u16(isTwo, isThree)), vorrq_u16(vandq_u16(isTwo, v2), vandq_u16(isThree, v3)));
  };
  const uint16x8_t low =
      half(vget_low_u8(c), vget_low_u8(next1), vget_low_u8(next2), vget_low_u8(two), vget_low_u8(three));
  const uint16x8_t high =
      half(vget_high_u8(c), vget_high_u8(next1), vget_high_u8(next2), vget_high_u8(two), vget_high_u8(three));
  const Packing& first = kStartPackings[starts & 0xFF];
  const Packing& second = kStartPackings[starts >> 8];
  StoreUnitsNEON(out + at.written,
                 vreinterpretq_u16_u8(vqtbl1q_u8(vreinterpretq_u8_u16(low), vld1q_u8(first.shuffle.data()))));
  at.written += first.count;
  StoreUnitsNEON(out + at.written,
                 vreinterpretq_u16_u8(vqtbl1q_u8(vreinterpretq_u8_u16(high), vld1q_u8(second.shuffle.data()))));
  at.written += second.count;
  at.read += 16;
  return true;
}

// TakeEightOfThree in NEON.
inline bool TakeEightOfThreeNEON(const uint8_t* in, uint16_t* out, Converted& at) {
  const uint8x16_t shuffle = vld1q_u8(kShuffles[kSteps[0x924].shuffle].bytes.data());
  const uint32x4_t a = vreinterpretq_u32_u8(vqtbl1q_u8(LoadNEON(in + at.read), shuffle));
  const uint32x4_t b = vreinterpretq_u32_u8(vqtbl1q_u8(LoadNEON(in + at.read + 12), shuffle));
  auto valid = [](uint32x4_t lanes) {
    return vbicq_u32(InRange32(lanes, 0xE0A000, 0xF00000 - 0xE0A000), InRange32(lanes, 0xEDA000, 0x6000));
  };
  if (!AllLanesNEON(vreinterpretq_u8_u32(vandq_u32(valid(a), valid(b))))) return false;
  StoreUnitsNEON(out + at.written, vcombine_u16(vmovn_u32(WideUnitsNEON(a)), vmovn_u32(WideUnitsNEON(b))));
  at.read += 24;
  at.written += 8;
  return true;
}

// Sixteen ASCII bytes as sixteen units: the bytes interleaved with zeros.
inline void WidenSixteenNEON(uint8x16_t v, uint16_t* out) {
  vst2q_u8(reinterpret_cast<uint8_t*>(out), (uint8x16x2_t{{v, vdupq_n_u8(0)}}));
}

// WriteWide in NEON.
Converted WriteNEON(const uint8_t* in, size_t count, uint16_t* out) {
  Converted at{0, 0};
  while (at.read + 16 <= count) {
    const uint8x16_t v = LoadNEON(in + at.read);
    if (vmaxvq_u8(v) >= 0x80) break;
    WidenSixteenNEON(v, out + at.written);
    at.read += 16;
    at.written += 16;
  }
  // Each step reads up to 32 bytes from its start.
  while (at.read + 32 <= count) {
    const uint8x16_t v = LoadNEON(in + at.read);
    if (vmaxvq_u8(v) < 0x80) {
      WidenSixteenNEON(v, out + at.written);
      at.read += 16;
      at.written += 16;
      continue;
    }
    if ((in[at.read] & 0xF0) == 0xE0 &&
        (LaneMaskNEON(IsContinuationNEON(v), IsContinuationNEON(LoadNEON(in + at.read + 16))) & 0x1FFFFFF) ==
            kEightOfThree &&
        TakeEightOfThreeNEON(in, out, at)) {
      continue;
    }
    if (at.read >= 3 && TakeSixteenNEON(in, out, at)) continue;
    if (at.read >= 3) at.read = StartOfCharacter(in, at.read, count);
    const size_t limit = at.read + 16;
    at = ScalarSteps(in, count, limit, out, at);
    if (at.read < limit) return at;
  }
  if (at.read >= 3) at.read = StartOfCharacter(in, at.read, count);
  while (at.read + 16 <= count) {
    const uint8x16_t v = LoadNEON(in + at.read);
    if (vmaxvq_u8(v) < 0x80) {
      WidenSixteenNEON(v, out + at.written);
      at.read += 16;
      at.written += 16;
      continue;
    }
    const uint32_t continuations = LaneMaskNEON(IsContinuationNEON(v), IsContinuationNEON(v)) & 0xFFFF;
    if (TakeStepNEON(v, ~(continuations >> 1) & 0xFFF, out, at)) continue;
    const size_t limit = at.read + 1;
    at = ScalarSteps(in, count, limit, out, at);
    if (at.read < limit) return at;
  }
  return ScalarSteps(in, count, count, out, at);
}

#endif  // ZQT_NEON

}  // namespace

Converted WriteUtf8AsUtf16(const uint8_t* bytes, size_t count, uint16_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (instruction_sets::AllowsX86Wide32(isa)) return WriteAvx2(bytes, count, out);
  if (instruction_sets::AllowsX86Wide16(isa)) return WriteSsse3(bytes, count, out);
#endif
#if defined(ZQT_NEON)
  if (instruction_sets::AllowsNEON(isa)) return WriteNEON(bytes, count, out);
#endif
  return ScalarSteps(bytes, count, count, out, {0, 0});
}

}  // namespace runtime::conversions
