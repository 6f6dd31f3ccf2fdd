// The runtime's text conversions and encoding names: the table of the seven
// encoding codes and the ICU converter behind each; TranscodeInto with its
// ASCII run, ICU's direct Unicode functions and the cache of open converters;
// and the reference that decodes and encodes through fresh converters.
#include "runtime/conversions.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include "platform/instruction_sets.h"

#if defined(ZQT_X86)
#include <immintrin.h>
#endif
#if defined(ZQT_NEON)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "host/host_abi.h"
#include "runtime/utf16_to_utf8.h"
#include "runtime/utf8_to_utf16.h"

namespace runtime {
namespace {

using conversions::Malformed;
using conversions::Written;
using Outcome = conversions::Written::Outcome;
using instruction_sets::BestIsa;
using instruction_sets::Isa;

// UTF-16 and UTF-32 travel in host byte order. The explicit-endian converters
// neither write nor strip a byte-order mark, so U+FEFF stays a character.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr const char* kUtf16Converter = kLittleEndian ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kUtf32Converter = kLittleEndian ? "UTF-32LE" : "UTF-32BE";

struct EncodingInfo {
  uint32_t code;
  std::string_view name;  // the name that tools and tests use
  const char* converter;  // the ICU converter; null for raw bytes
  bool singleByte;        // unmappable characters and malformed input become '?'
  uint8_t unitBytes;      // bytes of one code unit
};

// Every code writes the characters U+0000 to U+007F as one unit of the same
// value, which is what lets TranscodeInto copy a leading ASCII run between any
// two of them.
constexpr std::array<EncodingInfo, 7> kEncodings = {{
    {EncodingMacRoman, "MacRoman", "macintosh", true, 1},
    {EncodingUTF16, "UTF16", kUtf16Converter, false, 2},
    {EncodingWindowsLatin1, "WindowsLatin1", "windows-1252", true, 1},
    {EncodingASCII, "ASCII", "US-ASCII", true, 1},  // bytes 0x80 and above are malformed
    {EncodingUTF8, "UTF8", "UTF-8", false, 1},
    {EncodingUTF32, "UTF32", kUtf32Converter, false, 4},
    {EncodingNone, "None", nullptr, true, 1},  // raw bytes, read as Mac Roman
}};

// The table entry of a code, or -1. A switch rather than a search, since every
// conversion asks it twice.
constexpr int IndexOrMinusOne(uint32_t code) {
  switch (code) {
    case EncodingMacRoman: return 0;
    case EncodingUTF16: return 1;
    case EncodingWindowsLatin1: return 2;
    case EncodingASCII: return 3;
    case EncodingUTF8: return 4;
    case EncodingUTF32: return 5;
    case EncodingNone: return 6;
    default: return -1;
  }
}
constexpr bool IndicesMatchTheTable() {
  for (size_t i = 0; i < kEncodings.size(); ++i) {
    if (IndexOrMinusOne(kEncodings[i].code) != static_cast<int>(i)) return false;
  }
  return true;
}
static_assert(IndicesMatchTheTable());

constexpr std::optional<size_t> IndexOf(uint32_t code) {
  const int index = IndexOrMinusOne(code);
  if (index < 0) return std::nullopt;
  return static_cast<size_t>(index);
}
static_assert(IndexOf(EncodingNone) == kEncodings.size() - 1);
static_assert(!IndexOf(0x12345678));

constexpr size_t kNone = kEncodings.size() - 1;
constexpr size_t kMacRoman = *IndexOf(EncodingMacRoman);
constexpr size_t kUtf8 = *IndexOf(EncodingUTF8);
constexpr size_t kUtf16 = *IndexOf(EncodingUTF16);
constexpr size_t kUtf32 = *IndexOf(EncodingUTF32);

constexpr char16_t kReplacementCharacter = 0xFFFD;
constexpr char kQuestionMark = '?';

// ICU measures buffers in int32_t: no conversion writes more than this.
constexpr size_t kMaxOutputBytes = std::numeric_limits<int32_t>::max();

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for the table entry `index`, its substitute set to '?' for a
// single-byte encoding (ICU's own is the control character 0x1A); null when
// ICU cannot open it.
ConverterPtr OpenConverter(size_t index) {
  const EncodingInfo& info = kEncodings[index];
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(info.converter, &error));
  if (U_FAILURE(error)) return nullptr;
  if (info.singleByte) {
    ucnv_setSubstChars(c.get(), &kQuestionMark, 1, &error);
    if (U_FAILURE(error)) return nullptr;
  }
  return c;
}

// The decoding callback: in kReplace mode each malformed sequence becomes one
// U+FFFD (also for single-byte sources, where ICU would write U+001A); in
// kFail mode the error stands and stops the conversion.
void ToUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  if (*static_cast<const Malformed*>(context) == Malformed::kFail) return;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, reinterpret_cast<const UChar*>(&kReplacementCharacter), 1, 0, error);
}

// The encoding callback: a character that the target cannot hold stops an
// exact conversion and becomes the substitute ('?') otherwise. The decoded
// units are well formed, so nothing else reaches it.
bool SetFromUnicodeCallback(UConverter* c, Malformed mode) {
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setFromUCallBack(c, mode == Malformed::kFail ? UCNV_FROM_U_CALLBACK_STOP : UCNV_FROM_U_CALLBACK_SUBSTITUTE,
                        nullptr, nullptr, nullptr, &error);
  return U_SUCCESS(error);
}

// What converting from one code to another comes down to: table indices with
// EncodingNone resolved to Mac Roman where it is read or (exactly) written,
// and whether the bytes are copied unread.
struct Route {
  size_t source;
  size_t target;
  bool copy;
};

