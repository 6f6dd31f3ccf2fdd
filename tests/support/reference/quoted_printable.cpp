// See quoted_printable.h.
#include "tests/support/reference/quoted_printable.h"

namespace reference {
namespace {

// Encodes and decodes quoted-printable one byte at a time through a cursor with one step of
// put-back and an output that records simulated block growth. The encoder sorts each byte by class
// and holds back one blank until the next byte shows whether a line break follows. Both directions
// take CR LF or LF CR as a single break. The callers set the output's starting size before the
// first append, since growth is measured from it.
constexpr int kEnd = -1;
constexpr int CR = 0x0D;
constexpr int LF = 0x0A;
const char* const hex = "0123456789ABCDEF";

struct Input {
  std::string_view bytes;
  size_t position = 0;
  int Read() { return position < bytes.size() ? static_cast<unsigned char>(bytes[position++]) : kEnd; }
  // Valid only after a Read that returned a byte; a Read at the end does not move the position.
  void PutBack() { --position; }
};

struct Output {
  QuotedPrintableOutput result;
  int64_t size = 0;
  void Append(std::string_view text) {
    const int64_t needed = int64_t(result.bytes.size() + text.size());
    if (size < needed) {
      // The slack is counted from the bytes needed: a block of 1024 that must hold 1025 grows to
      // 2049.
      size = needed + 1024;
      result.resizes.push_back(size);
    }
    result.bytes += text;
  }
};

struct Encoder {
  Input fi;
  Output fo;
  int character_class[256];
  int pending_white_space = 0;
  int current_line_length = 0;
  int LINELEN = 72;

  void PUTC(int c) { fo.Append(std::string(1, char(c))); }
  void output_line_break() {
    fo.Append("\r\n");
    current_line_length = 0;
  }
  void line_length_check(int n) {
    // Leaves room for the '=' of a soft break. With LINELEN 72 a line holds at most 70 characters
    // plus '='; a three-character escape still fits after 67 but not after 68.
    if (int64_t(current_line_length) + n >= int64_t(LINELEN) - 1) {
      PUTC('=');
      output_line_break();
    }
    current_line_length += n;
  }
  void emit_as_is(int c) {
    line_length_check(1);
    PUTC(c);
  }
  void emit_hex_encoded(int c) {
    line_length_check(3);
    PUTC('=');
    PUTC(hex[c / 16]);
    PUTC(hex[c % 16]);
  }
  void flush_pending() {
    if (pending_white_space != 0) {
      emit_as_is(pending_white_space);
      pending_white_space = 0;
    }
  }

  void BuildClassTable() {
    for (int& c : character_class) c = 0;
    for (int b = 33; b <= 60; ++b) character_class[b] = 1;
    // The gap at 61 leaves '=' in class 0, so it is escaped and cannot be mistaken for the start
    // of an escape.
    for (int b = 62; b <= 126; ++b) character_class[b] = 1;
    character_class['\t'] = character_class[' '] = 2;
    character_class[LF] = character_class[CR] = 3;
    for (unsigned char b : std::string_view("!\"#$@[\\]^`{|}~")) character_class[b] = 4;
  }

  void Run() {
    BuildClassTable();
    for (int c = fi.Read(); c != kEnd; c = fi.Read()) {
      switch (character_class[c]) {
        case 0:
          flush_pending();
          emit_hex_encoded(c);
          break;
        case 1:
        case 4:
          flush_pending();
          emit_as_is(c);
          break;
        case 2:
          // In a run of blanks only the last stays pending; the earlier ones are written as they
          // are.
          flush_pending();
          pending_white_space = c;
          break;
        case 3: {
          const int next = fi.Read();
          if (next != kEnd && !((next == CR || next == LF) && next != c)) fi.PutBack();
          if (pending_white_space != 0) {
            // A blank right before a hard break is escaped, so no output line ends in a bare
            // blank.
            emit_hex_encoded(pending_white_space);
            pending_white_space = 0;
          }
          output_line_break();
          break;
        }
      }
    }
    flush_pending();
    // Closes an unfinished line with a soft break, which the decoder drops: "a" becomes "a=" and
    // CR LF, then "a" again. A trailing blank is thus followed by '='.
    if (current_line_length > 0) {
      PUTC('=');
      output_line_break();
    }
  }
};

int DigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the partner of the line break `c`, if the next byte is one.
void TakePartner(Input& fi, int c) {
  const int next = fi.Read();
  if (next != kEnd && !((next == CR || next == LF) && next != c)) fi.PutBack();
}

}  // namespace

QuotedPrintableOutput EncodeQuotedPrintable(std::string_view in, int32_t lineLen) {
  Encoder e;
  e.fi.bytes = in;
  e.fo.size = int64_t(in.size()) + 1024;
  e.fo.result.firstBlock = e.fo.size;
  e.LINELEN = lineLen;
  e.Run();
  return e.fo.result;
}

QuotedPrintableOutput DecodeQuotedPrintable(std::string_view in) {
  Input fi{in};
  Output fo;
  fo.size = int64_t(in.size()) + 1024;
  fo.result.firstBlock = fo.size;
  auto PUTC = [&](int c) { fo.Append(std::string(1, char(c))); };
  for (int c = fi.Read(); c != kEnd; c = fi.Read()) {
    if (c == '=') {
      int c2 = fi.Read();
      if (c2 == kEnd) break;
      if (c2 == ' ' || c2 == '\t') {
        do {
          // Everything up to the line break is discarded, not just blanks.
          c2 = fi.Read();
        } while (c2 != kEnd && c2 != CR && c2 != LF);
        if (c2 == kEnd) break;
      }
      if (c2 == CR || c2 == LF) {
        TakePartner(fi, c2);
        continue;
      }
      const int c3 = fi.Read();
      // "=4A" gives 4 * 16 + 10 = 74. If either digit is invalid, all three bytes vanish without
      // output.
      if (DigitValue(c2) >= 0 && c3 != kEnd && DigitValue(c3) >= 0) PUTC(DigitValue(c2) * 16 + DigitValue(c3));
    } else if (c == CR || c == LF) {
      TakePartner(fi, c);
      PUTC(LF);
    } else {
      PUTC(c);
    }
  }
  return fo.result;
}

std::string HardLineBreaksAsLF(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\r' || c == '\n') {
      if (i + 1 < in.size() && (in[i + 1] == '\r' || in[i + 1] == '\n') && in[i + 1] != c) ++i;
      out += '\n';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace reference
