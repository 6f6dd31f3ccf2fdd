// Combining bytes with a repeating key; see bitwise_key.h. The text is cut
// into blocks of the pattern's length, and each block is combined with the
// pattern from its start; the position XOR adds runs of at most 256 bytes
// from a table holding 0 to 255 twice.
//
// No NEON path: on aarch64, clang vectorizes the plain path's word loops
// into NEON steps of 32 bytes (two LDP of q registers, two EOR, one STP:
// 11 instructions with the loop's own), and the same loops written with
// NEON intrinsics came to more instructions per byte, not fewer (about 23
// against 21 per 16 bytes for a combination and a position XOR of 4 KiB
// with a 3-byte key, counted under qemu). kNEON runs the plain path.
#include "bytes/kernels/bitwise_key.h"

#include <array>
#include <cstring>

#if defined(ZQT_X86)
#include <emmintrin.h>
#endif

namespace bytes {

using instruction_sets::Isa;

namespace {

#if defined(ZQT_X86)
constexpr size_t kVector = 16;
#endif
constexpr size_t kWord = 8;
// A key shorter than this is repeated into a pattern at least this long (on
// the stack); a longer key serves as the pattern itself.
constexpr size_t kPatternBytes = 512;
// A text shorter than this that is longer than its key is combined one byte
// at a time: building the pattern and reading it back as vectors right after
// its bytes were stored costs more than the bytes themselves.
constexpr size_t kShortText = 64;
constexpr size_t kPositionPeriod = 256;

// Position bytes: i mod 256 for i from 0 to 511, so that a run of up to 256
// positions starting anywhere in the first period is contiguous.
constexpr std::array<uint8_t, 2 * kPositionPeriod> kPositions = [] {
  std::array<uint8_t, 2 * kPositionPeriod> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i % kPositionPeriod);
  return table;
}();
static_assert(kPositions[0] == 0 && kPositions[255] == 255 && kPositions[256] == 0 && kPositions[511] == 255,
              "two periods of 0 to 255");

uint64_t LoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

void StoreWord(uint8_t* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

#if defined(ZQT_X86)
__m128i LoadVector(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void StoreVector(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// One operation at the three widths.
struct And {
  static uint8_t Byte(uint8_t a, uint8_t b) { return a & b; }
  static uint64_t Word(uint64_t a, uint64_t b) { return a & b; }
#if defined(ZQT_X86)
  static __m128i Vector(__m128i a, __m128i b) { return _mm_and_si128(a, b); }
#endif
};
struct Or {
  static uint8_t Byte(uint8_t a, uint8_t b) { return a | b; }
  static uint64_t Word(uint64_t a, uint64_t b) { return a | b; }
#if defined(ZQT_X86)
  static __m128i Vector(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
#endif
};
struct Xor {
  static uint8_t Byte(uint8_t a, uint8_t b) { return a ^ b; }
  static uint64_t Word(uint64_t a, uint64_t b) { return a ^ b; }
#if defined(ZQT_X86)
  static __m128i Vector(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
#endif
};

// out[i] = a[i] op p[i] for i < n.
template <typename Op, bool kWide>
void CombineRun(const uint8_t* a, const uint8_t* p, uint8_t* out, size_t n) {
  size_t i = 0;
#if defined(ZQT_X86)
  if constexpr (kWide) {
    for (; n - i >= 2 * kVector; i += 2 * kVector) {
      StoreVector(out + i, Op::Vector(LoadVector(a + i), LoadVector(p + i)));
      StoreVector(out + i + kVector, Op::Vector(LoadVector(a + i + kVector), LoadVector(p + i + kVector)));
    }
    for (; n - i >= kVector; i += kVector) StoreVector(out + i, Op::Vector(LoadVector(a + i), LoadVector(p + i)));
  }
#endif
  for (; n - i >= kWord; i += kWord) StoreWord(out + i, Op::Word(LoadWord(a + i), LoadWord(p + i)));
  for (; i < n; ++i) out[i] = Op::Byte(a[i], p[i]);
}

// out[i] = a[i] ^ p[i] ^ q[i] for i < n.
template <bool kWide>
void XorRun(const uint8_t* a, const uint8_t* p, const uint8_t* q, uint8_t* out, size_t n) {
  size_t i = 0;
#if defined(ZQT_X86)
  if constexpr (kWide) {
    for (; n - i >= kVector; i += kVector) {
      StoreVector(out + i, _mm_xor_si128(_mm_xor_si128(LoadVector(a + i), LoadVector(p + i)), LoadVector(q + i)));
    }
  }
#endif
  for (; n - i >= kWord; i += kWord) StoreWord(out + i, LoadWord(a + i) ^ LoadWord(p + i) ^ LoadWord(q + i));
  for (; i < n; ++i) out[i] = a[i] ^ p[i] ^ q[i];
}

// The key repeated: pattern[k] = key[k mod key.size()] for every k below the
// length, which is a multiple of the key's length.
class KeyPattern {
 public:
  // Takes the key itself when it covers the text or is long enough;
  // otherwise repeats it, by doubling copies, to the least multiple of its
  // length that covers min(textLength, kPatternBytes) bytes.
  KeyPattern(strings::ByteSpan key, size_t textLength) {
    const size_t lb = key.size();
    if (lb >= textLength || lb >= kPatternBytes) {
      data_ = key.data();
      length_ = lb;
      return;
    }
    const size_t least = textLength < kPatternBytes ? textLength : kPatternBytes;
    length_ = (least + lb - 1) / lb * lb;  // below least + lb, so within storage_
    std::memcpy(storage_, key.data(), lb);
    // Each copy starts at a multiple of lb, so the repetition stays in step.
    for (size_t filled = lb; filled < length_;) {
      const size_t copy = filled < length_ - filled ? filled : length_ - filled;
      std::memcpy(storage_ + filled, storage_, copy);
      filled += copy;
    }
    data_ = storage_;
  }
  KeyPattern(const KeyPattern&) = delete;
  KeyPattern& operator=(const KeyPattern&) = delete;

  const uint8_t* data() const { return data_; }
  size_t length() const { return length_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
  uint8_t storage_[2 * kPatternBytes];
};

template <typename Op, bool kWide>
void Combine(strings::ByteSpan a, strings::ByteSpan key, uint8_t* out) {
  const size_t la = a.size();
  if (la < kShortText && la > key.size()) {
    for (size_t i = 0, k = 0; i < la; ++i) {
      out[i] = Op::Byte(a[i], key[k]);
      if (++k == key.size()) k = 0;
    }
    return;
  }
  const KeyPattern pattern(key, la);
  for (size_t offset = 0; offset < la; offset += pattern.length()) {
    const size_t block = la - offset < pattern.length() ? la - offset : pattern.length();
    CombineRun<Op, kWide>(a.data() + offset, pattern.data(), out + offset, block);
  }
}

template <bool kWide>
void CombineAny(BitwiseOp op, strings::ByteSpan a, strings::ByteSpan key, uint8_t* out) {
  switch (op) {
    case BitwiseOp::kAnd: return Combine<And, kWide>(a, key, out);
    case BitwiseOp::kOr: return Combine<Or, kWide>(a, key, out);
    case BitwiseOp::kXor: return Combine<Xor, kWide>(a, key, out);
  }
}

template <bool kWide>
void XorPosition(strings::ByteSpan a, strings::ByteSpan key, uint8_t* out) {
  const size_t la = a.size();
  if (la < kShortText && la > key.size()) {
    for (size_t i = 0, k = 0; i < la; ++i) {
      out[i] = static_cast<uint8_t>(a[i] ^ i ^ key[k]);  // i < 256 here
      if (++k == key.size()) k = 0;
    }
    return;
  }
  const KeyPattern pattern(key, la);
  for (size_t offset = 0; offset < la; offset += pattern.length()) {
    const size_t blockEnd = la - offset < pattern.length() ? la : offset + pattern.length();
    for (size_t i = offset; i < blockEnd;) {
      const size_t run = blockEnd - i < kPositionPeriod ? blockEnd - i : kPositionPeriod;
      XorRun<kWide>(a.data() + i, pattern.data() + (i - offset), kPositions.data() + i % kPositionPeriod, out + i, run);
      i += run;
    }
  }
}

}  // namespace

void CombineWithKey(BitwiseOp op, strings::ByteSpan a, strings::ByteSpan key, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return CombineAny</*kWide=*/true>(op, a, key, out);
#endif
  CombineAny</*kWide=*/false>(op, a, key, out);
}

void XorWithKeyAndPosition(strings::ByteSpan a, strings::ByteSpan key, uint8_t* out, [[maybe_unused]] Isa isa) {
#if defined(ZQT_X86)
  if (AllowsX86Wide16(isa)) return XorPosition</*kWide=*/true>(a, key, out);
#endif
  XorPosition</*kWide=*/false>(a, key, out);
}

}  // namespace bytes
