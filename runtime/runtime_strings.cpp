// Host strings and string-data copies: the string primitives, the entry
// points that build, tag, convert, lock, unlock and copy strings, and the
// functions with which host programs make and read them.
#include "runtime/runtime_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {
namespace {

using conversions::Malformed;
using internal::RequireLiveString;
using internal::S;
using internal::SmallBlocks;
using internal::State;
using internal::Stop;

// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;
// A string's struct comes first in its allocation, its bytes right after.
constexpr size_t kStringHeader = sizeof(REALstringStruct);
// The longest text that a string or a string-data copy can hold.
constexpr uint64_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

std::span<const uint8_t> Span(REALstring s) {
  return {s->bytes, static_cast<size_t>(s->byteLength)};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepsSmallBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepsSmallBlocks = false;
#else
constexpr bool kKeepsSmallBlocks = true;
#endif
#else
constexpr bool kKeepsSmallBlocks = true;
#endif

// A string or string-data copy of at most kSmallBlock bytes in all (struct
// and zero bytes included) takes a block of exactly that many from the slab
// of small blocks (runtime/small_blocks.h), or from the C library while the
// slab is full; larger ones are the C library's, of the size asked. The
// sanitizer build has no slab and asks for exact sizes, so that an overrun
// or a use after release is caught.
constexpr size_t kSmallBlock = internal::SmallBlocks::kBytes;
using Content = internal::SmallBlocks::Content;

// (Both are inlined where strings are made and released: a call makes and
// releases a few.)
[[gnu::always_inline]] inline void* AllocateBlock(size_t bytes) {
  if (!kKeepsSmallBlocks || bytes > kSmallBlock) return std::malloc(bytes);
  if (void* block = S().small.Take()) return block;
  return std::malloc(kSmallBlock);
}

// (The size is the memory interface's; the slab knows its own blocks.)
[[gnu::always_inline]] inline void ReleaseBlock(void* block, size_t) {
  if (!block) return;
  internal::SmallBlocks& small = S().small;
  if (small.Owns(block)) return small.Give(block);
  std::free(block);
}

// Only blocks that are not small are cut in place: a small one must keep the
// full size of the blocks it may be kept among.
void* ShrinkBlock(void* block, size_t from, size_t to) {
  if (from <= kSmallBlock || to <= kSmallBlock) return nullptr;
  return std::realloc(block, to);
}

constexpr conversions::BlockMemory kTextMemory = {&AllocateBlock, &ReleaseBlock, &ShrinkBlock};

// The size in all of the block of a string with `length` bytes, as it is
// given back.
size_t StringBlockSize(size_t length) { return kStringHeader + length + kStringTerminator; }

// The string whose struct heads `block` (kStringHeader bytes, then `length`
// bytes and the terminator), counted alive; null, with the block given back,
// when the registry cannot grow.
[[gnu::always_inline]] inline REALstring AdoptString(uint8_t* block, size_t length,
                                                     uint32_t encoding) {
  auto* s = reinterpret_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(length);
  s->bytes = block + kStringHeader;
  internal::State& state = S();
  if (state.small.Owns(block)) {
    state.small.Fill(block, Content::kString);
  } else if (!state.strings.insert(s)) {
    ReleaseBlock(block, StringBlockSize(length));
    return nullptr;
  }
  return s;
}

// A borrowed string's block: the struct, then what gives its bytes back.
// Its bytes stand elsewhere, which is how Unlock tells it from an own one.
struct Borrow {
  void (*release)(void* context);
  void* context;
};
constexpr size_t kBorrowedBlock = kStringHeader + sizeof(Borrow);

bool IsBorrowed(REALstring s) {
  return s->bytes != reinterpret_cast<uint8_t*>(s) + kStringHeader;
}

// Copies a string's bytes; texts of up to 32 bytes (most results of a
// call) by two overlapping fixed-size copies, without the call into the C
// library's memcpy.
inline void CopyText(uint8_t* to, std::span<const uint8_t> text) {
  const size_t n = text.size();
  const uint8_t* from = text.data();
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
}

// ---- Short texts of ASCII -------------------------------------------------------
//
// Every code writes U+0000 to U+007F as one unit of the same value, so a
// text whose units are all below 0x80 converts unit by unit at the target's
// width. Each writer below writes the units as it reads them and tells at
// the end whether they all were such units; when not, what it wrote is
// written over by the conversion proper.

// The bits of a 64-bit word of units of `kBytes` bytes (host byte order)
// that are set only in units of 0x80 or more.
template <size_t kBytes>
constexpr uint64_t kNonAsciiBits = kBytes == 1   ? 0x8080808080808080ull
                                   : kBytes == 2 ? 0xFF80FF80FF80FF80ull
                                                 : 0xFFFFFF80FFFFFF80ull;

// The plain writer: unit by unit, for every pair of widths.
template <typename From, typename To>
bool WriteAsciiUnitsPlain(const uint8_t* in, size_t count, uint8_t* out) {
  From seen = 0;
  for (size_t i = 0; i < count; ++i) {
    From u;
    std::memcpy(&u, in + i * sizeof(From), sizeof u);
    seen |= u;
    const To v = static_cast<To>(u);
    std::memcpy(out + i * sizeof(To), &v, sizeof v);
  }
  return seen < 0x80;
}

// Equal widths: a copy, checked eight bytes at a time.
template <size_t kBytes>
bool CopyAsciiUnits(const uint8_t* in, size_t count, uint8_t* out) {
  const size_t n = count * kBytes;
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, sizeof word);
    seen |= word;
  }
  // The last 1 to 7 bytes are whole units at the start of a word of zeros.
  uint64_t last = 0;
  std::memcpy(&last, in + i, n - i);
  CopyText(out, {in, n});
  return ((seen | last) & kNonAsciiBits<kBytes>) == 0;
}

