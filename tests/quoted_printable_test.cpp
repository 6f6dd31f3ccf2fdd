// The quoted-printable methods through the host: results and tags for the
// cases that matter, the line length that persists between calls, round
// trips, the block sizes asked for, and blocks that are refused or cannot
// grow.
#include "encodings/quoted_printable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "strings/work_buffer.h"
#include "tests/support/claimed_strings.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/quoted_printable.h"

namespace {

using test::HostString;
using test::Result;
using Kind = memory_blocks::Request::Kind;
constexpr size_t kShortEncoderInput = kQuotedPrintableStackInput;

// Every test leaves the line length as the library starts with it.
class QuotedPrintable : public test::PluginTest {
 protected:
  void TearDown() override {
    test::Take(EncodingToQuotedPrintable1(nullptr));
    PluginTest::TearDown();
  }
};

Result Encode(const std::string& in, int32_t lineLen = 72) {
  return test::Take(EncodingToQuotedPrintable2(HostString(in, EncodingUTF8), lineLen));
}
Result Decode(const std::string& in) { return test::Take(DecodingToQuotedPrintable(HostString(in, EncodingASCII))); }

TEST_F(QuotedPrintable, EncoderHoldsBlanksBackEscapesTheRestAndEndsWithASoftBreak) {
  struct Case {
    std::string in;
    std::string out;
    int32_t lineLen = 72;
  } cases[] = {
      {"A", "A=\r\n"},
      {"A \r\n", "A=20\r\n"},    // the blank before a hard break is escaped
      {"a  \r\n", "a =20\r\n"},  // only the last one
      {"A ", "A =\r\n"},         // blanks at the end stay
      {"a\tb", "a\tb=\r\n"},
      {"a=b", "a=3Db=\r\n"},
      {"\xFF\x80\x7F", "=FF=80=7F=\r\n"},
      {std::string(1, '\0'), "=00=\r\n"},
      {"!\"#$@[\\]^`{|}~", "!\"#$@[\\]^`{|}~=\r\n"},
      {"a\nb", "a\r\nb=\r\n"},
      {"a\r\rb", "a\r\n\r\nb=\r\n"},  // CR CR is two breaks
      {"a\n\rb\r\n", "a\r\nb\r\n"},   // LF CR is one; a final hard break ends it
      {"a \t\n", "a =09\r\n"},
      {std::string(100, 'x'), std::string(70, 'x') + "=\r\n" + std::string(30, 'x') + "=\r\n"},
      {std::string(69, 'x') + "\xE9", std::string(69, 'x') + "=\r\n=E9=\r\n"},  // an escape is never split
      {"A", "=\r\nA=\r\n", 2},
      {"AB", "=\r\nA=\r\nB=\r\n", 2},
      {"\xE9", "=\r\n=E9=\r\n", 4},  // below 5, a break before an escape at a line's start
      {"abcdef", "abc=\r\ndef=\r\n", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in, c.lineLen), Result::Ascii(c.out)) << test::ToHex(c.in) << " line " << c.lineLen;
  }
}

TEST_F(QuotedPrintable, DecoderReadsEscapesSoftBreaksAndHardBreaksAsTheyCome) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"=41=42", "AB"},
      {"=4a=4B", "JK"},
      {"a=\r\nb", "ab"},
      {"a=\nb", "ab"},
      {"a= \t\r\nb", "ab"},
      {"a= xyz\r\nb", "ab"},   // bytes after '=' and a blank are dropped to the line's end
      {"a= \r\n\nb", "a\nb"},  // one soft and one hard break
      {"a\r\nb", "a\nb"},
      {"a\n\rb", "a\nb"},
      {"a\rb", "a\nb"},
      {"a\r\rb", "a\n\nb"},
      {"a=\r\rb", "a\nb"},
      {"=G1x", "x"},
      {"=1Gx", "x"},
      {"==41", "1"},       // '=' is no digit; both bytes after it go
      {"=A\r\nB", "\nB"},  // the CR is taken as the second digit
      {"a = \t ", "a "},   // to the end: nothing after the '='
      {"\xFF\x80\xFE"
       "b",
       "\xFF\x80\xFE"
       "b"},
      {"trailing  \r\n", "trailing  \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.in), Result::Ascii(c.out)) << test::ToHex(c.in);
  }
  for (const char* nothing : {"=G1", "=1G", "=A", "=", "= ", "=\r\n"}) {
    EXPECT_EQ(Decode(nothing), Result::Nil()) << test::ToHex(nothing);
  }
}

