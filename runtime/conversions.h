// Text conversion between the host's encoding codes, inside the runtime, and
// the names of the codes. Every conversion that the runtime offers
// (REALConvertString, string-data copies, Convert, Text, NewStringFromText)
// comes down to TranscodeInto, which writes the converted text straight into
// the caller's buffer in one pass: a leading run of ASCII is copied at the
// target's width; UTF-8 to UTF-16 and back go through the runtime's own
// kernels (runtime/utf8_to_utf16.h, runtime/utf16_to_utf8.h), which leave
// each ill-formed piece to ICU; the other pairs of UTF-8, UTF-16 and UTF-32
// through ICU's direct functions, every other pair through two cached ICU
// converters joined by a small pivot buffer. TranscodeThroughConverters is
// the plain reference it is tested against: the whole text decoded into
// UTF-16 by one fresh converter, then encoded by another. The functions that
// take an instruction set run their wide paths with it (the process's choice
// by default, platform/instruction_sets.h); every set gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/instruction_sets.h"

namespace runtime {

// Converts `bytes` from one encoding code to another with the runtime's rules
// (the same as "REALConvertString"); nullopt when either code is unknown.
// Malformed input becomes U+FFFD in a Unicode target and '?' in a single-byte
// one; a character that a single-byte target cannot hold becomes '?'. To
// EncodingNone, or to the source's own code, the bytes are copied unchanged.
// EncodingNone as the source is read as Mac Roman.
std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> bytes, uint32_t from, uint32_t to);
// Whether the runtime knows the encoding code.
bool IsKnownEncoding(uint32_t encoding);

// The codes' names, for tools and tests: "MacRoman", "UTF16", "WindowsLatin1",
// "ASCII", "UTF8", "UTF32", "None". nullopt for a name or code not among them.
std::optional<uint32_t> EncodingFromName(std::string_view name);
std::optional<std::string_view> EncodingName(uint32_t encoding);

}  // namespace runtime

namespace runtime::conversions {

enum class Malformed {
  // The host's rules: malformed input becomes U+FFFD in a Unicode target and
  // '?' in a single-byte one; a character that a single-byte target cannot
  // hold becomes '?'. Converting to EncodingNone, or to the source's own code,
  // copies the bytes unchanged, whatever they hold.
  kReplace,
  // Exact conversion: malformed input or an unmappable character fails the
  // whole conversion. Nothing is copied unread; EncodingNone counts as Mac
  // Roman on both sides.
  kFail,
};

// `bytes` read in the encoding `from` and written in `to`. EncodingNone as the
// source is read as Mac Roman. UTF-16 and UTF-32 are in host byte order, and a
// byte-order mark is neither added nor stripped (a leading U+FEFF stays a
// character). nullopt when either code is unknown, or (kFail) when the text
// cannot be converted exactly.
// Example: Transcode("\x8E", EncodingMacRoman, EncodingUTF8, kReplace) gives C3 A9.
std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from, uint32_t to,
                                              Malformed mode);
// The same on a given instruction set, which must be supported.
std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from, uint32_t to,
                                              Malformed mode, instruction_sets::Isa isa);

// The most bytes that converting `bytes` from `from` to `to` in `mode` can
// write, in 64 bits so that it cannot wrap: a buffer of this size always
// suffices for TranscodeInto. A leading run of ASCII counts at its exact
// size, the rest at the worst case for its length. 0 when either code is
// unknown, since such a conversion fails whatever the buffer.
// Example: for the UTF-8 bytes "ab\xC3\xA9" to EncodingUTF16 it is 4 + 4 (the
// two bytes after the run could be two malformed ones); to EncodingUTF8 it is
// 4 (a copy).
uint64_t MaxTranscodedSize(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode);