constexpr std::optional<Route> RouteOf(uint32_t from, uint32_t to, Malformed mode) {
  std::optional<size_t> source = IndexOf(from);
  std::optional<size_t> target = IndexOf(to);
  if (!source || !target) return std::nullopt;
  const bool exact = mode == Malformed::kFail;
  // Raw bytes are read as Mac Roman; an exact conversion also writes them so.
  if (*source == kNone) source = kMacRoman;
  if (exact && *target == kNone) target = kMacRoman;
  const bool copy = !exact && (*target == kNone || *target == *source);
  return Route{*source, *target, copy};
}

// ---- The reference: decode everything, then encode -----------------------------

bool Decode(UConverter* c, std::span<const uint8_t> bytes, Malformed mode, std::u16string& out) {
  ucnv_reset(c);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, ToUnicodeCallback, &mode, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return false;

  // No source byte yields more than one unit (a four-byte sequence yields two),
  // so one pass normally suffices; the loop grows the buffer if not. A size
  // that the string cannot hold (in a 32-bit process, 2^30 - 1 units) fails
  // the conversion as a lack of memory would, rather than throw length_error.
  if (bytes.size() >= out.max_size()) return false;
  out.resize(bytes.size() + 1);
  const char* source = reinterpret_cast<const char*>(bytes.data());
  const char* sourceLimit = source + bytes.size();
  size_t written = 0;
  for (;;) {
    UChar* target = reinterpret_cast<UChar*>(out.data()) + written;
    UChar* targetLimit = reinterpret_cast<UChar*>(out.data()) + out.size();
    error = U_ZERO_ERROR;
    ucnv_toUnicode(c, &target, targetLimit, &source, sourceLimit, nullptr, /*flush=*/true, &error);
    written = static_cast<size_t>(target - reinterpret_cast<UChar*>(out.data()));
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (out.size() > out.max_size() / 2) return false;
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(written);
    return U_SUCCESS(error);
  }
}

bool Encode(UConverter* c, std::u16string_view units, Malformed mode, std::vector<uint8_t>& out) {
  ucnv_reset(c);
  if (!SetFromUnicodeCallback(c, mode)) return false;

  // At most four bytes per unit for every table entry; counted in 64 bits, so
  // that a 32-bit process refuses what it cannot hold rather than wrap.
  const uint64_t capacity = uint64_t{units.size()} * 4 + 4;
  if (capacity > out.max_size()) return false;
  out.resize(static_cast<size_t>(capacity));
  const UChar* source = reinterpret_cast<const UChar*>(units.data());
  const UChar* sourceLimit = source + units.size();
  size_t written = 0;
  for (;;) {
    char* target = reinterpret_cast<char*>(out.data()) + written;
    char* targetLimit = reinterpret_cast<char*>(out.data()) + out.size();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_fromUnicode(c, &target, targetLimit, &source, sourceLimit, nullptr, /*flush=*/true, &error);
    written = static_cast<size_t>(target - reinterpret_cast<char*>(out.data()));
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      if (out.size() > out.max_size() / 2) return false;
      out.resize(out.size() * 2);
      continue;
    }
    out.resize(written);
    return U_SUCCESS(error);
  }
}

// ---- The leading ASCII run -------------------------------------------------------

// The bits of a 64-bit word of units of `kBytes` bytes, read in host byte
// order, that are set only in units at 0x80 or above.
template <size_t kBytes>
constexpr uint64_t kHighBits = kBytes == 1   ? 0x8080808080808080ull
                               : kBytes == 2 ? 0xFF80FF80FF80FF80ull
                                             : 0xFFFFFF80FFFFFF80ull;

#if defined(ZQT_X86)
// Whether the 16 bytes at `p` are units of `kBytes` bytes below 0x80.
template <size_t kBytes>
inline bool AllAscii16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kBytes == 1) {
    return _mm_movemask_epi8(v) == 0;
  } else {
    const __m128i high = _mm_set1_epi64x(static_cast<long long>(kHighBits<kBytes>));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128())) == 0xFFFF;
  }
}

// Whether the 32 bytes at `p` are units of `kBytes` bytes below 0x80.
template <size_t kBytes>
ZQT_TARGET_AVX2 inline bool AllAscii32(const uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return _mm256_testz_si256(v, _mm256_set1_epi64x(static_cast<long long>(kHighBits<kBytes>)));
}

// The units below 0x80 at the start of the `units` at `p`, 32 bytes a step.
template <size_t kBytes>
ZQT_TARGET_AVX2 size_t AsciiRunAvx2(const uint8_t* p, size_t units) {
  size_t i = 0;
  for (; i + 32 / kBytes <= units; i += 32 / kBytes) {
    if (!AllAscii32<kBytes>(p + i * kBytes)) break;
  }
  return i;
}
#endif

#if defined(ZQT_NEON)
// AllAscii16 in NEON: no bit of kHighBits is set in the 16 bytes at `p`.
template <size_t kBytes>
inline bool AllAscii16NEON(const uint8_t* p) {
  const uint8x16_t v = vld1q_u8(p);
  if constexpr (kBytes == 1) {
    return vmaxvq_u8(v) < 0x80;
  } else {
    const uint8x16_t high = vreinterpretq_u8_u64(vdupq_n_u64(kHighBits<kBytes>));
    return vmaxvq_u8(vandq_u8(v, high)) == 0;
  }
}
#endif

