// Text conversion between the host's encoding codes, inside the runtime, and
// the names of the codes. Every conversion that the runtime offers
// (REALConvertString, string-data copies, Convert, Text, NewStringFromText)
// comes down to Transcode, which decodes through ICU into UTF-16 and encodes
// from there. The ICU converters are opened once per code and reset before
// each use; TranscodeWithFreshConverters opens new ones for every call and
// serves as the plain reference for that cache.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace runtime {

// Converts `bytes` from one encoding code to another with the runtime's rules
// (the same as "REALConvertString"); nullopt when either code is unknown.
// Malformed input becomes U+FFFD in a Unicode target and '?' in a single-byte
// one; a character that a single-byte target cannot hold becomes '?'. To
// EncodingNone, or to the source's own code, the bytes are copied unchanged.
// EncodingNone as the source is read as Mac Roman.
std::optional<std::vector<uint8_t>> Convert(std::span<const uint8_t> bytes, uint32_t from,
                                            uint32_t to);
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
std::optional<std::vector<uint8_t>> Transcode(std::span<const uint8_t> bytes, uint32_t from,
                                              uint32_t to, Malformed mode);

// The same conversion through ICU converters opened for this call alone.
std::optional<std::vector<uint8_t>> TranscodeWithFreshConverters(std::span<const uint8_t> bytes,
                                                                 uint32_t from, uint32_t to,
                                                                 Malformed mode);

}  // namespace runtime::conversions
