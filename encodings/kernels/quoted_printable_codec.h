// Quoted-printable as pure transforms over bytes: the encoder writes into a
// sink, the decoder into a caller-sized buffer. EncodingToQuotedPrintable and
// DecodingToQuotedPrintable (quoted_printable.h) run them over a host string's
// bytes into a relocatable memory block; tests, benchmarks and fuzzers reach
// them directly.
//
// An encoder sink offers two appends, each of which may fail silently (the
// output is then lost as a whole, which is the sink's business):
//   void Byte(uint8_t c);   // one byte
//   void LineBreak();       // CR LF, as one two-byte append
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "encodings/kernels/hex_digits.h"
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

// A sink that collects the output in a string; for tests, benchmarks and fuzzers.
struct StringSink {
  std::string out;
  void Byte(uint8_t c) { out.push_back(static_cast<char>(c)); }
  void LineBreak() { out += "\r\n"; }
};

// Writes `in` as quoted-printable into `sink`. Printable ASCII but '=' stays
// as it is; every other byte is '=' and two upper-case digits; every hard
// line break (CR, LF, CR LF or LF CR) becomes CR LF. A blank is held back: the
// last blank before a hard line break is escaped, every other blank is written
// as itself. Before each byte, if the characters on the line plus those the
// byte takes (1, or 3 for an escape) reach lineLen - 1, a soft line break ('='
// CR LF) comes first, so a line holds at most lineLen - 2 characters (with
// lineLen below 5 a line can hold only the '='). The output ends with a soft
// line break unless it is empty or the input ended with a hard one.
// lineLen is at least 2. Example: "A " CR LF gives "A=20" CR LF; "a=b" gives
// "a=3Db=" CR LF.
template <typename Sink>
void EncodeQuotedPrintable(ByteSpan in, int32_t lineLen, Sink& sink) {
  // current_line_length stays below max(lineLen - 1, 4); the comparison is
  // made in 64 bits so that adding 3 near 2^31 cannot wrap.
  int32_t line = 0;
  const int64_t limit = int64_t{lineLen} - 1;
  uint8_t pending = 0;  // a held-back blank, or 0

  auto lineCheck = [&](int32_t n) {
    if (line + int64_t{n} >= limit) {
      sink.Byte('=');
      sink.LineBreak();
      line = 0;
    }
    line += n;
  };
  auto asIs = [&](uint8_t c) {
    lineCheck(1);
    sink.Byte(c);
  };
  auto escaped = [&](uint8_t c) {
    lineCheck(3);
    sink.Byte('=');
    sink.Byte(static_cast<uint8_t>(hex_digits::kUpper[c >> 4]));
    sink.Byte(static_cast<uint8_t>(hex_digits::kUpper[c & 15]));
  };
  auto flushPending = [&] {
    if (pending) {
      asIs(pending);
      pending = 0;
    }
  };

  const uint8_t* p = in.data();
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i++];
    switch (kCharacterClass[c]) {
      case kEscaped:
        flushPending();
        escaped(c);
        break;
      case kPrintable:
      case kMarked:
        flushPending();
        asIs(c);
        break;
      case kBlank:
        flushPending();
        pending = c;
        break;
      case kLineEnd:
        // CR LF and LF CR are one break; CR CR and LF LF are two.
        if (i < n && (p[i] == kCR || p[i] == kLF) && p[i] != c) ++i;
        if (pending) {
          escaped(pending);
          pending = 0;
        }
        sink.LineBreak();
        line = 0;
        break;
    }
  }
  flushPending();
  if (line > 0) {
    sink.Byte('=');
    sink.LineBreak();
  }
}

// Reads the quoted-printable text `in` into `out`, which holds in.size()
// bytes, and returns the number of bytes written (never more than
// in.size()). Every hard line break (CR, LF, CR LF, LF CR) becomes one LF.
// After a '=':
//   the end of the input ends it; a blank drops every byte up to the next CR
//   or LF (or the end), which is then read as below; a CR or LF is a soft line
//   break (with its partner, if the next byte is the other one) and writes
//   nothing; otherwise the next two bytes are read, and written as one byte
//   when both are digits (0-9, A-F, a-f), else dropped; the second is
//   consumed even when it is a CR or LF.
// Every other byte is copied; lines of any length and trailing blanks stay.
// Examples: "=41=4a" gives "AJ"; "a=" CR LF "b" gives "ab"; "=G1" gives
// nothing; "=A" CR LF "B" gives LF "B".
size_t DecodeQuotedPrintable(ByteSpan in, uint8_t* out);

}  // namespace quoted_printable