// Units of `Unit` below 0x80 at the start of `bytes` (host byte order, any
// alignment): 32 bytes a step with AVX2, sixteen with SSE2 (kSSSE3 and
// wider), then eight bytes a step while they last, then one unit at a time.
template <typename Unit>
size_t AsciiRun(std::span<const uint8_t> bytes, Isa isa) {
  const size_t units = bytes.size() / sizeof(Unit);
  size_t i = 0;
  bool words = true;
#if defined(ZQT_X86)
  // (The 32-byte steps serve texts of two steps or more; a shorter one,
  // such as most results of a call, is scanned faster without them.)
  if (instruction_sets::AllowsX86Wide32(isa) && units >= 64 / sizeof(Unit)) {
    i = AsciiRunAvx2<sizeof(Unit)>(bytes.data(), units);
  }
  if (instruction_sets::AllowsX86Wide16(isa)) {
    for (; i + 16 / sizeof(Unit) <= units; i += 16 / sizeof(Unit)) {
      if (!AllAscii16<sizeof(Unit)>(bytes.data() + i * sizeof(Unit))) {
        words = false;  // the end of the run lies within these 16 bytes
        break;
      }
    }
  }
#endif
#if defined(ZQT_NEON)
  if (instruction_sets::AllowsNEON(isa)) {
    for (; i + 16 / sizeof(Unit) <= units; i += 16 / sizeof(Unit)) {
      if (!AllAscii16NEON<sizeof(Unit)>(bytes.data() + i * sizeof(Unit))) {
        words = false;  // as above
        break;
      }
    }
  }
#endif
#if !defined(ZQT_X86) && !defined(ZQT_NEON)
  (void)isa;
#endif
  for (; words && (i + 8 / sizeof(Unit)) <= units; i += 8 / sizeof(Unit)) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i * sizeof(Unit), sizeof(word));
    if (word & kHighBits<sizeof(Unit)>) break;
  }
  for (; i < units; ++i) {
    Unit u;
    std::memcpy(&u, bytes.data() + i * sizeof(Unit), sizeof(Unit));
    if (u >= 0x80) break;
  }
  return i;
}

// The unsigned type of a unit of `bytes` bytes.
template <size_t kBytes>
using UnitOf = std::conditional_t<kBytes == 1, uint8_t, std::conditional_t<kBytes == 2, uint16_t, uint32_t>>;

// Four ASCII bytes (little-endian) as four 16-bit units, and back.
constexpr uint64_t WidenFour(uint32_t bytes) {
  uint64_t t = bytes;
  t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
  return (t | (t << 8)) & 0x00FF00FF00FF00FFull;
}
constexpr uint32_t NarrowFour(uint64_t units) {
  uint64_t t = (units | (units >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(t | (t >> 16));
}
static_assert(WidenFour(0x44434241) == 0x0044004300420041ull);
static_assert(NarrowFour(0x0044004300420041ull) == 0x44434241);

#if defined(ZQT_X86)
// The start of the ASCII run with SSE2, sixteen source bytes a step, for
// equal widths and for the two that carry most text, UTF-8 into UTF-16 and
// back (little-endian hosts, which every x86 is), from unit `i` on; the
// units copied by then. `blocked`: it stopped at a step that holds the end of
// the run, which then lies within one step.
template <size_t kFromBytes, size_t kToBytes>
size_t CopyAsciiSse2(const uint8_t* in, size_t units, uint8_t* out, size_t room, size_t i, bool& blocked) {
  if constexpr (kFromBytes == kToBytes) {
    constexpr size_t kStep = 16 / kFromBytes;
    for (; i + kStep <= units && i + kStep <= room; i += kStep) {
      if (!AllAscii16<kFromBytes>(in + i * kFromBytes)) {
        blocked = true;
        break;
      }
      std::memcpy(out + i * kFromBytes, in + i * kFromBytes, 16);
    }
  } else if constexpr (kFromBytes == 1 && kToBytes == 2) {
    // Eight bytes a step, widened by one unpack; then the last 1 to 7 bytes
    // as the eight that end the text, overlapping the step before (the same
    // units again), when the text and the room hold eight.
    const __m128i zero = _mm_setzero_si128();
    auto widenEight = [&](size_t at) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
      if (_mm_movemask_epi8(v) != 0) return false;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at), _mm_unpacklo_epi8(v, zero));
      return true;
    };
    for (; i + 8 <= units && i + 8 <= room; i += 8) {
      if (!widenEight(i)) {
        blocked = true;
        return i;
      }
    }
    if (i < units && units >= 8 && units <= room && widenEight(units - 8)) i = units;
  } else if constexpr (kFromBytes == 2 && kToBytes == 1) {
    // Eight units a step, narrowed by one pack.
    for (; i + 8 <= units && i + 8 <= room; i += 8) {
      if (!AllAscii16<2>(in + 2 * i)) {
        blocked = true;
        break;
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
  }
  return i;
}

// The same with AVX2, 32 source bytes a step; the SSE2 steps take the rest.
template <size_t kFromBytes, size_t kToBytes>
ZQT_TARGET_AVX2 size_t CopyAsciiAvx2(const uint8_t* in, size_t units, uint8_t* out, size_t room) {
  size_t i = 0;
  if constexpr (kFromBytes == kToBytes) {
    constexpr size_t kStep = 32 / kFromBytes;
    for (; i + kStep <= units && i + kStep <= room; i += kStep) {
      if (!AllAscii32<kFromBytes>(in + i * kFromBytes)) break;
      std::memcpy(out + i * kFromBytes, in + i * kFromBytes, 32);
    }
  } else if constexpr (kFromBytes == 1 && kToBytes == 2) {
    for (; i + 32 <= units && i + 32 <= room; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      if (_mm256_movemask_epi8(v) != 0) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32),
                          _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
    }
  } else if constexpr (kFromBytes == 2 && kToBytes == 1) {
    // Thirty-two units a step, narrowed by one pack (which interleaves the
    // halves of its two sources; the permutation puts them back in order).
    const __m256i high = _mm256_set1_epi64x(static_cast<long long>(kHighBits<2>));
    for (; i + 32 <= units && i + 32 <= room; i += 32) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + 32));
      if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
  }
  return i;
}
#endif

