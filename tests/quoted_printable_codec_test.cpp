// The quoted-printable kernels on every supported path against the plain
// reference: random texts rich in blanks, line breaks, '=' and digits under
// many line lengths, the wide paths against the per-byte one, the decoder's
// wide steps with a special byte at every position, and round trips of
// random bytes.
#include "encodings/kernels/quoted_printable_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/exact_bytes.h"
#include "tests/support/isa_paths.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/quoted_printable.h"

namespace {

using instruction_sets::Isa;
using instruction_sets::NameOf;

std::string Encode(const std::string& in, int32_t lineLen, Isa isa = instruction_sets::BestIsa()) {
  quoted_printable::StringSink sink;
  quoted_printable::EncodeQuotedPrintable(test::ExactBytes(in), lineLen, sink, isa);
  return sink.out;
}

std::string Decode(const std::string& in, Isa isa = instruction_sets::BestIsa()) {
  // Exactly in.size() bytes, so that a wide store beyond them is caught.
  std::vector<uint8_t> out(in.size());
  const size_t n = quoted_printable::DecodeQuotedPrintable(test::ExactBytes(in), out.data(), isa);
  return std::string(out.begin(), out.begin() + n);
}

// Texts drawn from the bytes that steer both directions, with a random byte
// now and then.
std::string RandomText(std::mt19937& rng, size_t maxLength) {
  static const std::string kPool = std::string("  \t\t\r\n\r\n===AaFf09gZ~!.") + '\0' + "\x7F\x80\xFF";
  std::string s(rng() % (maxLength + 1), ' ');
  for (char& c : s) c = (rng() % 8 == 0) ? char(rng()) : kPool[rng() % kPool.size()];
  return s;
}

constexpr int32_t kLineLengths[] = {2, 3, 4, 5, 6, 7, 10, 40, 72, 76, 1000, INT32_MAX};

TEST(EncodeQuotedPrintable, WritesWhatTheReferenceWritesForEveryLineLength) {
  for (const Isa isa : test::SupportedIsas()) {
    SCOPED_TRACE(NameOf(isa));
    std::mt19937 rng(34);
    for (int32_t lineLen : kLineLengths) {
      for (int round = 0; round < 1500; ++round) {
        const std::string in = RandomText(rng, 120);
        ASSERT_EQ(Encode(in, lineLen, isa), reference::EncodeQuotedPrintable(in, lineLen).bytes)
            << test::ToHex(in) << " line length " << lineLen;
      }
    }
  }
}

// A sink whose room comes in small pieces of random size, each its own
// allocation of exactly that size, so that the encoder switches between
// direct writes and appends everywhere and a write beyond the room is caught.
class ChunkedSink {
 public:
  explicit ChunkedSink(uint32_t seed) : rng_(seed) {}
  std::string out;
  void Byte(uint8_t c) { out.push_back(char(c)); }
  void Bytes(const uint8_t* bytes, size_t k) { out.append(reinterpret_cast<const char*>(bytes), k); }
  void LineBreak() { out += "\r\n"; }
  strings::MutableByteSpan Room() {
    room_.assign(rng_() % 3 == 0 ? rng_() % 8 : rng_() % 48, 0xA5);
    return {room_.data(), room_.size()};
  }
  void Commit(size_t n) {
    EXPECT_LE(n, room_.size());
    out.append(room_.begin(), room_.begin() + std::min(n, room_.size()));
  }

