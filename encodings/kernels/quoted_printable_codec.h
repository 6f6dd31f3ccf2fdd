// Quoted-printable as pure transforms over bytes: the encoder writes into a
// sink, the decoder into a caller-sized buffer. Each takes the instruction set
// to run with (platform/instruction_sets.h): kScalar is the plain per-byte
// path, the reference; kSSSE3 and kNEON look at 16 bytes a step; kAVX2
// decodes 32 a step (and encodes as kSSSE3 does). EncodingToQuotedPrintable
// and DecodingToQuotedPrintable (quoted_printable.h) run them on the
// process's set over a host string's bytes into a relocatable memory block;
// tests, benchmarks and fuzzers reach every path directly.
//
// An encoder sink offers appends, each of which may fail silently (the
// output is then lost as a whole, which is the sink's business), and room for
// direct writes:
//   void Byte(uint8_t c);                      // one byte
//   void Bytes(const uint8_t* data, size_t k); // k bytes, as k appends of one
//   void LineBreak();                          // CR LF, as one two-byte append
//   MutableByteSpan Room();                    // where bytes can go now
//   void Commit(size_t n);                     // n bytes were written there
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encodings/kernels/hex_digits.h"
#include "platform/instruction_sets.h"
#include "strings/span.h"

namespace quoted_printable {

inline constexpr uint8_t kCR = 0x0D;
inline constexpr uint8_t kLF = 0x0A;

// What the encoder does with a byte.
enum CharacterClass : uint8_t {
  kEscaped = 0,    // written as '=' and two digits
  kPrintable = 1,  // written as itself
  kBlank = 2,      // SPACE or TAB: held back until the next byte shows what follows
  kLineEnd = 3,    // CR or LF: a hard line break
  kMarked = 4,     // characters some gateways alter; written as itself all the same
};

// The class of every byte: printable ASCII but '=' as itself, blanks held,
// CR and LF as line breaks, all else escaped.
inline constexpr std::array<uint8_t, 256> kCharacterClass = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 3, 0, 0,  // 0x00 controls; TAB, LF, CR
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10 controls
    2, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20 SPACE; ! " # $ marked
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1,  // 0x30 '0' to '?'; '=' escaped
    4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40 '@' marked, 'A' to 'O'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 1,  // 0x50 'P' to 'Z'; [ \ ] ^ marked; '_'
    4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60 '`' marked, 'a' to 'o'
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 0,  // 0x70 'p' to 'z'; { | } ~ marked; DEL escaped
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80 to 0xFF: escaped
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

// The table, checked against the rule it comes from.
static_assert([] {
  constexpr const char* kMarkedCharacters = "!\"#$@[\\]^`{|}~";
  for (int b = 0; b < 256; ++b) {
    int expected = kEscaped;
    if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) expected = kPrintable;
    if (b == '\t' || b == ' ') expected = kBlank;
    if (b == kLF || b == kCR) expected = kLineEnd;
    for (const char* m = kMarkedCharacters; *m; ++m) {
      if (b == static_cast<unsigned char>(*m)) expected = kMarked;
    }
    if (kCharacterClass[b] != expected) return false;
  }
  return true;
}());

// What the encoder writes for a byte in the middle of a line: the first
// `length` bytes of `text`, stored with one 4-byte copy. Line ends have length
// 0: they end the line instead.
struct Written {
  uint8_t text[3];
  uint8_t length;
};
static_assert(sizeof(Written) == 4);

constexpr Written Escape(uint8_t b) { return {{'=', hex::kPairs[b][0], hex::kPairs[b][1]}, 3}; }

