// Host strings and string-data copies: the string primitives, the entry
// points that build, tag, convert, lock, unlock and copy strings, and the
// functions with which host programs make and read them.
#include "runtime/runtime_strings.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runtime {
namespace internal {

// DisposeStringData of a copy that is not one of the calling thread's own.
[[gnu::cold, gnu::noinline]] void DisposeDataElsewhere(void* data, size_t length, Shard* mine);

}  // namespace internal

namespace {

using conversions::Malformed;
using internal::RequireLiveString;
using internal::S;
using internal::Shard;
using internal::SmallBlocks;
using internal::Stop;

// A string's bytes, then this many zero bytes: one for the string, four for a
// string-data copy (more than the one that callers rely on).
constexpr size_t kStringTerminator = 1;
constexpr size_t kStringDataTerminator = 4;
// A copy's block: its bytes and zero bytes, but never fewer than
// internal::kMinDataBlock bytes in all.
constexpr size_t kStringDataTrailer =
    internal::kMinDataBlock > kStringDataTerminator ? internal::kMinDataBlock : kStringDataTerminator;
// A string's block starts with its struct and the runtime's fields, its
// bytes right after (StringBlock).
constexpr size_t kStringHeader = sizeof(internal::StringBlock);
// The longest text that a string or a string-data copy can hold.
constexpr uint64_t kMaxTextBytes = std::numeric_limits<int32_t>::max();

std::span<const uint8_t> Span(REALstring s) { return {s->bytes, static_cast<size_t>(s->byteLength)}; }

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
// and zero bytes included) takes a block of exactly that many from the
// thread's slab of small blocks (runtime/small_blocks.h), or from the C
// library while the slab is full; larger ones are the C library's, of at
// least the size asked: up to internal::FreedBlocks::kMostBytes, one that the
// thread freed lately where one fits (runtime/freed_blocks.h). The sanitizer
// build has neither the slab nor the freed blocks and asks for exact sizes,
// so that an overrun or a use after release is caught.
constexpr size_t kSmallBlock = internal::SmallBlocks::kBytes;
using Content = internal::SmallBlocks::Content;
using internal::FreedBlocks;

// A block of the C library of at least `bytes` bytes (more than
// kSmallBlock) for the thread of `mine`; null when memory is short.
[[gnu::always_inline]] inline void* AllocateLargeBlock(Shard* mine, size_t bytes) {
  if (kKeepsSmallBlocks && mine && bytes <= FreedBlocks::kMostBytes) return mine->freed.Take(bytes);
  return std::malloc(bytes);
}

// Frees a block of the C library that `holder`'s slab or set held, asked for
// at least `asked` bytes: kept for the thread's next when `holder` is the
// calling thread's own shard, else given back to the C library at once.
[[gnu::always_inline]] inline void FreeLargeBlock(Shard* holder, void* block, size_t asked) {
  if (kKeepsSmallBlocks && holder && holder == ThreadShards<Shard>::Current()) {
    return holder->freed.Give(block, asked);
  }
  std::free(block);
}

// A block for the calling thread. (Both are inlined where strings are made
// and released: a call makes and releases a few.)
[[gnu::always_inline]] inline void* AllocateBlock(size_t bytes) {
  if (!kKeepsSmallBlocks) return std::malloc(bytes);
  if (bytes > kSmallBlock) {
    return AllocateLargeBlock(bytes <= FreedBlocks::kMostBytes ? internal::Mine() : nullptr, bytes);
  }
  if (Shard* mine = internal::Mine()) {
    if (void* block = mine->small.Take()) return block;
  }
  return std::malloc(kSmallBlock);
}

// Gives back a block of `holder`'s of at least `asked` bytes: of its slab, or
// the C library's.
[[gnu::always_inline]] inline void ReleaseBlockOf(Shard* holder, void* block, size_t asked) {
  if (holder && holder->small.Owns(block)) return holder->small.Give(block);
  FreeLargeBlock(holder, block, asked);
}

// Gives back a block that the calling thread allocated, `bytes` as asked.
[[gnu::always_inline]] inline void ReleaseBlock(void* block, size_t bytes) {
  if (!block) return;
  ReleaseBlockOf(ThreadShards<Shard>::Current(), block, bytes);
}

// Only blocks that are not small are cut: a small one must keep the full size
// of the blocks it may be kept among. A block that the thread may keep when
// it is freed (FreedBlocks) keeps its room unless more than half of it is
// unused: cut, it would no longer serve a request of the size it was made
// for, and the next such request would be a new block of the C library, and
// its cut another walk of the library's bins.
void* ShrinkBlock(void* block, size_t from, size_t to) {
  if (from <= kSmallBlock || to <= kSmallBlock) return nullptr;
  if (kKeepsSmallBlocks && from <= FreedBlocks::kMostBytes && to >= from / 2) return block;
  return std::realloc(block, to);
}

constexpr conversions::BlockMemory kTextMemory = {&AllocateBlock, &ReleaseBlock, &ShrinkBlock};

// The size in all of the block of a string with `length` bytes, as it is
// given back.
size_t StringBlockSize(size_t length) { return kStringHeader + length + kStringTerminator; }

// The struct and the runtime's fields of a new string at `block`, with one
// reference counted by the making thread.
[[gnu::always_inline]] inline REALstring StartString(uint8_t* block, uint8_t* bytes, size_t length, uint32_t encoding) {
  auto* b = reinterpret_cast<internal::StringBlock*>(block);
  REALstring s = &b->s;
  s->referenceCount = 1;
  s->encoding = encoding;
  s->byteLength = static_cast<int32_t>(length);
  s->bytes = bytes;
  b->shared = 0;
  b->handedBack = 0;
  return s;
}

// The string whose struct heads `block` (kStringHeader bytes, then `length`
// bytes and the terminator), counted alive on the thread of `mine`; null,
// with the block given back, when its set cannot grow.
[[gnu::always_inline]] inline REALstring AdoptString(Shard* mine, uint8_t* block, size_t length, uint32_t encoding) {
  REALstring s = StartString(block, block + kStringHeader, length, encoding);
  if (mine && mine->small.Owns(block)) {
    mine->small.Fill(block, Content::kString);
  } else if (!mine || !mine->strings.insert(s)) {
    ReleaseBlockOf(mine, block, kStringHeader + length + kStringTerminator);
    return nullptr;
  }
  return s;
}

// A borrowed string's block: the struct and the runtime's fields, then what
// gives its bytes back. Its bytes stand elsewhere, which is how a release
// tells it from an own one.
struct Borrow {
  void (*release)(void* context);
  void* context;
};
constexpr size_t kBorrowedBlock = kStringHeader + sizeof(Borrow);

bool IsBorrowed(REALstring s) { return s->bytes != reinterpret_cast<uint8_t*>(s) + kStringHeader; }

// Frees a dead borrowed string and calls its release, on the thread that
// frees it.
[[gnu::noinline]] void FreeBorrowed(REALstring s) {
  Borrow borrow;
  std::memcpy(&borrow, reinterpret_cast<uint8_t*>(s) + kStringHeader, sizeof borrow);
  std::free(s);
  if (borrow.release) borrow.release(borrow.context);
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
bool WriteAsciiUnits(const uint8_t* in, size_t count, size_t fromUnit, uint8_t* out, size_t toUnit) {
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
[[gnu::always_inline]] inline conversions::NewBlock ConvertIntoBlock(std::span<const uint8_t> text, uint32_t from,
                                                                     uint32_t to, Malformed mode, size_t header,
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
  return conversions::TranscodeIntoNewBlock(text, from, to, mode, header, trailer, kMaxTextBytes, kTextMemory);
}

[[gnu::noinline]] REALstring ConvertToStringGenerally(Shard* mine, std::span<const uint8_t> text, uint32_t from,
                                                      uint32_t to, Malformed mode) {
  if (mine && mine->anyHandedBack.load(std::memory_order_relaxed)) internal::TakeHandedBack(*mine);
  const conversions::NewBlock b = ConvertIntoBlock(text, from, to, mode, kStringHeader, kStringTerminator);
  if (!b.block) return nullptr;
  b.block[kStringHeader + b.length] = 0;
  return AdoptString(mine, b.block, b.length, to);
}

// The text converted into a new string made on the thread of `mine` (the
// caller's Mine()). The short path: a short text converted straight into a
// block given back to the thread's slab, which holds the string from the
// start. (Inlined where it is called: the entry point's short path then
// knows `mine` is there.)
[[gnu::always_inline]] inline REALstring ConvertToString(Shard* mine, std::span<const uint8_t> text, uint32_t from,
                                                         uint32_t to, Malformed mode) {
  constexpr size_t kRoom = kSmallBlock - kStringHeader - kStringTerminator;
  if (kKeepsSmallBlocks && mine && text.size() <= kSmallBlock && mine->small.HasFree()) {
    const conversions::Shape* shape = conversions::ShapeOf(from, to, mode);
    if (!shape) return nullptr;
    if (shape->Most(text.size()) <= kRoom) {
      auto* block = static_cast<uint8_t*>(mine->small.PopFor(Content::kString));
      uint8_t* out = block + kStringHeader;
      size_t length = text.size();
      if (shape->copy) {
        CopyText(out, text);
      } else {
        const int64_t written = ConvertShortText(text, from, to, mode, *shape, out, kRoom);
        if (written < 0) {
          mine->small.GiveFrom(block, Content::kString);
          return nullptr;
        }
        length = static_cast<size_t>(written);
      }
      out[length] = 0;
      return StartString(block, out, length, to);
    }
  }
  return ConvertToStringGenerally(mine, text, from, to, mode);
}

}  // namespace

namespace internal {
namespace {

// Why a string is handed back to its shard's thread (StringBlock::handedBack's
// low bits): to merge its counts, after another thread drove `shared` below
// zero; or to be freed, after another thread dropped its last reference.
constexpr uintptr_t kToMerge = 1;
constexpr uintptr_t kToFree = 2;
constexpr uintptr_t kReasonBits = 3;
static_assert(alignof(StringBlock) > kReasonBits);

// Frees a dead string of `holder`'s (the thread's own, or an orphan's under
// the lock): its block goes back to the slab, or its entry leaves the set.
[[gnu::always_inline]] inline void FreeString(Shard& holder, REALstring s) {
  // (A string of the slab is marked live, or dead since another thread
  // dropped its last reference.)
  if (holder.small.Owns(s)) return holder.small.GiveFrom(s, Content::kString);
  holder.strings.erase(s);
  if (__builtin_expect(IsBorrowed(s), 0)) return FreeBorrowed(s);
  FreeLargeBlock(&holder, s, StringBlockSize(static_cast<size_t>(s->byteLength)));
}

// Frees a string that died on the thread of `counter` (when known) while
// `holder`'s set held it.
void FreeStringDeadElsewhere(Shard& holder, REALstring s, Shard* counter) {
  FreeString(holder, s);
  if (counter && counter != &holder) {
    holder.stringsAdjust.Add(1);
    counter->stringsAdjust.Add(-1);
  }
}

// The thread that owns `holder` (or, for an orphan, any thread under the
// lock) hands the string's own count over to `shared`; a string that this
// leaves without references is freed, and counted as dead on `counter`.
void Merge(Shard& holder, REALstring s, Shard* counter) {
  if (IsMerged(SharedOf(s).load(std::memory_order_acquire))) return;
  const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
  OwnCount(s).store(0, std::memory_order_relaxed);
  const int64_t shared = SharedOf(s).fetch_add(own + kMerged, std::memory_order_acq_rel) + own + kMerged;
  if (SharedCount(shared) < 0) Stop("REALUnlockString", "reference count below zero", s);
  if (SharedCount(shared) > 0) return;
  FreeStringDeadElsewhere(holder, s, counter);
}

// Settles one string handed back to `holder`; the caller holds the lock.
void SettleLocked(Shard& holder, REALstring s, uintptr_t reason, Shard* counter) {
  if (reason == kToFree) {
    // Counted where it died.
    FreeString(holder, s);
    holder.stringsAdjust.Add(1);
  } else {
    Merge(holder, s, counter);
  }
}

void FreeDataLocked(Shard& holder, void* data);

// Settles everything handed back to `mine`; the caller holds the lock.
void SettleHandedBackLocked(Shard& mine) {
  for (uintptr_t next = mine.handedBackStrings; next;) {
    auto* b = reinterpret_cast<StringBlock*>(next);
    next = b->handedBack & ~kReasonBits;
    const uintptr_t reason = b->handedBack & kReasonBits;
    b->handedBack = 0;
    SettleLocked(mine, &b->s, reason, &mine);
  }
  mine.handedBackStrings = 0;
  for (void* data = mine.handedBackData; data;) {
    void* next;
    std::memcpy(&next, data, sizeof next);
    FreeDataLocked(mine, data);
    data = next;
  }
  mine.handedBackData = nullptr;
  mine.anyHandedBack.store(false, std::memory_order_relaxed);
}

[[gnu::cold, gnu::noinline]] void SettleHandedBack(Shard& mine) {
  std::lock_guard<std::mutex> hold(S().shards.lock());
  SettleHandedBackLocked(mine);
}

// Whether a string found in a shard's set is alive: not one whose counts
// came to zero, waiting for its thread to free it.
bool AliveInItsSet(REALstring s) {
  const int64_t shared = SharedOf(s).load(std::memory_order_acquire);
  return !IsMerged(shared) || SharedCount(shared) > 0;
}

// The shard whose slab or set holds `s`, alive or not, or null; the caller
// holds the lock.
Shard* StringShardLocked(REALstring s) {
  Shard* holder = nullptr;
  S().shards.ForEachLocked([&](Shard& shard) {
    if (!holder && (shard.small.HoldsSeenFromAnotherThread(s, Content::kString) ||
                    shard.small.HoldsSeenFromAnotherThread(s, Content::kDeadString) ||
                    shard.strings.containsFromAnotherThread(s))) {
      holder = &shard;
    }
  });
  return holder;
}

Shard* StringHolderLocked(REALstring s) {
  Shard* holder = StringShardLocked(s);
  return holder && AliveInItsSet(s) ? holder : nullptr;
}

// Hands `s` back to the thread of the shard that holds it, for `reason`; with
// no such thread, settles it here and counts it on `mine`.
[[gnu::cold, gnu::noinline]] void HandBack(REALstring s, uintptr_t reason, Shard* mine) {
  std::lock_guard<std::mutex> hold(S().shards.lock());
  // Held even when dead: its thread has not freed it yet.
  Shard* holder = StringShardLocked(s);
  if (!holder) return;
  if (holder->orphaned) return SettleLocked(*holder, s, reason, mine);
  // Dead for every short path from now on, though its thread gives it back
  // only when it settles what was handed back.
  if (reason == kToFree && holder->small.OwnsSeenFromAnotherThread(s)) {
    holder->small.MarkDead(s, Content::kDeadString);
  }
  StringBlock& b = BlockOf(s);
  if (b.handedBack & kReasonBits) {
    // Already in the list: a reason to free outranks one to merge.
    if (reason == kToFree) b.handedBack = (b.handedBack & ~kReasonBits) | kToFree;
    return;
  }
  b.handedBack = holder->handedBackStrings | reason;
  holder->handedBackStrings = reinterpret_cast<uintptr_t>(&b);
  holder->anyHandedBack.store(true, std::memory_order_relaxed);
}

// Drops a reference counted in `shared`: one taken on another thread, or
// any once the own count was handed over. `holderIsMine`: the string lives in
// the calling thread's own set.
void DropShared(REALstring s, const char* operation, bool holderIsMine) {
  Shard* mine = Mine();
  const int64_t shared = SharedOf(s).fetch_sub(1, std::memory_order_acq_rel) - 1;
  const int64_t count = SharedCount(shared);
  if (!IsMerged(shared)) {
    // The own thread's count still holds it; one that was handed over
    // drives this below zero, and the own thread must merge.
    if (count < 0) HandBack(s, kToMerge, mine);
    return;
  }
  if (count > 0) return;
  if (count < 0) Stop(operation, "reference count below zero", s);
  if (holderIsMine) return FreeString(*mine, s);
  if (mine) mine->stringsAdjust.Add(-1);
  HandBack(s, kToFree, mine);
}

}  // namespace

Shard* ClaimShard() { return S().shards.Mine(); }

Shard* LocateElsewhere(REALstring s, const char* operation) {
  bool alive = false;
  if (s) {
    std::lock_guard<std::mutex> hold(S().shards.lock());
    alive = StringHolderLocked(s) != nullptr;
  }
  // Stopped without the lock, since the stop hook may call the runtime.
  if (!alive) Stop(operation, "not a live host string", s);
  return nullptr;
}

bool IsLive(REALstring s) {
  if (!s) return false;
  Shard* mine = Mine();
  if (mine && HoldsString(*mine, s) && AliveInItsSet(s)) return true;
  std::lock_guard<std::mutex> hold(S().shards.lock());
  return StringHolderLocked(s) != nullptr;
}

int32_t ReferencesOf(REALstring s) {
  return static_cast<int32_t>(OwnCount(s).load(std::memory_order_relaxed) +
                              SharedCount(SharedOf(s).load(std::memory_order_acquire)));
}

namespace {

// A string in `block` of the slab, which holds it already.
[[gnu::always_inline]] inline REALstring FillShortString(uint8_t* block, std::span<const uint8_t> bytes,
                                                         uint32_t encoding) {
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  return StartString(block, block + kStringHeader, bytes.size(), encoding);
}

// MakeString of a string that does not go into the slab: struct and bytes
// share one allocation, so the string is freed from its handle alone.
[[gnu::noinline]] REALstring MakeStringOutsideTheSlab(Shard* mine, std::span<const uint8_t> bytes, uint32_t encoding) {
  if (bytes.size() > kMaxTextBytes || !mine) return nullptr;
  if (mine->anyHandedBack.load(std::memory_order_relaxed)) TakeHandedBack(*mine);
  auto* block = static_cast<uint8_t*>(AllocateLargeBlock(mine, StringBlockSize(bytes.size())));
  if (!block) return nullptr;
  CopyText(block + kStringHeader, bytes);
  block[kStringHeader + bytes.size()] = 0;
  return AdoptString(mine, block, bytes.size(), encoding);
}

// MakeString of a string that does not go into a block given back to the
// slab: a fresh block of the slab, or the C library's; what other threads
// handed back is settled first.
[[gnu::noinline]] REALstring MakeStringGenerally(Shard* mine, std::span<const uint8_t> bytes, uint32_t encoding) {
  if (!mine) return nullptr;
  if (mine->anyHandedBack.load(std::memory_order_relaxed)) TakeHandedBack(*mine);
  if (mine->small.HasFree()) {
    return FillShortString(static_cast<uint8_t*>(mine->small.PopFor(Content::kString)), bytes, encoding);
  }
  if (auto* block = static_cast<uint8_t*>(mine->small.TakeFor(Content::kString))) {
    return FillShortString(block, bytes, encoding);
  }
  return MakeStringOutsideTheSlab(mine, bytes, encoding);
}

}  // namespace

// The short path: a short string in a block given back to the slab, which
// holds it from the start.
REALstring MakeString(Shard* mine, std::span<const uint8_t> bytes, uint32_t encoding) {
  if (!kKeepsSmallBlocks || StringBlockSize(bytes.size()) > kSmallBlock) {
    return MakeStringOutsideTheSlab(mine, bytes, encoding);
  }
  // (What other threads handed back waits for a longer path: the short paths
  // never meet it, since it is marked dead or not a string of the slab.)
  if (__builtin_expect(mine && mine->small.HasFree(), 1)) {
    return FillShortString(static_cast<uint8_t*>(mine->small.PopFor(Content::kString)), bytes, encoding);
  }
  return MakeStringGenerally(mine, bytes, encoding);
}

namespace {

[[gnu::noinline]] void LockSlow(REALstring s, const char* operation) {
  if (Locate(s, operation)) {
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (own > 0) {
      if (own == std::numeric_limits<int32_t>::max()) Stop(operation, "reference count overflows", s);
      OwnCount(s).store(own + 1, std::memory_order_relaxed);
      return;
    }
    if (!IsMerged(SharedOf(s).load(std::memory_order_acquire))) {
      Stop(operation, "reference count below zero", s);
    }
  }
  if (ReferencesOf(s) == std::numeric_limits<int32_t>::max()) Stop(operation, "reference count overflows", s);
  SharedOf(s).fetch_add(1, std::memory_order_relaxed);
}

[[gnu::noinline]] void UnlockSlow(REALstring s, const char* operation) {
  Shard* home = Locate(s, operation);
  if (!home) return DropShared(s, operation, /*holderIsMine=*/false);
  Shard& mine = *home;
  const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
  if (own > 1) {
    OwnCount(s).store(own - 1, std::memory_order_relaxed);
    return;
  }
  if (own == 1) {
    if (SharedOf(s).load(std::memory_order_acquire) == 0) return FreeString(mine, s);
    OwnCount(s).store(0, std::memory_order_relaxed);
    return Merge(mine, s, &mine);
  }
  // The own count was handed over, or a caller wrote it.
  if (!IsMerged(SharedOf(s).load(std::memory_order_acquire))) {
    Stop(operation, "reference count below zero", s);
  }
  DropShared(s, operation, /*holderIsMine=*/true);
}

}  // namespace

void Lock(REALstring s, const char* operation) {
  if (!s) return;
  // A string of this thread's own, below the top count: one plain store.
  if (Shard* mine = OwnLive(s); __builtin_expect(mine != nullptr, 1)) {
    // (A count handed over to `shared` stays zero.)
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (__builtin_expect(own > 0 && own < std::numeric_limits<int32_t>::max(), 1)) {
      OwnCount(s).store(own + 1, std::memory_order_relaxed);
      return;
    }
  }
  LockSlow(s, operation);
}

void Unlock(REALstring s, const char* operation) {
  if (!s) return;
  // A string of this thread's own: one plain store, or, for its last
  // reference, the string freed. No other thread holds a reference unless
  // `shared` counts one: any thread that took one did so while holding
  // another, which this thread would still count.
  if (Shard* mine = OwnLiveShort(s); __builtin_expect(mine != nullptr, 1)) {
    const int32_t own = OwnCount(s).load(std::memory_order_relaxed);
    if (own > 1) {
      OwnCount(s).store(own - 1, std::memory_order_relaxed);
      return;
    }
    if (__builtin_expect(own == 1 && SharedOf(s).load(std::memory_order_acquire) == 0, 1)) {
      return mine->small.GiveFrom(s, Content::kString);
    }
  }
  UnlockSlow(s, operation);
}

namespace {

// Frees a copy of `holder`'s disposed on another thread; the caller holds the
// lock.
void FreeDataLocked(Shard& holder, void* data) {
  if (holder.small.Owns(data)) {
    holder.small.Give(data);  // live, or marked dead when it was handed back
  } else {
    holder.stringData.erase(data);
    std::free(data);
  }
  holder.dataAdjust.Add(1);
}

// The shard whose slab or set holds the copy at `data`, or null; the caller
// holds the lock.
Shard* DataHolderLocked(const void* data) {
  Shard* holder = nullptr;
  S().shards.ForEachLocked([&](Shard& shard) {
    if (!holder && (shard.small.HoldsSeenFromAnotherThread(data, Content::kStringData) ||
                    shard.small.HoldsSeenFromAnotherThread(data, Content::kDeadData) ||
                    shard.stringData.containsFromAnotherThread(data))) {
      holder = &shard;
    }
  });
  return holder;
}

}  // namespace

void DisposeDataElsewhere(void* data, size_t length, Shard* mine) {
  (void)length;
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(S().shards.lock());
    Shard* holder = DataHolderLocked(data);
    // One already handed back is disposed of twice.
    bool waiting = false;
    if (holder) {
      for (void* d = holder->handedBackData; d && !waiting; std::memcpy(&d, d, sizeof d)) waiting = d == data;
    }
    if (holder && !waiting) {
      found = true;
      if (holder->orphaned || holder == mine) {
        FreeDataLocked(*holder, data);
      } else {
        // Only its own thread takes it from its slab or set; in the slab it is
        // dead for every short path from now on.
        if (holder->small.OwnsSeenFromAnotherThread(data)) holder->small.MarkDead(data, Content::kDeadData);
        std::memcpy(data, &holder->handedBackData, sizeof(void*));
        holder->handedBackData = data;
        holder->anyHandedBack.store(true, std::memory_order_relaxed);
      }
      if (mine) mine->dataAdjust.Add(-1);
    }
  }
  if (!found) Stop("PluginDisposeStringData", "not a string-data copy that the runtime handed out", data);
}

void Shard::Leave(std::mutex& lock) {
  // Released while the shard is still this thread's: the object may hold
  // strings of this thread.
  if (REALobject pending = pendingException) {
    pendingException = nullptr;
    UnlockObject(pending, "the end of a thread");
  }
  // What other threads handed back is settled; the slab, the sets and what
  // they hold stay for the thread that takes the shard over.
  std::lock_guard<std::mutex> hold(lock);
  SettleHandedBackLocked(*this);
  // (Freed on no thread's behalf from here on: the shard is no longer the
  // thread's own, so what it frees goes back to the C library.)
  freed.Clear();
  orphaned = true;
}

void TakeHandedBack(Shard& mine) { SettleHandedBack(mine); }

}  // namespace internal

// ---- Entry points ------------------------------------------------------------

namespace entry {

namespace {

// BuildString on a thread's first call, or while a test watches the calls.
[[gnu::noinline]] REALstring BuildStringGenerally(const void* bytes, int32_t byteCount) {
  internal::Shard* mine = internal::Mine();  // claims one on the thread's first call
  if (internal::Fails(testing::HostCall::kBuildString, mine)) return nullptr;
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  return internal::MakeString(mine, {static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)}, EncodingNone);
}

}  // namespace

REALstring BuildString(const void* bytes, int32_t byteCount) {
  Shard* mine = ThreadShards<Shard>::Current();
  if (__builtin_expect(!mine || internal::gWatched.load(std::memory_order_relaxed), 0)) {
    return BuildStringGenerally(bytes, byteCount);
  }
  if (byteCount < 0 || (!bytes && byteCount > 0)) return nullptr;
  // A freshly built string is untagged until REALSetStringEncoding tags it.
  return internal::MakeString(mine, {static_cast<const uint8_t*>(bytes), static_cast<size_t>(byteCount)}, EncodingNone);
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

[[gnu::noinline]] REALstring ConvertStringGenerally(REALstring s, uint32_t encoding) {
  if (s) RequireLiveString(s, "REALConvertString");
  Shard* mine = internal::Mine();
  if (internal::Fails(testing::HostCall::kConvertString, mine) || !s) return nullptr;
  return ConvertToString(mine, Span(s), s->encoding, encoding, Malformed::kReplace);
}

}  // namespace

// The short paths: a short string of the calling thread's own slab.
void SetStringEncoding(REALstring s, uint32_t encoding) {
  if (__builtin_expect(internal::OwnLiveShort(s) != nullptr, 1)) {
    s->encoding = encoding;
    return;
  }
  SetStringEncodingGenerally(s, encoding);
}

uint32_t GetStringEncoding(REALstring s) {
  if (__builtin_expect(internal::OwnLiveShort(s) != nullptr, 1)) return s->encoding;
  return GetStringEncodingGenerally(s);
}

// (While a test watches the calls, the general form counts this one: the
// short path then needs no frame of its own.)
REALstring ConvertString(REALstring s, uint32_t encoding) {
  Shard* mine = internal::OwnLiveShort(s);
  if (__builtin_expect(mine != nullptr && !internal::gWatched.load(std::memory_order_relaxed), 1)) {
    return ConvertToString(mine, Span(s), s->encoding, encoding, Malformed::kReplace);
  }
  return ConvertStringGenerally(s, encoding);
}

void LockString(REALstring s) { internal::Lock(s, "REALLockString"); }

void UnlockString(REALstring s) { internal::Unlock(s, "REALUnlockString"); }

RBBoolean GetStringData(REALstring s, uint32_t encoding, REALstringData* out) {
  Shard* mine = s ? internal::OwnLive(s) : nullptr;
  if (!mine) {
    if (s) RequireLiveString(s, "PluginGetStringData");
    mine = internal::Mine();
  }
  if (internal::Fails(testing::HostCall::kGetStringData, mine) || !s || !out || !mine) return 0;
  // EncodingNone asks for the raw bytes, whatever the string's tag.
  const uint32_t from = encoding == EncodingNone ? EncodingNone : s->encoding;
  const conversions::NewBlock b = ConvertIntoBlock(Span(s), from, encoding, Malformed::kReplace, 0, kStringDataTrailer);
  if (!b.block) return 0;
  std::memset(b.block + b.length, 0, kStringDataTrailer);
  if (mine->small.Owns(b.block)) {
    mine->small.Fill(b.block, Content::kStringData);
  } else if (!mine->stringData.insert(b.block)) {
    ReleaseBlock(b.block, b.size);
    return 0;
  }
  *out = REALstringData{};
  out->data = b.block;
  out->length = static_cast<int32_t>(b.length);
  out->encoding = encoding;
  return 1;
}

namespace {

[[gnu::noinline]] void DisposeStringDataGenerally(void* data, size_t length) {
  Shard* mine = internal::Mine();
  // Copies handed back by other threads go first: one of them disposed of
  // here again is then not found.
  if (mine && mine->anyHandedBack.load(std::memory_order_relaxed)) internal::TakeHandedBack(*mine);
  if (mine && mine->small.Holds(data, Content::kStringData)) return mine->small.Give(data);
  if (mine && mine->stringData.erase(data)) return FreeLargeBlock(mine, data, length + kStringDataTrailer);
  internal::DisposeDataElsewhere(data, length, mine);
}

}  // namespace

void DisposeStringData(REALstringData* record) {
  if (!record || !record->data) return;
  Shard* mine = ThreadShards<Shard>::Current();
  void* data = record->data;
  // (A copy of the slab disposed on another thread is marked dead there.)
  if (__builtin_expect(mine && mine->small.Holds(data, Content::kStringData), 1)) {
    mine->small.Give(data);
  } else {
    DisposeStringDataGenerally(data, static_cast<size_t>(record->length));
  }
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
  return internal::MakeString(internal::Mine(), bytes, encoding);
}

REALstring NewString(std::string_view bytes, uint32_t encoding) {
  return internal::MakeString(internal::Mine(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                              encoding);
}

REALstring NewBorrowedString(std::span<const uint8_t> bytes, uint32_t encoding, void (*release)(void* context),
                             void* context) {
  internal::Shard* mine = internal::Mine();
  auto* block = bytes.size() <= kMaxTextBytes && mine ? static_cast<uint8_t*>(std::malloc(kBorrowedBlock)) : nullptr;
  if (!block) {
    if (release) release(context);
    return nullptr;
  }
  const Borrow borrow{release, context};
  std::memcpy(block + kStringHeader, &borrow, sizeof borrow);
  // The runtime never writes a string's bytes; the plug-in must not either.
  REALstring s = StartString(block, const_cast<uint8_t*>(bytes.data()), bytes.size(), encoding);
  if (!mine->strings.insert(s)) {
    std::free(block);
    if (release) release(context);
    return nullptr;
  }
  return s;
}

REALstring NewStringFromText(std::string_view utf8, uint32_t encoding) {
  return ConvertToString(internal::Mine(), {reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()}, EncodingUTF8,
                         encoding, Malformed::kFail);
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

bool IsLiveString(REALstring s) { return internal::IsLive(s); }

int32_t ReferenceCount(REALstring s) {
  if (!s) return 0;
  RequireLiveString(s, "ReferenceCount");
  return internal::ReferencesOf(s);
}

std::optional<std::string> Text(REALstring s) {
  if (!s) return std::nullopt;
  RequireLiveString(s, "Text");
  auto utf8 = conversions::Transcode(Span(s), s->encoding, EncodingUTF8, Malformed::kFail);
  if (!utf8) return std::nullopt;
  return std::string(utf8->begin(), utf8->end());
}

}  // namespace runtime
