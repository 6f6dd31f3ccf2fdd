// ASCII byte classes, 8 bytes at a time in a word on the plain path and 16
// in a vector on the x86 and NEON paths; see ascii_bytes.h. Every wide load
// goes through memcpy or an unaligned vector load and stays inside the text;
// on the plain path the last bytes that do not fill a word are judged one by
// one, on the vector paths by a last vector that overlaps the one before.
#include "bytes/kernels/ascii_bytes.h"

#include <cstring>

#if defined(ZQT_X86)
#include <emmintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

namespace bytes {

using instruction_sets::Isa;

namespace {

constexpr uint64_t kLowBits = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kSevenBits = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kLastPrintable = 127;
// Words (or vectors) judged together before the loop looks at the result.
constexpr size_t kWordsPerRound = 4;

uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

void StoreWord(uint8_t* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

template <AsciiCondition kCondition>
bool Meets(uint8_t c) {
  switch (kCondition) {
    case AsciiCondition::kSevenBit: return c < 0x80;
    case AsciiCondition::kPrintable: return c >= kFirstPrintable && c <= kLastPrintable;
    case AsciiCondition::kNoControl: return c >= kFirstPrintable;
  }
  return false;
}

bool IsPrintable(uint8_t c) { return c >= kFirstPrintable && c <= kLastPrintable; }

// Non-zero when some byte of `w` fails the condition. Bytes below 32 are
// found by the borrow test (w - 0x20 per lane) & ~w: it may mark extra lanes
// above a true one, never a word without one.
template <AsciiCondition kCondition>
uint64_t FailingBits(uint64_t w) {
  const uint64_t belowPrintable = (w - kLowBits * kFirstPrintable) & ~w & kHighBits;
  switch (kCondition) {
    case AsciiCondition::kSevenBit: return w & kHighBits;
    case AsciiCondition::kPrintable: return (w & kHighBits) | belowPrintable;
    case AsciiCondition::kNoControl: return belowPrintable;
  }
  return 0;
}

template <AsciiCondition kCondition>
bool TailMeets(const uint8_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!Meets<kCondition>(s[i])) return false;
  }
  return true;
}

template <AsciiCondition kCondition>
bool AllMeetWords(const uint8_t* s, size_t len) {
  size_t i = 0;
  for (; len - i >= kWordsPerRound * 8; i += kWordsPerRound * 8) {
    uint64_t failing = 0;
    for (size_t w = 0; w < kWordsPerRound; ++w) failing |= FailingBits<kCondition>(LoadWord(s + i + 8 * w));
    if (failing != 0) return false;
  }
  for (; len - i >= 8; i += 8) {
    if (FailingBits<kCondition>(LoadWord(s + i)) != 0) return false;
  }
  return TailMeets<kCondition>(s + i, len - i);
}

// The replacement rule for one word: a lane is kept when its byte is below
// 128 and its low seven bits plus 0x60 reach 0x80, that is 32 and above; no
// carry crosses a lane since 0x7F + 0x60 < 0x100.
uint64_t ReplaceInWord(uint64_t w, uint64_t replacement) {
  const uint64_t keptHighBits = ((w & kSevenBits) + kLowBits * (0x80 - kFirstPrintable)) & ~w & kHighBits;
  const uint64_t kept = (keptHighBits >> 7) * 0xFF;
  return (w & kept) | (replacement & ~kept);
}

void ReplaceTail(const uint8_t* s, size_t n, uint8_t replacement, uint8_t* out) {
  for (size_t i = 0; i < n; ++i) out[i] = IsPrintable(s[i]) ? s[i] : replacement;
}

void ReplaceWords(const uint8_t* s, size_t len, uint8_t replacement, uint8_t* out) {
  const uint64_t pattern = kLowBits * replacement;
  size_t i = 0;
  for (; len - i >= 8; i += 8) StoreWord(out + i, ReplaceInWord(LoadWord(s + i), pattern));
  ReplaceTail(s + i, len - i, replacement, out + i);
}

#if defined(ZQT_X86)

constexpr size_t kVector = 16;

__m128i LoadVector(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Lanes of all ones where the byte fails the condition (only the high bit of
// each lane is looked at).
template <AsciiCondition kCondition>
__m128i FailingLanes(__m128i v) {
  switch (kCondition) {
    case AsciiCondition::kSevenBit: return v;
    // As signed bytes, 128 to 255 are negative: below 32 means outside 32..127.
    case AsciiCondition::kPrintable: return _mm_cmpgt_epi8(_mm_set1_epi8(kFirstPrintable), v);
    case AsciiCondition::kNoControl: {
      const __m128i highestControl = _mm_set1_epi8(kFirstPrintable - 1);
      return _mm_cmpeq_epi8(_mm_min_epu8(v, highestControl), v);
    }
  }
  return _mm_setzero_si128();
}

// A text of 16 bytes or more ends with one vector over its last 16 bytes,
// which overlaps the one before unless the length is a multiple of 16.
template <AsciiCondition kCondition>
bool AllMeetSse2(const uint8_t* s, size_t len) {
  if (len < kVector) return AllMeetWords<kCondition>(s, len);
  size_t i = 0;
  for (; len - i >= kWordsPerRound * kVector; i += kWordsPerRound * kVector) {
    const __m128i failing = _mm_or_si128(_mm_or_si128(FailingLanes<kCondition>(LoadVector(s + i)),
                                                      FailingLanes<kCondition>(LoadVector(s + i + kVector))),
                                         _mm_or_si128(FailingLanes<kCondition>(LoadVector(s + i + 2 * kVector)),
                                                      FailingLanes<kCondition>(LoadVector(s + i + 3 * kVector))));
    if (_mm_movemask_epi8(failing) != 0) return false;
  }
  for (; len - i > kVector; i += kVector) {
    if (_mm_movemask_epi8(FailingLanes<kCondition>(LoadVector(s + i))) != 0) return false;
  }
  return _mm_movemask_epi8(FailingLanes<kCondition>(LoadVector(s + len - kVector))) == 0;
}

// As AllMeetSse2, the last 16 bytes are written by one vector, which writes
// the bytes it shares with the one before again, alike.
void ReplaceSse2(const uint8_t* s, size_t len, uint8_t replacement, uint8_t* out) {
  if (len < kVector) return ReplaceWords(s, len, replacement, out);
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(replacement));
  const __m128i highestControl = _mm_set1_epi8(kFirstPrintable - 1);
  auto replace = [&](size_t i) {
    const __m128i v = LoadVector(s + i);
    // Signed: 32..127 are above 31, and 128..255 are negative.
    const __m128i kept = _mm_cmpgt_epi8(v, highestControl);
    const __m128i result = _mm_or_si128(_mm_and_si128(kept, v), _mm_andnot_si128(kept, pattern));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
  };
  const size_t last = len - kVector;
  for (size_t i = 0; i < last; i += kVector) replace(i);
  replace(last);
}

#endif  // ZQT_X86

#if defined(ZQT_NEON)

constexpr size_t kVectorNEON = 16;

// Lanes whose high bit is set where the byte fails the condition.
template <AsciiCondition kCondition>
uint8x16_t FailingLanesNEON(uint8x16_t v) {
  switch (kCondition) {
    case AsciiCondition::kSevenBit: return v;
    // As signed bytes, 128 to 255 are negative: below 32 means outside 32..127.
    case AsciiCondition::kPrintable: return vcltq_s8(vreinterpretq_s8_u8(v), vdupq_n_s8(kFirstPrintable));
    case AsciiCondition::kNoControl: return vcltq_u8(v, vdupq_n_u8(kFirstPrintable));
  }
  return vdupq_n_u8(0);
}

// Whether some lane of `failing` has its high bit set: its largest byte has.
bool AnyFails(uint8x16_t failing) { return vmaxvq_u8(failing) >= 0x80; }

// AllMeetSse2 in NEON, with the same rounds and the same last vector.
template <AsciiCondition kCondition>
bool AllMeetNEON(const uint8_t* s, size_t len) {
  if (len < kVectorNEON) return AllMeetWords<kCondition>(s, len);
  size_t i = 0;
  for (; len - i >= kWordsPerRound * kVectorNEON; i += kWordsPerRound * kVectorNEON) {
    const uint8x16_t failing = vorrq_u8(vorrq_u8(FailingLanesNEON<kCondition>(vld1q_u8(s + i)),
                                                 FailingLanesNEON<kCondition>(vld1q_u8(s + i + kVectorNEON))),
                                        vorrq_u8(FailingLanesNEON<kCondition>(vld1q_u8(s + i + 2 * kVectorNEON)),
                                                 FailingLanesNEON<kCondition>(vld1q_u8(s + i + 3 * kVectorNEON))));
    if (AnyFails(failing)) return false;
  }
  for (; len - i > kVectorNEON; i += kVectorNEON) {
    if (AnyFails(FailingLanesNEON<kCondition>(vld1q_u8(s + i)))) return false;
  }
  return !AnyFails(FailingLanesNEON<kCondition>(vld1q_u8(s + len - kVectorNEON)));
}

// ReplaceSse2 in NEON: the same rule and the same overlapping last vector.
void ReplaceNEON(const uint8_t* s, size_t len, uint8_t replacement, uint8_t* out) {
  if (len < kVectorNEON) return ReplaceWords(s, len, replacement, out);
  const uint8x16_t pattern = vdupq_n_u8(replacement);
  const int8x16_t highestControl = vdupq_n_s8(kFirstPrintable - 1);
  auto replace = [&](size_t i) {
    const uint8x16_t v = vld1q_u8(s + i);
    // Signed: 32..127 are above 31, and 128..255 are negative.
    const uint8x16_t kept = vcgtq_s8(vreinterpretq_s8_u8(v), highestControl);
    vst1q_u8(out + i, vbslq_u8(kept, v, pattern));
  };
  const size_t last = len - kVectorNEON;
  for (size_t i = 0; i < last; i += kVectorNEON) replace(i);
  replace(last);
}

#endif  // ZQT_NEON

template <AsciiCondition kCondition>
bool AllMeet(const uint8_t* s, size_t len, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return AllMeetSse2<kCondition>(s, len);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return AllMeetNEON<kCondition>(s, len);
#endif
  return AllMeetWords<kCondition>(s, len);
}

}  // namespace

bool AllBytesMeet(strings::ByteSpan text, AsciiCondition condition, Isa isa) {
  switch (condition) {
    case AsciiCondition::kSevenBit: return AllMeet<AsciiCondition::kSevenBit>(text.data(), text.size(), isa);
    case AsciiCondition::kPrintable: return AllMeet<AsciiCondition::kPrintable>(text.data(), text.size(), isa);
    case AsciiCondition::kNoControl: return AllMeet<AsciiCondition::kNoControl>(text.data(), text.size(), isa);
  }
  return false;
}

void ReplaceNonPrintableBytes(strings::ByteSpan text, uint8_t replacement, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return ReplaceSse2(text.data(), text.size(), replacement, out);
#endif
#if defined(ZQT_NEON)
  if (AllowsNEON(isa)) return ReplaceNEON(text.data(), text.size(), replacement, out);
#endif
  ReplaceWords(text.data(), text.size(), replacement, out);
}

}  // namespace bytes