#if defined(__SSE2__)
// Bytes to 16-bit units, sixteen a step, then eight, then the last eight
// again (overlapping) or, for fewer than eight, unit by unit.
bool WidenAsciiSse2(const uint8_t* in, size_t count, uint8_t* out) {
  if (count < 8) return WriteAsciiUnitsPlain<uint8_t, uint16_t>(in, count, out);
  const __m128i zero = _mm_setzero_si128();
  __m128i seen = zero;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    seen = _mm_or_si128(seen, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(v, zero));
  }
  auto eight = [&](size_t at) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + at));
    seen = _mm_or_si128(seen, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * at), _mm_unpacklo_epi8(v, zero));
  };
  if (i + 8 <= count) {
    eight(i);
    i += 8;
  }
  if (i < count) eight(count - 8);
  return _mm_movemask_epi8(seen) == 0;
}

// 16-bit units to bytes, sixteen a step, then eight, then the last eight
// again (overlapping) or, for fewer than eight, unit by unit.
bool NarrowAsciiSse2(const uint8_t* in, size_t count, uint8_t* out) {
  if (count < 8) return WriteAsciiUnitsPlain<uint16_t, uint8_t>(in, count, out);
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  __m128i seen = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16));
    seen = _mm_or_si128(seen, _mm_or_si128(a, b));
    // (Units of 0x80 or more come out wrong here, and are then written over.)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  auto eight = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * at));
    seen = _mm_or_si128(seen, a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(a, a));
  };
  if (i + 8 <= count) {
    eight(i);
    i += 8;
  }
  if (i < count) eight(count - 8);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(seen, high), _mm_setzero_si128())) == 0xFFFF;
}
#endif

template <typename From>
bool WriteAsciiUnitsFrom(const uint8_t* in, size_t count, uint8_t* out, size_t toUnit) {
  if (toUnit == 1) return WriteAsciiUnitsPlain<From, uint8_t>(in, count, out);
  if (toUnit == 2) return WriteAsciiUnitsPlain<From, uint16_t>(in, count, out);
  return WriteAsciiUnitsPlain<From, uint32_t>(in, count, out);
}