// Row 0 for a byte that no line end follows, row 1 for one that a line end
// follows; they differ only for the blanks, which are escaped before a line end.
inline constexpr std::array<std::array<Written, 256>, 2> kWritten = [] {
  std::array<std::array<Written, 256>, 2> t{};
  for (int b = 0; b < 256; ++b) {
    switch (kCharacterClass[b]) {
      case kEscaped: t[0][b] = Escape(uint8_t(b)); break;
      case kLineEnd: t[0][b] = {{0, 0, 0}, 0}; break;
      default: t[0][b] = {{uint8_t(b), 0, 0}, 1}; break;
    }
    t[1][b] = kCharacterClass[b] == kBlank ? Escape(uint8_t(b)) : t[0][b];
  }
  return t;
}();
static_assert(kWritten[0]['='].length == 3 && kWritten[0]['='].text[1] == '3' && kWritten[0]['='].text[2] == 'D');
static_assert(kWritten[0]['a'].length == 1 && kWritten[0][' '].length == 1 && kWritten[0][kCR].length == 0);
static_assert(kWritten[1][' '].length == 3 && kWritten[1][' '].text[1] == '2' && kWritten[1]['\t'].text[2] == '9');
static_assert(kWritten[1]['a'].length == 1 && kWritten[1][0xFF].length == 3);

// A sink that collects the output in a string; for tests, benchmarks and fuzzers.
struct StringSink {
  static constexpr size_t kRoom = 256;
  std::string out;
  void Byte(uint8_t c) { out.push_back(static_cast<char>(c)); }
  void Bytes(const uint8_t* bytes, size_t k) { out.append(reinterpret_cast<const char*>(bytes), k); }
  void LineBreak() { out += "\r\n"; }
  strings::MutableByteSpan Room() {
    out.resize(out.size() + kRoom);
    return {reinterpret_cast<uint8_t*>(out.data()) + out.size() - kRoom, kRoom};
  }
  void Commit(size_t n) { out.resize(out.size() - kRoom + n); }
};

// Where the encoder stands: the next input byte and the characters on the
// current output line.
struct EncoderPosition {
  size_t next = 0;
  int64_t line = 0;
};

// The most one input byte can take in direct writes: a soft line break and an
// escape (3 + 3 bytes, and the fourth byte of the escape's 4-byte copy), or a
// hard line break.
inline constexpr size_t kMostPerByte = 7;

// Encodes bytes of `in` from at.next on straight into `room`, while the room
// left holds kMostPerByte bytes, and returns the number of bytes written
// there (bytes beyond them in the room may be written over too). `limit` is
// the line length less 1 (at least 1); at.line counts the characters on the
// line and goes on across calls. Writes nothing for a room smaller than
// kMostPerByte. The rules are those of EncodeQuotedPrintable below; `isa`
// is one that instruction_sets::Supports.
size_t EncodeIntoRoom(strings::ByteSpan in, int64_t limit, EncoderPosition& at, strings::MutableByteSpan room,
                      instruction_sets::Isa isa);