TEST_F(QuotedPrintable, NilAndEmptyGiveNilInBothDirections) {
  EXPECT_EQ(test::Take(EncodingToQuotedPrintable1(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(EncodingToQuotedPrintable2(nullptr, 40)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToQuotedPrintable(nullptr)), Result::Nil());
  EXPECT_EQ(Encode(""), Result::Nil());
  EXPECT_EQ(Decode(""), Result::Nil());
}

TEST_F(QuotedPrintable, TheLineLengthPersistsUntilACallSetsItAgain) {
  // 100 'x' show the line length: lineLen - 2 of them to a line.
  const std::string x100(100, 'x');
  auto linesOf = [&](int32_t lineLen) {
    std::string out;
    for (size_t i = 0; i < x100.size(); i += size_t(lineLen - 2)) out += x100.substr(i, size_t(lineLen - 2)) + "=\r\n";
    return Result::Ascii(out);
  };
  enum Form { kTwoArguments, kOneArgument, kNilWithLineLen };
  struct Step {
    Form form;
    int32_t lineLen;
    int32_t expectedLineLen;  // 0: nil expected
  } steps[] = {
      {kTwoArguments, 40, 40},        {kTwoArguments, 0, 40},                           // below 2: the last value set
      {kTwoArguments, 1, 40},         {kTwoArguments, -7, 40},  {kOneArgument, 0, 72},  // sets 72
      {kTwoArguments, 0, 72},         {kNilWithLineLen, 40, 0},                         // sets 40 though s is nil
      {kTwoArguments, INT32_MIN, 40}, {kTwoArguments, 30, 30},  {kOneArgument, 0, 72},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.form) + " with " + std::to_string(step.lineLen));
    switch (step.form) {
      case kTwoArguments: EXPECT_EQ(Encode(x100, step.lineLen), linesOf(step.expectedLineLen)); break;
      case kOneArgument:
        EXPECT_EQ(test::Take(EncodingToQuotedPrintable1(HostString(x100, EncodingUTF8))), linesOf(72));
        break;
      case kNilWithLineLen:
        EXPECT_EQ(test::Take(EncodingToQuotedPrintable2(nullptr, step.lineLen)), Result::Nil());
        break;
    }
  }
}

TEST_F(QuotedPrintable, DecodingTheEncodingGivesTheBytesBackWithLineBreaksAsLF) {
  std::mt19937 rng(38);
  for (int round = 0; round < 300; ++round) {
    std::string in(1 + rng() % 500, '\0');
    for (char& c : in) c = (rng() % 4 == 0) ? " \t\r\n="[rng() % 5] : char(rng());
    const int32_t lineLen = int32_t(2 + rng() % 100);
    const Result encoded = Encode(in, lineLen);
    ASSERT_EQ(encoded.encoding, EncodingASCII);
    EXPECT_EQ(Decode(encoded.bytes), Result::Ascii(reference::HardLineBreaksAsLF(in))) << "round " << round;
  }
}

std::vector<memory_blocks::Request> Logged() { return memory_blocks::Requests(); }

// What a call asked the blocks for: the first size, then every resize.
std::vector<int64_t> AskedSizes() {
  std::vector<int64_t> sizes;
  for (const auto& r : Logged()) {
    if (r.kind != Kind::kDispose) sizes.push_back(r.size);
  }
  return sizes;
}

TEST_F(QuotedPrintable, BlocksStartAtTheLengthPlus1024AndGrowToWhatIsNeededPlus1024) {
  std::mt19937 rng(39);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = char(rng());
  struct Case {
    std::string in;
    int32_t lineLen;
  } cases[] = {{bytes, 72},
               {bytes, 2},
               {std::string(3000, '\xE9'), 76},
               // The shortest input that takes a block.
               {"plain text" + std::string(kShortEncoderInput - 9, '.'), 72}};
  for (const Case& c : cases) {
    const reference::QuotedPrintableOutput expected = reference::EncodeQuotedPrintable(c.in, c.lineLen);
    std::vector<int64_t> sizes = {expected.firstBlock};
    sizes.insert(sizes.end(), expected.resizes.begin(), expected.resizes.end());
    memory_blocks::ClearRequests();
    EXPECT_EQ(Encode(c.in, c.lineLen), Result::Ascii(expected.bytes));
    EXPECT_EQ(AskedSizes(), sizes) << "line length " << c.lineLen;
  }
  // The decoder's output never outgrows its first block.
  memory_blocks::ClearRequests();
  const std::string text = Encode(bytes, 72).bytes;
  memory_blocks::ClearRequests();
  EXPECT_EQ(Decode(text), Result::Ascii(reference::HardLineBreaksAsLF(bytes)));
  EXPECT_EQ(AskedSizes(), std::vector<int64_t>{int64_t(text.size()) + 1024});
}

TEST_F(QuotedPrintable, AFirstBlockThatCannotBeHadGivesNil) {
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(Encode(std::string(kShortEncoderInput + 1, 'a')), Result::Nil());
  const std::string longer(strings::WorkBuffer::kInlineBytes + 1, 'a');
  memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
  EXPECT_EQ(Decode(longer), Result::Nil());
  EXPECT_EQ(Leaked(), 0);
}