#if defined(ZQT_NEON)
// CopyAsciiSse2 in NEON (on little-endian hosts only, as ZQT_NEON is):
// sixteen source bytes a step, UTF-8 into UTF-16 by one interleaving
// store of the bytes and zeros, then eight and the overlapping last eight as
// there; UTF-16 into UTF-8 eight units a step, narrowed.
template <size_t kFromBytes, size_t kToBytes>
size_t CopyAsciiNEON(const uint8_t* in, size_t units, uint8_t* out, size_t room, bool& blocked) {
  size_t i = 0;
  if constexpr (kFromBytes == kToBytes) {
    constexpr size_t kStep = 16 / kFromBytes;
    for (; i + kStep <= units && i + kStep <= room; i += kStep) {
      if (!AllAscii16NEON<kFromBytes>(in + i * kFromBytes)) {
        blocked = true;
        break;
      }
      vst1q_u8(out + i * kFromBytes, vld1q_u8(in + i * kFromBytes));
    }
  } else if constexpr (kFromBytes == 1 && kToBytes == 2) {
    const uint8x16_t zero = vdupq_n_u8(0);
    for (; i + 16 <= units && i + 16 <= room; i += 16) {
      const uint8x16_t v = vld1q_u8(in + i);
      if (vmaxvq_u8(v) >= 0x80) {
        blocked = true;
        return i;
      }
      vst2q_u8(out + 2 * i, (uint8x16x2_t{{v, zero}}));
    }
    auto widenEight = [&](size_t at) {
      const uint8x8_t v = vld1_u8(in + at);
      if (vmaxv_u8(v) >= 0x80) return false;
      vst1q_u8(out + 2 * at, vreinterpretq_u8_u16(vmovl_u8(v)));
      return true;
    };
    if (i + 8 <= units && i + 8 <= room) {
      if (!widenEight(i)) {
        blocked = true;
        return i;
      }
      i += 8;
    }
    if (i < units && units >= 8 && units <= room && widenEight(units - 8)) i = units;
  } else if constexpr (kFromBytes == 2 && kToBytes == 1) {
    for (; i + 8 <= units && i + 8 <= room; i += 8) {
      const uint16x8_t v = vreinterpretq_u16_u8(vld1q_u8(in + 2 * i));
      if (vmaxvq_u16(v) >= 0x80) {
        blocked = true;
        break;
      }
      vst1_u8(out + i, vmovn_u16(v));
    }
  }
  return i;
}
#endif

// The start of the ASCII run, by the widest steps `isa` allows, then eight
// source bytes at a time while they are all ASCII, for equal widths and for
// UTF-8 into UTF-16 and back (little-endian hosts); the units copied. Other
// widths copy none here.
template <size_t kFromBytes, size_t kToBytes>
size_t CopyAsciiWords(const uint8_t* in, size_t units, uint8_t* out, size_t room, Isa isa) {
  size_t i = 0;
#if defined(ZQT_X86)
  if (instruction_sets::AllowsX86Wide32(isa) && units >= 64 / kFromBytes) {
    i = CopyAsciiAvx2<kFromBytes, kToBytes>(in, units, out, room);
  }
  if (instruction_sets::AllowsX86Wide16(isa)) {
    bool blocked = false;
    i = CopyAsciiSse2<kFromBytes, kToBytes>(in, units, out, room, i, blocked);
    // The unit-by-unit loop after this finds the end within the step.
    if (blocked) return i;
  }
#endif
#if defined(ZQT_NEON)
  if (instruction_sets::AllowsNEON(isa)) {
    bool blocked = false;
    i = CopyAsciiNEON<kFromBytes, kToBytes>(in, units, out, room, blocked);
    if (blocked) return i;
  }
#endif
#if !defined(ZQT_X86) && !defined(ZQT_NEON)
  (void)isa;
#endif
  if constexpr (kFromBytes == kToBytes) {
    constexpr size_t kStep = 8 / kFromBytes;
    for (; i + kStep <= units && i + kStep <= room; i += kStep) {
      uint64_t word;
      std::memcpy(&word, in + i * kFromBytes, sizeof(word));
      if (word & kHighBits<kFromBytes>) break;
      std::memcpy(out + i * kFromBytes, &word, sizeof(word));
    }
  } else if constexpr (kLittleEndian && kFromBytes == 1 && kToBytes == 2) {
    for (; i + 8 <= units && i + 8 <= room; i += 8) {
      uint64_t word;
      std::memcpy(&word, in + i, sizeof(word));
      if (word & kHighBits<1>) break;
      const uint64_t low = WidenFour(static_cast<uint32_t>(word));
      const uint64_t high = WidenFour(static_cast<uint32_t>(word >> 32));
      std::memcpy(out + 2 * i, &low, sizeof(low));
      std::memcpy(out + 2 * i + 8, &high, sizeof(high));
    }
  } else if constexpr (kLittleEndian && kFromBytes == 2 && kToBytes == 1) {
    for (; i + 4 <= units && i + 4 <= room; i += 4) {
      uint64_t word;
      std::memcpy(&word, in + 2 * i, sizeof(word));
      if (word & kHighBits<2>) break;
      const uint32_t bytes = NarrowFour(word);
      std::memcpy(out + i, &bytes, sizeof(bytes));
    }
  }
  return i;
}