// Writes `in` as quoted-printable into `sink`. Printable ASCII but '=' stays
// as it is; every other byte is '=' and two upper-case digits; every hard
// line break (CR, LF, CR LF or LF CR) becomes CR LF. The last blank before a
// hard line break is escaped, every other blank is written as itself. Before
// each byte, if the characters on the line plus those the byte takes (1, or 3
// for an escape) reach lineLen - 1, a soft line break ('=' CR LF) comes first,
// so a line holds at most lineLen - 2 characters (with lineLen below 5 a line
// can hold only the '='). The output ends with a soft line break unless it is
// empty or the input ended with a hard one. lineLen is at least 2; `isa` is
// one that instruction_sets::Supports.
// Example: "A " CR LF gives "A=20" CR LF; "a=b" gives "a=3Db=" CR LF.
//
// A sink offers two ways in. Appends, one at a time, so that a sink that
// grows in steps asks for the sizes it would byte by byte: Byte(c), Bytes(
// data, k) (k appends of one byte) and LineBreak() (CR LF, one append). And
// direct writes: Room() gives the space the sink has now, Commit(n) counts n
// bytes written at its start. The encoder writes directly (EncodeIntoRoom)
// while the room holds the most one byte can take, where no append would
// have grown the sink, and appends otherwise.
//
// A blank is held back until the next byte shows whether a line break follows
// it; since nothing else is written in between, the encoder decides it by
// looking one byte ahead instead.
template <typename Sink>
void EncodeQuotedPrintable(strings::ByteSpan in, int32_t lineLen, Sink& sink,
                           instruction_sets::Isa isa = instruction_sets::BestIsa()) {
  const uint8_t* p = in.data();
  const size_t n = in.size();
  // The comparisons are made in 64 bits so that adding 3 near 2^31 cannot wrap.
  const int64_t limit = int64_t{lineLen} - 1;
  EncoderPosition at;
  size_t& i = at.next;
  while (i < n) {
    const strings::MutableByteSpan room = sink.Room();
    if (room.size() >= kMostPerByte) {
      sink.Commit(EncodeIntoRoom(in, limit, at, room, isa));
      if (i == n) break;
    }
    // Near the end of the room: one byte by appends.
    const uint8_t c = p[i];
    if (kCharacterClass[c] == kLineEnd) {
      // CR LF and LF CR are one break; CR CR and LF LF are two.
      ++i;
      if (i < n && kCharacterClass[p[i]] == kLineEnd && p[i] != c) ++i;
      sink.LineBreak();
      at.line = 0;
      continue;
    }
    const bool lineEndFollows = i + 1 < n && kCharacterClass[p[i + 1]] == kLineEnd;
    const Written& w = kWritten[lineEndFollows][c];
    if (at.line + w.length >= limit) {
      sink.Byte('=');
      sink.LineBreak();
      at.line = 0;
    }
    sink.Bytes(w.text, w.length);
    at.line += w.length;
    ++i;
  }
  if (at.line > 0) {
    sink.Byte('=');
    sink.LineBreak();
  }
}

// The encoder for short inputs (up to kShortEncoderInput bytes, where the
// wide steps' set-up and the sink's calls cost more than they save; by 24
// bytes the wide path takes fewer instructions on text): the output of
// EncodeQuotedPrintable, written straight into `out`, one byte at a time
// with one table of lengths; returns the number of bytes written. `out` holds
// ShortEncoderRoom(in.size()) bytes (up to 6 a byte: a soft line break and
// an escape; 3 for the soft line break at the end; the escapes' 4-byte
// copies stay within them). Any input length works; lineLen is at least 2.
inline constexpr size_t kShortEncoderInput = 16;
constexpr size_t ShortEncoderRoom(size_t n) { return 6 * n + 3; }
size_t EncodeShortQuotedPrintable(strings::ByteSpan in, int32_t lineLen, uint8_t* out);

// Reads the quoted-printable text `in` into `out`, which holds in.size()
// bytes, and returns the number of bytes written (never more than
// in.size(); the wide paths' stores of 16 or 32 bytes stay within them, since
// the output lags the input); `isa` is one that instruction_sets::Supports.
// Every hard line break (CR, LF, CR LF, LF CR) becomes one LF. After a '=':
//   the end of the input ends it; a blank drops every byte up to the next CR
//   or LF (or the end), which is then read as below; a CR or LF is a soft line
//   break (with its partner, if the next byte is the other one) and writes
//   nothing; otherwise the next two bytes are read, and written as one byte
//   when both are digits (0-9, A-F, a-f), else dropped; the second is
//   consumed even when it is a CR or LF.
// Every other byte is copied; lines of any length and trailing blanks stay.
// Examples: "=41=4a" gives "AJ"; "a=" CR LF "b" gives "ab"; "=G1" gives
// nothing; "=A" CR LF "B" gives LF "B".
size_t DecodeQuotedPrintable(strings::ByteSpan in, uint8_t* out,
                             instruction_sets::Isa isa = instruction_sets::BestIsa());

}  // namespace quoted_printable