// Writes `count` units of `fromUnit` bytes from `in` as units of `toUnit`
// bytes at `out` (host byte order, any alignment; room for all of them), and
// tells whether they were all below 0x80 (and so what it wrote is their
// conversion). The two widths of most text, UTF-8 and UTF-16, by SSE2 where
// the build has it; every pair by the plain loop otherwise.
bool WriteAsciiUnits(const uint8_t* in, size_t count, size_t fromUnit, uint8_t* out,
                     size_t toUnit) {
  if (fromUnit == toUnit) {
    if (fromUnit == 1) return CopyAsciiUnits<1>(in, count, out);
    if (fromUnit == 2) return CopyAsciiUnits<2>(in, count, out);
    return CopyAsciiUnits<4>(in, count, out);
  }
#if defined(__SSE2__)
  if (fromUnit == 1 && toUnit == 2) return WidenAsciiSse2(in, count, out);
  if (fromUnit == 2 && toUnit == 1) return NarrowAsciiSse2(in, count, out);
#endif
  if (fromUnit == 1) return WriteAsciiUnitsFrom<uint8_t>(in, count, out, toUnit);
  if (fromUnit == 2) return WriteAsciiUnitsFrom<uint16_t>(in, count, out, toUnit);
  return WriteAsciiUnitsFrom<uint32_t>(in, count, out, toUnit);
}

// A conversion of a short text that is not a copy, written straight at
// `out`, which holds its longest result (shape.Most): a text all below 0x80
// unit by unit at the target's width, anything else by TranscodeInto. Neither
// needs the bound of the text that a block of the result's own size takes.
// The bytes written, or -1 where the conversion fails.
int64_t ConvertShortText(std::span<const uint8_t> text, uint32_t from, uint32_t to, Malformed mode,
                         const conversions::Shape& shape, uint8_t* out, size_t room) {
  if ((text.size() & (shape.sourceUnit - 1)) == 0) {
    const size_t count = text.size() >> (shape.sourceUnit / 2);
    if (WriteAsciiUnits(text.data(), count, shape.sourceUnit, out, shape.targetUnit)) {
      return static_cast<int64_t>(count * shape.targetUnit);
    }
  }
  const conversions::Written w = conversions::TranscodeInto(text, from, to, mode, {out, room});
  // (Only kFailed if not done: the room holds the longest result.)
  return w.outcome == conversions::Written::Outcome::kDone ? static_cast<int64_t>(w.size) : -1;
}

// The text converted into a new block with `header` bytes before it and
// `trailer` bytes after it: a block of the slab when the longest result fits
// one (a call's strings are mostly short; not in the sanitizer build), else
// one of the result's size (TranscodeIntoNewBlock). A null block where the
// conversion fails or memory is short.
[[gnu::always_inline]] inline conversions::NewBlock ConvertIntoBlock(std::span<const uint8_t> text,
                                                                     uint32_t from, uint32_t to,
                                                                     Malformed mode, size_t header,
                                                                     size_t trailer) {
  if (kKeepsSmallBlocks && text.size() <= kSmallBlock) {
    const conversions::Shape* shape = conversions::ShapeOf(from, to, mode);
    if (!shape) return {};
    const size_t room = kSmallBlock - header - trailer;
    if (shape->Most(text.size()) <= room) {
      auto* block = static_cast<uint8_t*>(AllocateBlock(kSmallBlock));
      if (!block) return {};
      if (shape->copy) {
        CopyText(block + header, text);
        return {block, text.size(), kSmallBlock};
      }
      const int64_t length = ConvertShortText(text, from, to, mode, *shape, block + header, room);
      if (length < 0) {
        ReleaseBlock(block, kSmallBlock);
        return {};
      }
      return {block, static_cast<size_t>(length), kSmallBlock};
    }
  }
  return conversions::TranscodeIntoNewBlock(text, from, to, mode, header, trailer, kMaxTextBytes,
                                            kTextMemory);
}