// Copies the leading run of units below 0x80 from `in` to `out` at the
// target's unit width, as far as `out` has room; the source bytes read.
template <size_t kFromBytes, size_t kToBytes>
size_t CopyAsciiRunAs(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written, Isa isa) {
  using From = UnitOf<kFromBytes>;
  using To = UnitOf<kToBytes>;
  const size_t room = out.size() / sizeof(To);
  const size_t units = in.size() / sizeof(From);
  size_t i = CopyAsciiWords<kFromBytes, kToBytes>(in.data(), units, out.data(), room, isa);
  for (; i < units && i < room; ++i) {
    From u;
    std::memcpy(&u, in.data() + i * sizeof(From), sizeof(From));
    if (u >= 0x80) break;
    const To v = static_cast<To>(u);
    std::memcpy(out.data() + i * sizeof(To), &v, sizeof(To));
  }
  written = i * sizeof(To);
  return i * sizeof(From);
}

template <size_t kFromBytes>
size_t CopyAsciiRunFrom(size_t toBytes, std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written, Isa isa) {
  switch (toBytes) {
    case 1: return CopyAsciiRunAs<kFromBytes, 1>(in, out, written, isa);
    case 2: return CopyAsciiRunAs<kFromBytes, 2>(in, out, written, isa);
    default: return CopyAsciiRunAs<kFromBytes, 4>(in, out, written, isa);
  }
}

size_t CopyAsciiRun(const Route& route, std::span<const uint8_t> in, std::span<uint8_t> out, size_t& written, Isa isa) {
  const size_t toBytes = kEncodings[route.target].unitBytes;
  switch (kEncodings[route.source].unitBytes) {
    case 1: return CopyAsciiRunFrom<1>(toBytes, in, out, written, isa);
    case 2: return CopyAsciiRunFrom<2>(toBytes, in, out, written, isa);
    default: return CopyAsciiRunFrom<4>(toBytes, in, out, written, isa);
  }
}

// ---- ICU's direct functions between the Unicode forms -------------------------------