// A decoder input of up to WorkBuffer::kInlineBytes is decoded on the stack:
// it asks for no block, so none can fail it.
TEST_F(QuotedPrintable, AShortDecoderInputAsksForNoBlock) {
  for (const size_t n : {size_t(1), size_t(42), size_t(strings::WorkBuffer::kInlineBytes)}) {
    const std::string in(n, 'a');
    memory_blocks::Fail(memory_blocks::Operation::kNewHandle, {0, -1});
    memory_blocks::ClearRequests();
    EXPECT_EQ(Decode(in), Result::Ascii(in)) << n;
    EXPECT_TRUE(Logged().empty()) << n;
    memory_blocks::ClearFailures();
  }
  memory_blocks::ClearRequests();
  EXPECT_EQ(Decode(std::string(strings::WorkBuffer::kInlineBytes + 1, 'a')).bytes.size(),
            strings::WorkBuffer::kInlineBytes + 1);
  EXPECT_EQ(AskedSizes(), std::vector<int64_t>{int64_t(strings::WorkBuffer::kInlineBytes) + 1 + 1024});
  EXPECT_EQ(Leaked(), 0);
}

// An encoder input of up to kShortEncoderInput bytes is encoded on the
// stack, whatever it holds and whatever the line length: it asks for no
// block, so none can fail it, and gives what the blocks would have. One byte
// more asks for the first block.
TEST_F(QuotedPrintable, AShortEncoderInputAsksForNoBlock) {
  std::mt19937 rng(40);
  for (int round = 0; round < 200; ++round) {
    std::string in(1 + rng() % kShortEncoderInput, '\0');
    for (char& c : in) c = (rng() % 3 == 0) ? " \t\r\n="[rng() % 5] : char(rng());
    // Line lengths from 2, which puts a soft line break before every byte:
    // the most output a short input can have.
    const int32_t lineLen = round % 4 == 0 ? 2 : int32_t(2 + rng() % 80);
    memory_blocks::Fail(memory_blocks::Operation::kNewHandle, {0, -1});
    memory_blocks::ClearRequests();
    EXPECT_EQ(Encode(in, lineLen), Result::Ascii(reference::EncodeQuotedPrintable(in, lineLen).bytes)) << round;
    EXPECT_TRUE(Logged().empty()) << round;
    memory_blocks::ClearFailures();
  }
  const std::string longer(kShortEncoderInput + 1, '\xFF');
  memory_blocks::ClearRequests();
  EXPECT_EQ(Encode(longer, 2), Result::Ascii(reference::EncodeQuotedPrintable(longer, 2).bytes));
  EXPECT_EQ(AskedSizes()[0], int64_t(kShortEncoderInput) + 1 + 1024);
  EXPECT_EQ(Leaked(), 0);
}

// A block that cannot grow is released at once; the appends after it ask for
// nothing more, and the method gives nil.
TEST_F(QuotedPrintable, ABlockThatCannotGrowLosesTheOutput) {
  const std::string in(2000, '\x01');  // 6000 bytes of escapes and breaks: several growths
  const size_t growths = reference::EncodeQuotedPrintable(in, 72).resizes.size();
  ASSERT_GE(growths, 3u);
  for (int failing = 0; failing < int(growths); ++failing) {
    memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize, {failing, 1});
    memory_blocks::ClearRequests();
    EXPECT_EQ(Encode(in), Result::Nil()) << "growth " << failing;
    const auto log = Logged();
    ASSERT_EQ(log.size(), size_t(failing + 3)) << "growth " << failing;
    EXPECT_EQ(log.front().kind, Kind::kNew);
    EXPECT_FALSE(log[log.size() - 2].granted);
    EXPECT_EQ(log.back().kind, Kind::kDispose);
  }
}

TEST_F(QuotedPrintable, AFirstBlockBeyondTheSigned32BitRangeIsRefused) {
  for (int32_t n : {INT32_MAX - 1023, INT32_MAX}) {
    // Claims n bytes over a few: a size check must refuse it before anything
    // is read or allocated.
    test::ClaimedString s(n);
    memory_blocks::ClearRequests();
    EXPECT_EQ(test::Take(EncodingToQuotedPrintable2(s, 40)), Result::Nil());
    EXPECT_EQ(test::Take(DecodingToQuotedPrintable(s)), Result::Nil());
    EXPECT_TRUE(Logged().empty());
  }
  // The refused call still set the line length.
  EXPECT_EQ(Encode(std::string(50, 'x'), 0).bytes, std::string(38, 'x') + "=\r\n" + std::string(12, 'x') + "=\r\n");
}

}  // namespace