[[gnu::noinline]] REALstring ConvertToStringGenerally(std::span<const uint8_t> text, uint32_t from,
                                                      uint32_t to, Malformed mode) {
  const conversions::NewBlock b =
      ConvertIntoBlock(text, from, to, mode, kStringHeader, kStringTerminator);
  if (!b.block) return nullptr;
  b.block[kStringHeader + b.length] = 0;
  return AdoptString(b.block, b.length, to);
}

// The short path: a short text converted straight into a block given back to
// the slab, which holds the string from the start.
REALstring ConvertToString(std::span<const uint8_t> text, uint32_t from, uint32_t to,
                           Malformed mode) {
  constexpr size_t kRoom = kSmallBlock - kStringHeader - kStringTerminator;
  State* state = internal::MadeState();
  if (kKeepsSmallBlocks && state && text.size() <= kSmallBlock && state->small.HasFree()) {
    const conversions::Shape* shape = conversions::ShapeOf(from, to, mode);
    if (!shape) return nullptr;
    if (shape->Most(text.size()) <= kRoom) {
      auto* block = static_cast<uint8_t*>(state->small.PopFor(Content::kString));
      uint8_t* out = block + kStringHeader;
      size_t length = text.size();
      if (shape->copy) {
        CopyText(out, text);
      } else {
        const int64_t written = ConvertShortText(text, from, to, mode, *shape, out, kRoom);
        if (written < 0) {
          state->small.GiveFrom(block, Content::kString);
          return nullptr;
        }
        length = static_cast<size_t>(written);
      }
      out[length] = 0;
      auto* s = reinterpret_cast<REALstringStruct*>(block);
      s->referenceCount = 1;
      s->encoding = to;
      s->byteLength = static_cast<int32_t>(length);
      s->bytes = out;
      return s;
    }
  }
  return ConvertToStringGenerally(text, from, to, mode);
}

}  // namespace

namespace internal {

// Struct and bytes share one allocation, so the string is freed from its
// handle alone.
namespace {

// A string in `block` of the slab, which holds it already.
[[gnu::always_inline]] inline REALstring FillShortString(uint8_t* block, std::span<const uint8_t> bytes,
                                                         uint32_t encoding) {
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  auto* s = reinterpret_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(bytes.size());
  s->bytes = block + kStringHeader;
  return s;
}

// MakeString of a string that does not go into the slab.
[[gnu::noinline]] REALstring MakeStringOutsideTheSlab(std::span<const uint8_t> bytes,
                                                      uint32_t encoding) {
  if (bytes.size() > kMaxTextBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocateBlock(StringBlockSize(bytes.size())));
  if (!block) return nullptr;
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  return AdoptString(block, bytes.size(), encoding);
}

// MakeString of a string that does not go into a block given back to the
// slab: a fresh block of the slab, or the C library's.
[[gnu::noinline]] REALstring MakeStringGenerally(std::span<const uint8_t> bytes, uint32_t encoding) {
  if (kKeepsSmallBlocks && StringBlockSize(bytes.size()) <= kSmallBlock) {
    if (auto* block = static_cast<uint8_t*>(S().small.TakeFor(Content::kString))) {
      return FillShortString(block, bytes, encoding);
    }
  }
  return MakeStringOutsideTheSlab(bytes, encoding);
}

}  // namespace

// The short path: a short string in a block given back to the slab, which
// holds it from the start.
REALstring MakeString(std::span<const uint8_t> bytes, uint32_t encoding) {
  if (!kKeepsSmallBlocks || StringBlockSize(bytes.size()) > kSmallBlock) {
    return MakeStringOutsideTheSlab(bytes, encoding);
  }
  State* state = internal::MadeState();
  if (state && state->small.HasFree()) {
    return FillShortString(static_cast<uint8_t*>(state->small.PopFor(Content::kString)), bytes,
                           encoding);
  }
  return MakeStringGenerally(bytes, encoding);
}

bool IsLiveInSet(REALstring s) { return S().strings.contains(s); }


namespace {

// The last Unlock of a string that is not in the slab, and the check of one
// that is in neither.
[[gnu::noinline]] void UnlockOutsideTheSlab(REALstring s, const char* operation) {
  State& state = S();
  if (!state.strings.contains(s)) Stop(operation, "not a live host string", s);
  if (s->referenceCount <= 0) Stop(operation, "reference count below zero", s);
  if (--s->referenceCount > 0) return;
  state.strings.erase(s);
  if (IsBorrowed(s)) {
    Borrow borrow;
    std::memcpy(&borrow, reinterpret_cast<uint8_t*>(s) + kStringHeader, sizeof borrow);
    std::free(s);
    if (borrow.release) borrow.release(borrow.context);
    return;
  }
  ReleaseBlock(s, StringBlockSize(static_cast<size_t>(s->byteLength)));
}

}  // namespace

namespace {

}  // namespace

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  // (Only a string outside the slab can come before the state is made.)
  State* state = internal::MadeState();
  if (state && state->small.Holds(s, Content::kString)) {
    if (s->referenceCount <= 0) Stop(operation, "reference count below zero", s);
    if (--s->referenceCount == 0) state->small.GiveFrom(s, Content::kString);
    return;
  }
  UnlockOutsideTheSlab(s, operation);
}

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