 private:
  std::mt19937 rng_;
  std::vector<uint8_t> room_;
};

TEST(EncodeQuotedPrintable, WritesTheSameWhateverRoomItsSinkHas) {
  for (const Isa isa : test::SupportedIsas()) {
    SCOPED_TRACE(NameOf(isa));
    std::mt19937 rng(39);
    for (int32_t lineLen : kLineLengths) {
      for (int round = 0; round < 1000; ++round) {
        std::string in = RandomText(rng, 200);
        if (round % 3 == 0) {
          for (char& c : in) c = char(33 + rng() % 94);  // long runs of printable bytes
        }
        ChunkedSink sink{uint32_t(round)};
        quoted_printable::EncodeQuotedPrintable(test::ExactBytes(in), lineLen, sink, isa);
        ASSERT_EQ(sink.out, reference::EncodeQuotedPrintable(in, lineLen).bytes)
            << test::ToHex(in) << " line length " << lineLen;
      }
    }
  }
}

TEST(EncodeQuotedPrintable, WritesEveryByteAloneAndBeforeABreakAsTheReferenceDoes) {
  for (int b = 0; b < 256; ++b) {
    for (const std::string& in : {std::string(1, char(b)), std::string(1, char(b)) + "\r\n" + char(b),
                                  std::string("x") + char(b) + char(b) + "\n"}) {
      ASSERT_EQ(Encode(in, 72), reference::EncodeQuotedPrintable(in, 72).bytes) << test::ToHex(in);
    }
  }
}

// The short encoder writes into a buffer of exactly the room it asks for,
// so that a write beyond it is caught.
std::string EncodeShort(const std::string& in, int32_t lineLen) {
  std::vector<uint8_t> out(quoted_printable::ShortEncoderRoom(in.size()));
  const size_t n = quoted_printable::EncodeShortQuotedPrintable(test::ExactBytes(in), lineLen, out.data());
  EXPECT_LE(n, out.size());
  return std::string(out.begin(), out.begin() + std::min(n, out.size()));
}

TEST(EncodeShortQuotedPrintable, WritesWhatThePlainPathWritesAroundItsCutOff) {
  // Every length up to well beyond the cut-off, under every line length:
  // steering bytes, random bytes (escape-heavy, the most output per byte),
  // printable runs that reach the soft breaks, and blanks before line ends.
  static const std::string kSteering = std::string("  \t\r\n\r\n==Aa9~!.") + '\0' + "\x7F\x80\xFF";
  std::mt19937 rng(43);
  for (int32_t lineLen : kLineLengths) {
    for (size_t length = 0; length <= 2 * quoted_printable::kShortEncoderInput + 8; ++length) {
      for (int round = 0; round < 60; ++round) {
        std::string in(length, ' ');
        for (char& c : in) {
          switch (round % 4) {
            case 0: c = kSteering[rng() % kSteering.size()]; break;
            case 1: c = char(rng()); break;
            case 2: c = rng() % 12 == 0 ? "= \t"[rng() % 3] : char(33 + rng() % 94); break;
            default: c = " \t\r\nab=\xFF"[rng() % 8]; break;
          }
        }
        ASSERT_EQ(EncodeShort(in, lineLen), Encode(in, lineLen, Isa::kScalar))
            << test::ToHex(in) << " line length " << lineLen;
      }
    }
  }
  for (int b = 0; b < 256; ++b) {
    for (const std::string& in : {std::string(1, char(b)), std::string(1, char(b)) + "\r\n" + char(b),
                                  std::string("x") + char(b) + char(b) + "\n", std::string(16, char(b))}) {
      for (int32_t lineLen : {2, 5, 72}) {
        ASSERT_EQ(EncodeShort(in, lineLen), reference::EncodeQuotedPrintable(in, lineLen).bytes) << test::ToHex(in);
      }
    }
  }
}

TEST(QuotedPrintablePaths, HardLineBreaksWhereverTheyFallInAStepAsThePlainPath) {
  // Runs of line ends (alone, paired, repeated, alternating) with blanks and
  // escapes before them, at every offset of the first two steps, on lines
  // long enough for the breaks to stay in a step and on short ones.
  const std::string runs[] = {"\n",       "\r",       "\r\n",     "\n\r",      "\n\n",   "\r\r",     "\r\n\r", "\n\r\n",
                              "\r\n\r\n", "\n\r\r\n", "\r\r\n",   " \n",       "\t\r\n", "= \r\n",   "\xE9\n", "\n \n",
                              "\r\n\n",   "\n\n\r",   "\n\r\n\r", "\n=\xFF\t", "\r\n==", "\n\x01\n="};
  for (const Isa isa : test::SupportedIsas()) {
    if (isa == Isa::kScalar) continue;
    SCOPED_TRACE(NameOf(isa));
    for (const std::string& run : runs) {
      for (size_t at = 0; at < 36; ++at) {
        for (const size_t length : {at + run.size(), size_t(120)}) {
          std::string in(std::max(length, at + run.size()), 'a');
          for (size_t k = 0; k < in.size(); ++k) in[k] = char('a' + k % 26);
          in.replace(at, run.size(), run);
          for (const int32_t lineLen : {76, 1000, 20, 52}) {
            ASSERT_EQ(Encode(in, lineLen, isa), Encode(in, lineLen, Isa::kScalar))
                << test::ToHex(in) << " line length " << lineLen;
            // The same after a line already partly full.
            const std::string after = std::string(30, 'z') + in;
            ASSERT_EQ(Encode(after, lineLen, isa), Encode(after, lineLen, Isa::kScalar))
                << test::ToHex(after) << " line length " << lineLen;
          }
        }
      }
    }
  }
}

// Inputs for comparing the paths: long enough for many wide steps, and of
// the kinds each step decides differently on (escape-heavy random bytes,
// long printable runs, the encoder's own output with a byte changed here and
// there, with LF line breaks, or both, and the steering bytes of RandomText).
std::string PathInput(std::mt19937& rng, int kind) {
  std::string s(rng() % 300, ' ');
  switch (kind) {
    case 0:
      for (char& c : s) c = char(rng());
      break;
    case 1:
      for (char& c : s) c = rng() % 50 == 0 ? " \t\r\n="[rng() % 5] : char(33 + rng() % 94);
      break;
    case 2:
      for (char& c : s) c = char(rng());
      s = Encode(s, 2 + int32_t(rng() % 80), Isa::kScalar);
      for (size_t k = rng() % 4; k > 0 && !s.empty(); --k) s[rng() % s.size()] = "=\r\n 4aG"[rng() % 8];
      break;
    case 3:
      // The encoding of random bytes with LF line breaks, as other encoders write it.
      for (char& c : s) c = char(rng());
      s = Encode(s, 2 + int32_t(rng() % 80), Isa::kScalar);
      for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
      break;
    case 4:
      // The same with a byte changed here and there, CR apart: the escapes,
      // soft breaks and stops of a step over LF line ends alone.
      for (char& c : s) c = char(rng());
      s = Encode(s, 2 + int32_t(rng() % 80), Isa::kScalar);
      for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
      for (size_t k = rng() % 6; k > 0 && !s.empty(); --k) s[rng() % s.size()] = "=\n \t4aG\x80"[rng() % 8];
      break;
    default: s = RandomText(rng, 300); break;
  }
  return s;
}

TEST(QuotedPrintablePaths, EveryPathWritesWhatThePlainPathWrites) {
  for (const Isa isa : test::SupportedIsas()) {
    if (isa == Isa::kScalar) continue;
    SCOPED_TRACE(NameOf(isa));
    std::mt19937 rng(41);
    for (int round = 0; round < 4000; ++round) {
      const std::string in = PathInput(rng, round % 6);
      const int32_t lineLen = kLineLengths[rng() % std::size(kLineLengths)];
      ASSERT_EQ(Encode(in, lineLen, isa), Encode(in, lineLen, Isa::kScalar))
          << test::ToHex(in) << " line length " << lineLen;
      ASSERT_EQ(Decode(in, isa), Decode(in, Isa::kScalar)) << test::ToHex(in);
      ChunkedSink sink{uint32_t(round)};
      quoted_printable::EncodeQuotedPrintable(test::ExactBytes(in), lineLen, sink, isa);
      ASSERT_EQ(sink.out, Encode(in, lineLen, Isa::kScalar)) << test::ToHex(in) << " line length " << lineLen;
    }
  }
}

TEST(DecodeQuotedPrintable, ReadsWhatTheReferenceReads) {
  for (const Isa isa : test::SupportedIsas()) {
    SCOPED_TRACE(NameOf(isa));
    std::mt19937 rng(35);
    for (int round = 0; round < 20000; ++round) {
      const std::string in = RandomText(rng, 80);
      ASSERT_EQ(Decode(in, isa), reference::DecodeQuotedPrintable(in).bytes) << test::ToHex(in);
    }
  }
}

// Plain text with one special byte (or a few) at every position of a long
// line, so that every wide step meets it at every offset within its bytes.
TEST(DecodeQuotedPrintable, ReadsEverySpecialByteWhereverItFallsInAStep) {
  for (const Isa isa : test::SupportedIsas()) {
    SCOPED_TRACE(NameOf(isa));
    for (const std::string special :
         {"=41", "\r\n", "\n", "\r", "=\r\n", "= x\n", "=4", "=", "=\n", "=\n\n", "=\r\r", "\n\r", "\r\n\r\n", "\n\n",
          "=41\n=\n", "==41", "=\r\n\r\n", "=\n\r\n", "=\r\n=\n\r"}) {
      for (size_t at = 0; at <= 70; ++at) {
        for (size_t length : {at, at + 1, at + 17, size_t(64), size_t(140)}) {
          std::string in(length, 'p');
          in.insert(std::min(at, in.size()), special);
          ASSERT_EQ(Decode(in, isa), reference::DecodeQuotedPrintable(in).bytes) << test::ToHex(in);
        }
      }
    }
  }
}

TEST(QuotedPrintable, DecodingTheEncodingGivesTheBytesBackWithLineBreaksAsLF) {
  std::mt19937 rng(36);
  for (int32_t lineLen : kLineLengths) {
    for (int round = 0; round < 500; ++round) {
      std::string in = RandomText(rng, 200);
      if (round % 2) {
        for (char& c : in) c = char(rng());
      }
      ASSERT_EQ(Decode(Encode(in, lineLen)), reference::HardLineBreaksAsLF(in))
          << test::ToHex(in) << " line length " << lineLen;
    }
  }
}

// Within a line the encoder keeps to lineLen - 2 characters before the break
// and never splits an escape.
TEST(EncodeQuotedPrintable, KeepsLinesWithinTheLineLengthAndEscapesWhole) {
  std::mt19937 rng(37);
  for (int32_t lineLen : {5, 6, 10, 40, 72}) {
    for (int round = 0; round < 300; ++round) {
      std::string in(rng() % 400, ' ');
      for (char& c : in) c = char(rng());
      const std::string out = Encode(in, lineLen);
      size_t start = 0;
      for (size_t end = out.find("\r\n"); end != std::string::npos; end = out.find("\r\n", start)) {
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '=') line.pop_back();
        ASSERT_LE(line.size(), size_t(lineLen - 2)) << line;
        for (size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '=') {
            ASSERT_LE(i + 2, line.size() - 1) << "an escape split at the break: " << line;
            i += 2;
          }
        }
        start = end + 2;
      }
      ASSERT_EQ(start, out.size()) << "the output does not end with a line break";
    }
  }
}

}  // namespace