template <typename T>
bool AlignedFor(const void* p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

Written Finished(UErrorCode error, int32_t length, size_t unitBytes) {
  if (error == U_BUFFER_OVERFLOW_ERROR) return {Outcome::kNoRoom, 0};
  if (U_FAILURE(error)) return {Outcome::kFailed, 0};
  return {Outcome::kDone, static_cast<size_t>(length) * unitBytes};
}

// Where the piece of UTF-16 that ICU converts after a lone surrogate at
// `at` ends: kIcuPiece units on (so that text with many lone surrogates
// makes few calls), then on past low surrogates, since a cut before a unit
// that is not one leaves every pair whole and every lone surrogate lone.
constexpr size_t kIcuPiece = 64;
size_t CutAfterSurrogate(const uint16_t* units, size_t at, size_t count) {
  size_t end = std::min(count, at + kIcuPiece);
  while (end < count) {
    uint16_t unit;
    std::memcpy(&unit, units + end, sizeof unit);
    if (unit < 0xDC00 || unit > 0xDFFF) break;
    ++end;
  }
  return end;
}

// The same for UTF-8 after an ill-formed sequence at `at`: on past
// continuation bytes, since a cut before any other byte ends no sequence
// that the text would have continued.
size_t CutAfterIllFormed(const uint8_t* bytes, size_t at, size_t count) {
  size_t end = std::min(count, at + kIcuPiece);
  while (end < count && (bytes[end] & 0xC0) == 0x80) ++end;
  return end;
}

// UTF-8, UTF-16 and UTF-32 among themselves through u_strFromUTF8WithSub and
// its kin, which replace each malformed sequence (a maximal subpart, as the
// converters do) by the substitute, or stop at it when it is U_SENTINEL.
// nullopt when the pair has no such function, or its preconditions do not
// hold (alignment, whole units, int32_t sizes); the caller then takes the
// converters.
std::optional<Written> ThroughDirectFunctions(const Route& route, std::span<const uint8_t> in, std::span<uint8_t> out,
                                              Malformed mode, Isa isa) {
  const UChar32 substitute = mode == Malformed::kFail ? U_SENTINEL : kReplacementCharacter;
  if (in.size() > kMaxOutputBytes) return std::nullopt;
  const int32_t inBytes = static_cast<int32_t>(in.size());
  const int32_t outBytes = static_cast<int32_t>(std::min(out.size(), kMaxOutputBytes));
  const void* source = in.data();
  void* target = out.data();
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  if (route.source == kUtf8 && route.target == kUtf16) {
    if (!AlignedFor<UChar>(target)) return std::nullopt;
    const int32_t outUnits = outBytes / 2;
    if (outUnits < inBytes) {
      u_strFromUTF8WithSub(static_cast<UChar*>(target), outUnits, &length, static_cast<const char*>(source), inBytes,
                           substitute, nullptr, &error);
      return Finished(error, length, 2);
    }
    // With room for a unit a byte, well-formed runs are written here, and
    // ICU writes each ill-formed sequence that ends one, substituting as it
    // does, with the bytes after it up to a place where no sequence can be
    // cut.
    const auto* bytes = static_cast<const uint8_t*>(source);
    auto* units = static_cast<UChar*>(target);
    const size_t count = static_cast<size_t>(inBytes);
    size_t read = 0;
    size_t written = 0;
    for (;;) {
      const conversions::Converted run =
          conversions::WriteUtf8AsUtf16(bytes + read, count - read, reinterpret_cast<uint16_t*>(units + written), isa);
      read += run.read;
      written += run.written;
      if (read == count) return Written{Outcome::kDone, 2 * written};
      const size_t end = CutAfterIllFormed(bytes, read, count);
      error = U_ZERO_ERROR;
      u_strFromUTF8WithSub(units + written, outUnits - static_cast<int32_t>(written), &length,
                           reinterpret_cast<const char*>(bytes + read), static_cast<int32_t>(end - read), substitute,
                           nullptr, &error);
      const Written piece = Finished(error, length, 1);
      if (piece.outcome != Outcome::kDone) return piece;
      written += piece.size;
      read = end;
    }
  }
  if (route.source == kUtf16 && route.target == kUtf8) {
    // An odd trailing byte joins a high surrogate before it in one malformed
    // sequence; the converters know that case.
    if (inBytes % 2 != 0 || !AlignedFor<UChar>(source)) return std::nullopt;
    const UChar* units = static_cast<const UChar*>(source);
    const int32_t count = inBytes / 2;
    if (int64_t{outBytes} < 3 * int64_t{count}) {
      u_strToUTF8WithSub(static_cast<char*>(target), outBytes, &length, units, count, substitute, nullptr, &error);
      return Finished(error, length, 1);
    }
    // With room for three bytes a unit, well-formed runs are written here,
    // and ICU writes each lone surrogate that ends one, substituting as it
    // does, with the units after it up to a place where no pair can be cut.
    auto* bytes = static_cast<uint8_t*>(target);
    const auto* wide = reinterpret_cast<const uint16_t*>(units);
    size_t read = 0;
    size_t written = 0;
    for (;;) {
      const conversions::Converted run =
          conversions::WriteUtf16AsUtf8(wide + read, static_cast<size_t>(count) - read, bytes + written, isa);
      read += run.read;
      written += run.written;
      if (read == static_cast<size_t>(count)) return Written{Outcome::kDone, written};
      const size_t end = CutAfterSurrogate(wide, read, static_cast<size_t>(count));
      error = U_ZERO_ERROR;
      u_strToUTF8WithSub(reinterpret_cast<char*>(bytes + written), outBytes - static_cast<int32_t>(written), &length,
                         units + read, static_cast<int32_t>(end - read), substitute, nullptr, &error);
      const Written piece = Finished(error, length, 1);
      if (piece.outcome != Outcome::kDone) return piece;
      written += piece.size;
      read = end;
    }
  }
  if (route.source == kUtf16 && route.target == kUtf32) {
    if (inBytes % 2 != 0 || !AlignedFor<UChar>(source) || !AlignedFor<UChar32>(target)) {
      return std::nullopt;
    }
    u_strToUTF32WithSub(static_cast<UChar32*>(target), outBytes / 4, &length, static_cast<const UChar*>(source),
                        inBytes / 2, substitute, nullptr, &error);
    return Finished(error, length, 4);
  }
  if (route.source == kUtf32 && route.target == kUtf16) {
    if (inBytes % 4 != 0 || !AlignedFor<UChar32>(source) || !AlignedFor<UChar>(target)) {
      return std::nullopt;
    }
    u_strFromUTF32WithSub(static_cast<UChar*>(target), outBytes / 2, &length, static_cast<const UChar32*>(source),
                          inBytes / 4, substitute, nullptr, &error);
    return Finished(error, length, 2);
  }
  return std::nullopt;
}

// ---- Cached converters, joined by a pivot buffer ------------------------------------

// Converters opened on a thread's first use and kept for the life of the
// thread: for each mode, one decoder and one encoder per code (a pair of one code needs
// two), with that mode's callbacks set once. ucnv_convertEx resets both
// before each use, so no state carries from call to call.
class ConverterCache {
 public:
  UConverter* Decoder(Malformed mode, size_t index) {
    ConverterPtr& c = decoders_[ModeIndex(mode)][index];
    if (!c) {
      c = OpenConverter(index);
      UErrorCode error = U_ZERO_ERROR;
      if (c) ucnv_setToUCallBack(c.get(), ToUnicodeCallback, &kModes[ModeIndex(mode)], nullptr, nullptr, &error);
      if (U_FAILURE(error)) c.reset();
    }
    return c.get();
  }
  UConverter* Encoder(Malformed mode, size_t index) {
    ConverterPtr& c = encoders_[ModeIndex(mode)][index];
    if (!c) {
      c = OpenConverter(index);
      if (c && !SetFromUnicodeCallback(c.get(), mode)) c.reset();
    }
    return c.get();
  }

 private:
  static constexpr std::array<Malformed, 2> kModes = {Malformed::kReplace, Malformed::kFail};
  static size_t ModeIndex(Malformed mode) { return mode == Malformed::kReplace ? 0 : 1; }

  std::array<std::array<ConverterPtr, kEncodings.size()>, 2> decoders_;
  std::array<std::array<ConverterPtr, kEncodings.size()>, 2> encoders_;
};

// One cache per thread: a converter keeps its state while it converts, so
// two threads must never share one. A thread's converters are closed when it
// ends.
ConverterCache& Cache() {
  thread_local ConverterCache cache;
  return cache;
}

Written ThroughCachedConverters(const Route& route, std::span<const uint8_t> in, std::span<uint8_t> out,
                                Malformed mode) {
  UConverter* decoder = Cache().Decoder(mode, route.source);
  UConverter* encoder = Cache().Encoder(mode, route.target);
  if (!decoder || !encoder) return {Outcome::kFailed, 0};
  // The text passes through the pivot a piece at a time; it is never
  // filled before use.
  std::array<UChar, 1024> pivot;
  UChar* pivotSource = pivot.data();
  UChar* pivotTarget = pivot.data();
  const char* source = reinterpret_cast<const char*>(in.data());
  char* targetStart = reinterpret_cast<char*>(out.data());
  char* target = targetStart;
  UErrorCode error = U_ZERO_ERROR;
  ucnv_convertEx(encoder, decoder, &target, targetStart + std::min(out.size(), kMaxOutputBytes), &source,
                 source + in.size(), pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(),
                 /*reset=*/true, /*flush=*/true, &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) return {Outcome::kNoRoom, 0};
  if (U_FAILURE(error)) return {Outcome::kFailed, 0};
  return {Outcome::kDone, static_cast<size_t>(target - targetStart)};
}

// What follows the ASCII run, through ICU. Kept out of line, so that a text
// all ASCII does not pay for the frame of the ICU calls.
[[gnu::noinline]] Written ConvertRest(const Route& route, std::span<const uint8_t> in, std::span<uint8_t> out,
                                      Malformed mode, Isa isa) {
  if (std::optional<Written> w = ThroughDirectFunctions(route, in, out, mode, isa)) return *w;
  return ThroughCachedConverters(route, in, out, mode);
}

// The most bytes that `rest` bytes of text can become on a route that
// converts. Characters, or malformed sequences, in them: at most one per byte
// of an 8-bit source, one per unit of UTF-16 and UTF-32, and one for a
// partial unit at the end. Each becomes at most 3 bytes of UTF-8 (4 bytes take
// two UTF-16 units or four UTF-8 bytes) or one unit of UTF-16, except that
// one UTF-32 unit may take 4 bytes of either.
constexpr uint8_t MostBytesPerCharacter(const Route& route) {
  const uint8_t fromBytes = kEncodings[route.source].unitBytes;
  if (route.target == kUtf8) return fromBytes == 4 ? 4 : 3;
  if (route.target == kUtf16) return fromBytes == 4 ? 4 : 2;
  if (route.target == kUtf32) return 4;
  return 1;
}
uint64_t WorstCaseOf(const Route& route, uint64_t rest) {
  if (rest == 0) return 0;
  const uint8_t fromBytes = kEncodings[route.source].unitBytes;
  const uint64_t characters = fromBytes == 1 ? rest : (rest >> (fromBytes / 2)) + 1;
  return characters * MostBytesPerCharacter(route);
}

// MaxTranscodedSize on a route.
uint64_t BoundOf(const Route& route, std::span<const uint8_t> bytes, Isa isa) {
  if (route.copy) return bytes.size();
  const uint8_t fromBytes = kEncodings[route.source].unitBytes;
  const uint8_t toBytes = kEncodings[route.target].unitBytes;
  // The leading ASCII run becomes one target unit per unit, so that a text
  // all ASCII (the usual result of the plug-in's escapes) gets its exact
  // size rather than a worst case three times as large.
  const uint64_t run = fromBytes == 1   ? AsciiRun<uint8_t>(bytes, isa)
                       : fromBytes == 2 ? AsciiRun<uint16_t>(bytes, isa)
                                        : AsciiRun<uint32_t>(bytes, isa);
  return run * toBytes + WorstCaseOf(route, bytes.size() - run * fromBytes);
}

// TranscodeInto on a route.
inline Written WriteInto(const Route& route, std::span<const uint8_t> bytes, Malformed mode, std::span<uint8_t> out,
                         Isa isa) {
  if (route.copy) {
    if (out.size() < bytes.size()) return {Outcome::kNoRoom, 0};
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return {Outcome::kDone, bytes.size()};
  }
  // A run of ASCII is a run of whole characters in every code, so the rest
  // converts as it would have after it.
  size_t written = 0;
  const size_t read = CopyAsciiRun(route, bytes, out, written, isa);
  bytes = bytes.subspan(read);
  out = out.subspan(written);
  if (bytes.empty()) return {Outcome::kDone, written};
  // Whatever is left writes at least one byte (a malformed piece a U+FFFD or
  // a '?').
  if (out.empty()) return {Outcome::kNoRoom, 0};

  Written rest = ConvertRest(route, bytes, out, mode, isa);
  if (rest.outcome == Outcome::kDone) rest.size += written;
  return rest;
}

// A converted block whose unused room is at most this is kept as it is;
// larger room is given back.
constexpr uint64_t kKeptRoom = 64;
// A text of at most this many bytes is given the room of its worst case
// without looking for an ASCII run first. No text leaves more than 3 bytes
// a byte of its worst case unused (four-byte UTF-8 into UTF-32), so a text
// this short never leaves more than kKeptRoom and its block is kept as is.
constexpr uint64_t kShortText = 21;
static_assert(3 * kShortText <= kKeptRoom);
// From this size on, a block is large: its unused room is kept up to an
// eighth of it, and given back by moving the text into a block of its exact
// size rather than by shrinking it in place (see TranscodeIntoNewBlock).
constexpr uint64_t kLargeBlock = 64 * 1024;

}  // namespace