REALstring BuildString(const void* bytes, int32_t byteCount) {
  // (The state is made by the first host call, so only a first call asks
  // S() to make it.)
  State* state = internal::MadeState();
  if (!state) state = &S();
  if (state->failures[static_cast<size_t>(testing::HostCall::BuildString)].Fires()) return nullptr;
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  // A freshly built string is untagged until REALSetStringEncoding tags it.
  return internal::MakeString({static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)},
                              EncodingNone);
}

namespace {

[[gnu::noinline]] void SetStringEncodingGenerally(REALstring s, uint32_t encoding) {
  if (!s) return;
  RequireLiveString(s, "REALSetStringEncoding");
  s->encoding = encoding;
}

[[gnu::noinline]] uint32_t GetStringEncodingGenerally(REALstring s) {
  if (!s) return 0;
  RequireLiveString(s, "REALGetStringEncoding");
  return s->encoding;
}

}  // namespace

void SetStringEncoding(REALstring s, uint32_t encoding) {
  State* state = internal::MadeState();
  if (__builtin_expect(state && state->small.Holds(s, Content::kString), 1)) {
    s->encoding = encoding;
    return;
  }
  SetStringEncodingGenerally(s, encoding);
}

uint32_t GetStringEncoding(REALstring s) {
  State* state = internal::MadeState();
  if (__builtin_expect(state && state->small.Holds(s, Content::kString), 1)) return s->encoding;
  return GetStringEncodingGenerally(s);
}

namespace {

[[gnu::noinline]] REALstring ConvertStringGenerally(REALstring s, uint32_t encoding) {
  if (s) RequireLiveString(s, "REALConvertString");
  if (internal::Fails(testing::HostCall::ConvertString) || !s) return nullptr;
  return ConvertToString(Span(s), s->encoding, encoding, Malformed::kReplace);
}

}  // namespace

REALstring ConvertString(REALstring s, uint32_t encoding) {
  State* state = internal::MadeState();
  if (__builtin_expect(state && state->small.Holds(s, Content::kString), 1)) {
    if (state->failures[static_cast<size_t>(testing::HostCall::ConvertString)].Fires()) return nullptr;
    return ConvertToString(Span(s), s->encoding, encoding, Malformed::kReplace);
  }
  return ConvertStringGenerally(s, encoding);
}

void LockString(REALstring s) {
  if (!s) return;
  RequireLiveString(s, "REALLockString");
  if (s->referenceCount <= 0) Stop("REALLockString", "reference count below zero", s);
  if (s->referenceCount == std::numeric_limits<int32_t>::max()) {
    Stop("REALLockString", "reference count overflows", s);
  }
  ++s->referenceCount;
}