// What converting from `from` to `to` in `mode` comes down to, for a caller
// that takes a short text a shorter way: whether the bytes are copied
// unread, the bytes of one unit of each code, and the most bytes that a text
// of a given size can become (MaxTranscodedSize without looking at the
// text). Every code writes U+0000 to U+007F as one unit of the same value,
// so that a text of such units converts unit by unit. Null when either code
// is unknown.
// Example: from EncodingUTF8 to EncodingUTF16 in kReplace mode: not copied,
// units of 1 and 2 bytes, at most 8 bytes for 4 bytes of text.
struct Shape {
  bool copy = false;
  uint8_t sourceUnit = 1;
  uint8_t targetUnit = 1;
  uint8_t mostPerCharacter = 1;  // bytes of a character, or a malformed piece, at most
  // The most bytes that `size` bytes of text can become: a character (or a
  // malformed piece) a unit, and one for a partial unit at the end.
  uint64_t Most(uint64_t size) const {
    if (copy || size == 0) return size;
    // (Units of 1, 2 or 4 bytes: a shift rather than a division.)
    const uint64_t characters = sourceUnit == 1 ? size : (size >> (sourceUnit / 2)) + 1;
    return characters * mostPerCharacter;
  }
};
const Shape* ShapeOf(uint32_t from, uint32_t to, Malformed mode);

// What TranscodeInto did: kDone with the number of bytes written; kFailed
// where Transcode gives nullopt; kNoRoom when `out` was too small, which
// MaxTranscodedSize bytes never are unless the output would pass 2^31 - 1
// bytes (ICU's limit, and a host string's). After kFailed or kNoRoom the
// contents of `out` are unspecified.
struct Written {
  enum class Outcome { kDone, kFailed, kNoRoom };
  Outcome outcome = Outcome::kFailed;
  size_t size = 0;
};

// Transcode's conversion written into `out`, which is neither zero-filled nor
// terminated: only the first `size` bytes are set. `out` must not overlap
// `bytes`; UTF-16 and UTF-32 may sit at any alignment on both sides.
// Example: TranscodeInto("A\xC3\xA9", EncodingUTF8, EncodingUTF16, kReplace,
// a buffer of 6 bytes) writes 41 00 E9 00 and gives {kDone, 4}.
Written TranscodeInto(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                      std::span<uint8_t> out);
// The same on a given instruction set, which must be supported.
Written TranscodeInto(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                      std::span<uint8_t> out, instruction_sets::Isa isa);

// Where TranscodeIntoNewBlock takes the memory of a block: `allocate` gives
// at least `bytes` bytes or null; `release` takes a block back with the size
// it was asked for.
struct BlockMemory {
  void* (*allocate)(size_t bytes);
  void (*release)(void* block, size_t bytes);
  // The block, `from` bytes, cut to `to` bytes with its first `to` bytes
  // kept, in place or moved as realloc does, or the block itself, untouched,
  // when this memory keeps the room (its `release` then takes the block back
  // with either size); null when this memory will not (the block is then as
  // it was, and the text is moved into a block of its size). Null when the
  // memory cannot shrink at all.
  void* (*shrink)(void* block, size_t from, size_t to) = nullptr;
};
// std::malloc, std::free and std::realloc.
extern const BlockMemory kMallocMemory;

// A block that TranscodeIntoNewBlock made: `header` bytes for the caller to
// fill, the converted text (`length` bytes), then `trailer` bytes for the
// caller to fill (the runtime's zero bytes after a text); `size` bytes in
// all, which is what the caller gives back to the memory's `release`. Null
// when the conversion failed.
struct NewBlock {
  uint8_t* block = nullptr;
  size_t length = 0;
  size_t size = 0;
};

// Transcode's conversion written straight into a new block from `memory`, as
// the runtime makes its strings and string-data copies: sized for the longest
// possible result, then cut to its exact size (by the memory's shrink, or
// moved into a new block) when it leaves room unused (room up to 64 bytes, or
// up to an eighth of a block of 64 KiB or more, is kept). Nothing in it is set but the text. Null block where
// Transcode gives nullopt, when the text would pass `maxLength` bytes, or
// when memory is short.
// Example: TranscodeIntoNewBlock("abc", EncodingUTF8, EncodingUTF16, kReplace,
// 0, 4, INT32_MAX) gives a block of 10 bytes starting 61 00 62 00 63 00,
// length 6, size 10.
NewBlock TranscodeIntoNewBlock(std::span<const uint8_t> bytes, uint32_t from, uint32_t to, Malformed mode,
                               size_t header, size_t trailer, size_t maxLength,
                               const BlockMemory& memory = kMallocMemory);

// The plain reference for Transcode: the same rules, through two ICU
// converters opened for this call alone, the whole text decoded into a UTF-16
// buffer and encoded from it.
std::optional<std::vector<uint8_t>> TranscodeThroughConverters(std::span<const uint8_t> bytes, uint32_t from,
                                                               uint32_t to, Malformed mode);

}  // namespace runtime::conversions