namespace conversions {

const BlockMemory kMallocMemory = {
    [](size_t bytes) { return std::malloc(bytes); },
    [](void* block, size_t) { std::free(block); },
    [](void* block, size_t, size_t bytes) { return std::realloc(block, bytes); },
};

uint64_t MaxTranscodedSize(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode) {
  std::optional<Route> route = RouteOf(from, to, mode);
  return route ? BoundOf(*route, bytes, BestIsa()) : 0;
}

Written TranscodeInto(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                      std::span<uint8_t> out, Isa isa) {
  std::optional<Route> route = RouteOf(from, to, mode);
  if (!route) return {Outcome::kFailed, 0};
  return WriteInto(*route, bytes, mode, out, isa);
}

namespace {

// Every pair's shape, for both modes, made at compile time: ShapeOf is asked
// by every short conversion.
using ShapeTable = std::array<std::array<std::array<Shape, kEncodings.size()>, kEncodings.size()>, 2>;
constexpr ShapeTable MakeShapes() {
  ShapeTable table{};
  for (size_t m = 0; m < 2; ++m) {
    const Malformed mode = m == 0 ? Malformed::kReplace : Malformed::kFail;
    for (size_t from = 0; from < kEncodings.size(); ++from) {
      for (size_t to = 0; to < kEncodings.size(); ++to) {
        const Route route = *RouteOf(kEncodings[from].code, kEncodings[to].code, mode);
        table[m][from][to] = Shape{route.copy, kEncodings[route.source].unitBytes, kEncodings[route.target].unitBytes,
                                   MostBytesPerCharacter(route)};
      }
    }
  }
  return table;
}
constexpr ShapeTable kShapes = MakeShapes();

}  // namespace

const Shape* ShapeOf(uint32_t from, uint32_t to, Malformed mode) {
  const int source = IndexOrMinusOne(from);
  const int target = IndexOrMinusOne(to);
  if (source < 0 || target < 0) return nullptr;
  return &kShapes[mode == Malformed::kReplace ? 0 : 1][static_cast<size_t>(source)][static_cast<size_t>(target)];
}

Written TranscodeInto(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                      std::span<uint8_t> out) {
  return TranscodeInto(bytes, from, to, mode, out, BestIsa());
}

// Room is given back through the memory's shrink where it has one (the
// C library cuts a block in place, without copying the text), else by moving
// the text into a block of its exact size. (A host that shrinks blocks in
// place should fix the C library's mapping threshold, as the runtime does:
// left adaptive, a large block shrunk in place would teach it a threshold
// below the next request, and every later large conversion would be mapped
// afresh and fault in each of its pages.)
NewBlock TranscodeIntoNewBlock(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                               size_t header, size_t trailer, size_t maxLength, const BlockMemory& memory) {
  std::optional<Route> route = RouteOf(from, to, mode);
  if (!route) return {};
  const Isa isa = BestIsa();
  const uint64_t limit = std::min<uint64_t>(maxLength, kMaxOutputBytes);
  const uint64_t bound =
      route->copy || bytes.size() > kShortText ? BoundOf(*route, bytes, isa) : WorstCaseOf(*route, bytes.size());
  uint64_t room = std::min(bound, limit);
  for (;;) {
    // 64-bit arithmetic: a 32-bit build refuses what it cannot address.
    const uint64_t total = uint64_t{header} + room + trailer;
    if (total > std::numeric_limits<size_t>::max()) return {};
    auto* block = static_cast<uint8_t*>(memory.allocate(static_cast<size_t>(total)));
    if (!block) return {};
    const Written w = WriteInto(*route, bytes, mode, {block + header, static_cast<size_t>(room)}, isa);
    if (w.outcome == Outcome::kDone) {
      const uint64_t unused = room - w.size;
      const size_t exact = header + w.size + trailer;
      const bool givesBack = total < kLargeBlock ? unused > kKeptRoom : unused > total / 8;
      if (givesBack && memory.shrink) {
        if (auto* cut = static_cast<uint8_t*>(memory.shrink(block, static_cast<size_t>(total), exact))) {
          return {cut, w.size, exact};
        }
      }
      if (givesBack) {
        if (auto* moved = static_cast<uint8_t*>(memory.allocate(exact))) {
          std::memcpy(moved + header, block + header, w.size);
          memory.release(block, static_cast<size_t>(total));
          return {moved, w.size, exact};
        }
      }
      return {block, w.size, static_cast<size_t>(total)};
    }
    memory.release(block, static_cast<size_t>(total));
    // The bound always has room; this only guards against a converter that
    // writes more than it.
    if (w.outcome == Outcome::kFailed || room == limit) return {};
    room = std::min(room * 2, limit);
  }
}

std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from, uint32_t to,
                                              Malformed mode, Isa isa) {
  std::optional<Route> route = RouteOf(from, to, mode);
  if (!route) return std::nullopt;
  // A buffer that the process cannot have (a 32-bit one, for a text of a
  // gigabyte) fails the conversion as a lack of memory would, rather than
  // throw.
  std::vector<uint8_t> out;
  try {
    out.resize(static_cast<size_t>(std::min<uint64_t>(BoundOf(*route, bytes, isa), kMaxOutputBytes)));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  Written w = WriteInto(*route, bytes, mode, out, isa);
  if (w.outcome != Outcome::kDone) return std::nullopt;
  out.resize(w.size);
  return out;
}

std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from, uint32_t to,
                                              Malformed mode) {
  return Transcode(bytes, from, to, mode, BestIsa());
}