void UnlockString(REALstring s) { internal::Unlock(s, "REALUnlockString"); }

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  if (s) RequireLiveString(s, "PluginGetStringData");
  if (internal::Fails(testing::HostCall::GetStringData) || !s || !out) return 0;
  // EncodingNone asks for the raw bytes, whatever the string's tag.
  const uint32_t from = encoding == EncodingNone ? EncodingNone : s->encoding;
  const conversions::NewBlock b =
      ConvertIntoBlock(Span(s), from, encoding, Malformed::kReplace, 0, kStringDataTerminator);
  if (!b.block) return 0;
  std::memset(b.block + b.length, 0, kStringDataTerminator);
  internal::State& state = S();
  if (state.small.Owns(b.block)) {
    state.small.Fill(b.block, Content::kStringData);
  } else if (!state.stringData.insert(b.block)) {
    ReleaseBlock(b.block, b.size);
    return 0;
  }
  *out = REALstringData{};
  out->data = b.block;
  out->length = static_cast<int32_t>(b.length);
  out->encoding = encoding;
  return 1;
}

void DisposeStringData(REALstringData* record) {
  if (!record || !record->data) return;
  internal::State& state = S();
  if (state.small.Holds(record->data, Content::kStringData)) {
    state.small.Give(record->data);
    *record = REALstringData{};
    return;
  }
  if (!state.stringData.erase(record->data)) {
    Stop("PluginDisposeStringData", "not a string-data copy that the runtime handed out",
         record->data);
  }
  ReleaseBlock(record->data, static_cast<size_t>(record->length) + kStringDataTerminator);
  *record = REALstringData{};
}

const char* StringGetCString(REALstring s) {
  if (!s) return nullptr;
  RequireLiveString(s, "StringGetCString");
  return reinterpret_cast<const char*>(s->bytes);
}

}  // namespace entry

// ---- For host programs -----------------------------------------------------------

REALstring NewString(std::span<const uint8_t> bytes, uint32_t encoding) {
  return internal::MakeString(bytes, encoding);
}

REALstring NewString(std::string_view bytes, uint32_t encoding) {
  return internal::MakeString({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                              encoding);
}

REALstring NewBorrowedString(std::span<const uint8_t> bytes, uint32_t encoding,
                             void (*release)(void* context), void* context) {
  auto* block = bytes.size() <= kMaxTextBytes ? static_cast<uint8_t*>(std::malloc(kBorrowedBlock))
                                              : nullptr;
  if (!block) {
    if (release) release(context);
    return nullptr;
  }
  const Borrow borrow{release, context};
  std::memcpy(block + kStringHeader, &borrow, sizeof borrow);
  auto* s = reinterpret_cast<REALstringStruct*>(block);
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(bytes.size());
  // The runtime never writes a string's bytes; the plug-in must not either.
  s->bytes = const_cast<uint8_t*>(bytes.data());
  if (!S().strings.insert(s)) {
    std::free(block);
    if (release) release(context);
    return nullptr;
  }
  return s;
}

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  return ConvertToString({reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()},
                         EncodingUTF8, encoding, Malformed::kFail);
}

void Release(REALstring s) { internal::Unlock(s, "Release"); }

std::vector<uint8_t> Bytes(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "Bytes");
  return {s->bytes, s->bytes + s->byteLength};
}

std::string ByteString(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "ByteString");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

std::string_view BytesView(REALstring s) {
  if (!s) return {};
  RequireLiveString(s, "BytesView");
  return {reinterpret_cast<const char*>(s->bytes), static_cast<size_t>(s->byteLength)};
}

bool IsLiveString(REALstring s) { return s && internal::IsLive(s); }

std::optional<std::string> Text(REALstring s) {
  if (!s) return std::nullopt;
  RequireLiveString(s, "Text");
  auto utf8 = conversions::Transcode(Span(s), s->encoding, EncodingUTF8, Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

}  // namespace runtime