std::optional<std::vector<uint8_t>> TranscodeThroughConverters(std::span<const uint8_t> bytes, uint32_t from,
                                                               uint32_t to, Malformed mode) {
  std::optional<Route> route = RouteOf(from, to, mode);
  if (!route) return std::nullopt;
  if (route->copy) return std::vector<uint8_t>(bytes.begin(), bytes.end());
  ConverterPtr decoder = OpenConverter(route->source);
  ConverterPtr encoder = OpenConverter(route->target);
  if (!decoder || !encoder) return std::nullopt;
  std::u16string units;
  std::vector<uint8_t> out;
  if (!Decode(decoder.get(), bytes, mode, units)) return std::nullopt;
  if (!Encode(encoder.get(), units, mode, out)) return std::nullopt;
  return out;
}

}  // namespace conversions

std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> bytes, uint32_t from, uint32_t to) {
  return conversions::Transcode(bytes, from, to, Malformed::kReplace);
}

bool IsKnownEncoding(uint32_t encoding) { return IndexOf(encoding).has_value(); }

std::optional<uint32_t> EncodingFromName(std::string_view name) {
  for (const EncodingInfo& info : kEncodings) {
    if (info.name == name) return info.code;
  }
  return std::nullopt;
}

std::optional<std::string_view> EncodingName(uint32_t encoding) {
  std::optional<size_t> index = IndexOf(encoding);
  if (!index) return std::nullopt;
  return kEncodings[*index].name;
}

}  // namespace runtime
