// HTML entity methods: the encoder and decoder transforms over UTF-16 units,
// the host-visible methods around them (results, nil, release on every path,
// failing builders), the round trip, and StringIsHTMLready.
#include "encodings/html_entities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encodings/kernels/html_entity_codec.h"
#include "encodings/kernels/html_entity_table.h"
#include "platform/memory_blocks.h"
#include "runtime/runtime_testing.h"
#include "strings/builders.h"
#include "tests/support/isa_paths.h"
#include "tests/support/plugin_test.h"
#include "tests/support/reference/html_entities.h"

namespace {

using test::HostString;
using test::Result;

using UnitSink = reference::UnitCollector;

// Runs the bare transform into a collecting sink, without host strings or a builder. An input that
// leaves nothing therefore gives an empty string here, where the host method gives nil.
std::u16string Encode(std::u16string_view in) {
  UnitSink sink;
  html_entities::EncodeHTMLUnits(reference::Units(in), sink);
  return sink.out;
}

std::u16string Decode(std::u16string_view in) {
  UnitSink sink;
  html_entities::DecodeHTMLUnits(reference::Units(in), sink);
  return sink.out;
}

// Convert takes bytes, hence twice the number of units. A failed conversion is reported and yields
// an empty string, so the caller can go on to its own comparison.
std::string Utf8FromUnits(std::u16string_view units) {
  const auto* p = reinterpret_cast<const uint8_t*>(units.data());
  auto converted = runtime::Convert({p, units.size() * 2}, EncodingUTF16, EncodingUTF8);
  EXPECT_TRUE(converted.has_value());
  return converted ? std::string(converted->begin(), converted->end()) : std::string();
}

class HtmlEntities : public test::PluginTest {};

// ---- StringIsHTMLready ------------------------------------------------------------------------

TEST_F(HtmlEntities, ReadinessNeedsAByteEncodingAndNoMarkupOrHighBytes) {
  // The encoding tag counts as much as the bytes: the same plain text is ready under the four byte
  // encodings and not ready as UTF-16, UTF-32 or untagged. Among the bytes the limit lies between
  // 0x7F, which passes, and 0x80, which does not; control and zero bytes pass.
  struct Case {
    std::string bytes;
    uint32_t encoding;
    bool ready;
  } cases[] = {
      {"", EncodingUTF8, true},
      {"Plain text 123", EncodingASCII, true},
      {"Plain text 123", EncodingMacRoman, true},
      {"Plain text 123", EncodingWindowsLatin1, true},
      {"Plain text 123", EncodingUTF8, true},
      {"Plain text 123", EncodingUTF16, false},
      {"Plain text 123", EncodingNone, false},
      {"Plain text 123", EncodingUTF32, false},
      {"Tom's", EncodingUTF8, false},
      {"a<b", EncodingUTF8, false},
      {"a>b", EncodingUTF8, false},
      {"a&b", EncodingASCII, false},
      {"say \"hi\"", EncodingASCII, false},
      {"caf\xC3\xA9", EncodingUTF8, false},
      {"\x80", EncodingMacRoman, false},
      {"\x7F\x01\t;#", EncodingASCII, true},
      {std::string("a\0b", 3), EncodingUTF8, true},
  };
  for (const Case& c : cases) {
    HostString s(c.bytes, c.encoding);
    EXPECT_EQ(StringIsHTMLready(s), c.ready) << test::ToHex(c.bytes) << " tag " << std::hex << c.encoding;
  }
  // Nil counts as ready, just as the empty string does.
  EXPECT_TRUE(StringIsHTMLready(nullptr));
}

// ---- Encoder --------------------------------------------------------------------------------

TEST_F(HtmlEntities, EncoderWritesNamesDecimalReferencesAndPlainASCII) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"a<b & 'c'", "a&lt;b &amp; &#39;c&#39;"},
      {u"\"&<>", "&quot;&amp;&lt;&gt;"},
      {u"\u00A0", "&nbsp;"},
      {u"\u20AC", "&euro;"},
      {u"\u0080", "&#128;"},
      {u"\u03B5", "&epsilon;"},
      {u"\u0391\u03B1", "&Alpha;&alpha;"},
      {u"\u00FF\u0152\u2666", "&yuml;&OElig;&diams;"},
      {u"\u0100\uFFFF", "&#256;&#65535;"},
      {u"\U0001F600", "&#55357;&#56832;"},        // one decimal reference per surrogate
      {u"\t\r\n\x01\x7F;#", "\t\r\n\x01\x7F;#"},  // controls pass unchanged
      {u"\uFEFFa\uFEFF", "a&#65279;"},            // only a leading mark is dropped
      {u"\uFFFEa", "a"},
      {u"\uFEFF\uFFFE", "&#65534;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Take(EncodingToHTML(HostString::Units16(c.in))), Result::Utf8(c.out)) << c.out;
  }
}

TEST_F(HtmlEntities, EncoderReadsAnyEncodingThroughTheHostsUTF16Copy) {
  EXPECT_EQ(test::Take(EncodingToHTML(HostString::Text("caf\xC3\xA9 <b>", EncodingUTF8))),
            Result::Utf8("caf&eacute; &lt;b&gt;"));
  EXPECT_EQ(test::Take(EncodingToHTML(HostString::Text("\xC3\xA9", EncodingWindowsLatin1))), Result::Utf8("&eacute;"));
  EXPECT_EQ(test::Take(EncodingToHTML(HostString::Text("x", EncodingUTF32))), Result::Utf8("x"));
}

// A mark alone is dropped by the encoder, which leaves no units, and a result without units is nil
// just as for empty input.
TEST_F(HtmlEntities, EncoderGivesNilForNilEmptyOrAMarkAlone) {
  EXPECT_EQ(test::Take(EncodingToHTML(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(EncodingToHTML(HostString("", EncodingUTF8))), Result::Nil());
  EXPECT_EQ(test::Take(EncodingToHTML(HostString::Units16(u"\uFEFF"))), Result::Nil());
}

TEST(EncodeHTMLUnits, IgnoresNothingButTheLeadingMark) {
  EXPECT_EQ(Encode(u""), u"");
  EXPECT_EQ(Encode(std::u16string(1, u'\0')), std::u16string(1, u'\0'));
  EXPECT_EQ(Encode(u"\uFEFF"), u"");
  const std::u16string loneSurrogates = {0xD800, u'x', 0xDFFF};
  EXPECT_EQ(Encode(loneSurrogates), u"&#55296;x&#57343;");  // lone surrogates alike
}

// A sink whose room for direct writes is as small as the test asks (none at
// all, or a few units, which the encoder then passes by appends): every mix
// of direct writes and appends gives the reference's units.
struct NarrowRoomSink : reference::UnitCollector {
  explicit NarrowRoomSink(size_t units) { scratch.resize(units); }
};

TEST(EncodeHTMLUnits, GivesTheReferencesUnitsWhateverRoomTheSinkHas) {
  std::mt19937 rng(77);
  const std::u16string kPool = u"a Z;#&<>\"'\uFEFF\uFFFE\u00A0\u00E9\u03D1\u20AC\u4E2D\U0001F600\u0080\u00FF";
  for (int n = 0; n < 2000; ++n) {
    std::u16string in(rng() % 60, u' ');
    for (auto& u : in) u = (rng() % 5 == 0) ? static_cast<char16_t>(rng() & 0xFFFF) : kPool[rng() % kPool.size()];
    const std::u16string expected = reference::EncodeHTML(in);
    for (instruction_sets::Isa isa : test::SupportedIsas()) {
      for (size_t room : {size_t{0}, size_t{9}, size_t{10}, size_t{25}, size_t{256}}) {
        NarrowRoomSink sink(room);
        html_entities::EncodeHTMLUnits(reference::Units(in), sink, isa);
        ASSERT_EQ(sink.out, expected) << "case " << n << ", room " << room << ", " << instruction_sets::NameOf(isa);
      }
    }
  }
}

// Every unit value, at every place of a run of plain units of every length
// around the 8-unit steps, ends the run there exactly when the encoder does
// not write it as it is; on every path, and read from an odd address.
TEST(CopyPlainUnits, EndsTheRunAtTheFirstUnitNotWrittenAsItIs) {
  for (instruction_sets::Isa isa : test::SupportedIsas()) {
    for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
      const bool plain = unit < 0x80 && html_entities::kPlainASCIIUnits[unit];
      // A few places per unit, all of them for the units below 0x100.
      for (size_t length : {size_t{1}, size_t{7}, size_t{9}, size_t{17}}) {
        for (size_t at = 0; at < length; at += unit < 0x100 ? 1 : 5) {
          std::u16string in(length, u'x');
          in[at] = static_cast<char16_t>(unit);
          std::vector<uint8_t> odd(2 * length + 1);
          std::memcpy(odd.data() + 1, in.data(), 2 * length);
          std::vector<uint8_t> out(2 * length, 0);
          const size_t run =
              html_entities::CopyPlainUnits(reinterpret_cast<const uint16_t*>(odd.data() + 1), length, out.data(), isa);
          ASSERT_EQ(run, plain ? length : at)
              << "unit " << unit << " at " << at << " of " << length << ", " << instruction_sets::NameOf(isa);
          ASSERT_EQ(std::memcmp(out.data(), in.data(), 2 * run), 0);
        }
      }
    }
  }
}

// A UnicodeStringHandle that offers no room, so that the encoder appends
// unit by unit, as it did before it wrote into the room.
struct AppendsOnly {
  strings::UnicodeStringHandle& builder;
  strings::MutableByteSpan Room() { return {}; }
  void Commit(size_t) {}
  void Add(uint16_t unit) { builder.Add(unit); }
  void AddReference(const char* name, size_t length) { builder.AddReference(name, length); }
};

// Writing into the builder's room where no append would grow it asks the
// blocks for exactly the sizes that appends unit by unit ask for, at the same
// points, and gives the same result, also when the block grows many times.
TEST_F(HtmlEntities, EncoderAsksForTheBlocksThatAppendsUnitByUnitWould) {
  std::mt19937 rng(78);
  const std::u16string kPool = u"ab <>&\u03D1\u00E9\u4E2D\u2666";
  std::vector<std::u16string> inputs = {std::u16string(3000, u'<'), std::u16string(1, u'\u03D1')};
  for (size_t length : {100, 227, 228, 500, 2000, 6000}) {
    std::u16string in(length, u' ');
    for (auto& u : in) u = kPool[rng() % kPool.size()];
    inputs.push_back(in);
  }
  int resizes = 0;
  for (const std::u16string& in : inputs) {
    const auto units = reference::Units(in);
    const int32_t capacity = static_cast<int32_t>(2 * in.size() + 4096);
    std::vector<memory_blocks::Request> logs[2];
    Result results[2];
    for (int appendsOnly = 0; appendsOnly < 2; ++appendsOnly) {
      strings::UnicodeStringHandle builder;
      memory_blocks::ClearRequests();
      ASSERT_TRUE(builder.Init(capacity));
      if (appendsOnly) {
        AppendsOnly sink{builder};
        html_entities::EncodeHTMLUnits(units, sink);
      } else {
        html_entities::EncodeHTMLUnits(units, builder);
      }
      results[appendsOnly] = test::Take(builder.Finish());
      logs[appendsOnly] = memory_blocks::Requests();
    }
    EXPECT_EQ(results[0], results[1]) << in.size();
    ASSERT_GE(logs[0].size(), 2u) << "the first block and its release";
    ASSERT_EQ(logs[0].size(), logs[1].size()) << in.size();
    for (const auto& r : logs[1]) resizes += r.kind == memory_blocks::Request::Kind::kResize;
    for (size_t i = 0; i < logs[0].size(); ++i) {
      EXPECT_EQ(logs[0][i].kind, logs[1][i].kind) << in.size() << " request " << i;
      EXPECT_EQ(logs[0][i].size, logs[1][i].size) << in.size() << " request " << i;
      EXPECT_EQ(logs[0][i].granted, logs[1][i].granted) << in.size() << " request " << i;
    }
  }
  EXPECT_GT(resizes, 10) << "the inputs grow the block";
}

// ---- Decoder --------------------------------------------------------------------------------

TEST_F(HtmlEntities, DecoderAcceptsNamesAndNumbersInBodiesOfAtMostSixUnits) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#x041;", "A"},
      {"&#xfF;", "\xC3\xBF"},
      {"&#65abc;", "A"},  // the units after the digits go with the reference
      {"&#x41g;", "A"},
      {"&Alpha;", "\xCE\x91"},
      {"&alpha;", "\xCE\xB1"},
      {"&#x20AC;", "\xE2\x82\xAC"},  // a body of exactly six units
      {"&#65601;", "A"},             // 0x10041 keeps its low 16 bits
      {"&#65536;", std::string(1, '\0')},
      {"&#99999;", "\xE8\x9A\x9F"},  // 0x1869F gives 0x869F
      {"&#55357;&#56832;", "\xF0\x9F\x98\x80"},
      {"&#65;;", "A;"},
      {"&amp;amp;", "&amp;"},  // one pass: the output is not read again
      {"x&amp", "x&"},         // a body running to the end needs no ';'
      {"&#x41", "A"},
      {"&&amp;", "&&"},
      {"a&b&lt;", "a&b<"},  // a rejected '&' leaves a later reference intact
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Take(DecodingToHTML(HostString::Text(c.in))), Result::Utf8(c.out)) << c.in;
  }
}

TEST_F(HtmlEntities, DecoderLeavesRejectedReferencesAsText) {
  // Grouped by the reason each is rejected.
  // clang-format off
  const char* unchanged[] = {
      "&#X41;",                 // upper-case X
      "&#0;", "&#;", "&#", "&#x;", "&#x", "&#xg;",
      "&#-65;", "&#x-41;", "&#6-5;",  // any '-' rejects
      "&AMP;", "&l;", "&amps;", "&lt x", "&nosuch;",
      "&epsilon;", "&thetasym;",      // names of 7 and 8 units are too long
      "&#x10041;", "&#1234567;",      // bodies of 7 units
      "&", "&;", "&&&", "& amp;", "&am p;",
  };
  // clang-format on
  for (const char* in : unchanged) {
    EXPECT_EQ(test::Take(DecodingToHTML(HostString::Text(in))), Result::Utf8(in)) << in;
  }
}

// The decoder differs from the encoder here: the leading mark stays and appears in the UTF-8
// result as EF BB BF.
TEST_F(HtmlEntities, DecoderKeepsALeadingMarkAndGivesNilForNilOrEmpty) {
  EXPECT_EQ(test::Take(DecodingToHTML(HostString::Units16(u"\uFEFF&amp;"))), Result::Utf8("\xEF\xBB\xBF&"));
  EXPECT_EQ(test::Take(DecodingToHTML(nullptr)), Result::Nil());
  EXPECT_EQ(test::Take(DecodingToHTML(HostString("", EncodingUTF8))), Result::Nil());
}

TEST(DecodeHTMLUnits, ReadsReferencesWhoseUnitsAreNotASCII) {
  EXPECT_EQ(Decode(u"&\u0161mp;"), u"&\u0161mp;");  // 0x161 is 'a' only in its low byte
  EXPECT_EQ(Decode(u"&#\uFF11;"), u"&#\uFF11;");    // a full-width digit is no digit
  // The length 4 is given because a string built from the literal alone would end at the zero
  // unit.
  EXPECT_EQ(Decode(std::u16string(u"&a\0;", 4)), std::u16string(u"&a\0;", 4));
  // The first five units decode to '&', and the "#38;" after them is plain text. Reading the
  // output again would wrongly shrink it to a single '&'.
  EXPECT_EQ(Decode(u"&#38;#38;"), u"&#38;");
}

// ---- Round trip -----------------------------------------------------------------------------

TEST(EncodeHTMLUnits, DecodingTheOutputGivesTheInputBackButForLongNamesAndTheMark) {
  std::mt19937 rng(2024);
  // Interesting units drawn often, any unit at all now and then.
  const std::u16string kPool =
      u"&;#x0123456789aAlgt<>\"'\uFEFF\uFFFE\u00A0\u00E9\u0395\u03B5\u03D1\u2135"
      u"\u039F\u03BF\u03A5\u03C5\u20AC\U0001F600\u4E2D";
  int longNamesSeen = 0;
  for (int n = 0; n < 5000; ++n) {
    std::u16string in(rng() % 24, u' ');
    for (auto& u : in) u = (rng() % 4 == 0) ? static_cast<char16_t>(rng() & 0xFFFF) : kPool[rng() % kPool.size()];
    const std::u16string expected = reference::HTMLRoundTrip(in);
    longNamesSeen += expected.size() > in.size();
    ASSERT_EQ(Decode(Encode(in)), expected) << "case " << n;
  }
  EXPECT_GT(longNamesSeen, 100);
}

TEST_F(HtmlEntities, MethodsRoundTripRandomTextThroughTheHost) {
  std::mt19937 rng(7);
  const char32_t kPool[] = {U'a',   U'Z',   U'5',   U' ',   U'&',   U';',    U'#',   U'<',  U'>',
                            U'"',   U'\'',  U'\n',  0xA0,   0xE9,   0x152,   0x395,  0x3B5, 0x3D1,
                            0x2135, 0x20AC, 0x2666, 0x4E2D, 0xFFFD, 0x1F600, 0x10348};
  for (int n = 0; n < 300; ++n) {
    std::u16string in;
    if (n % 5 == 0) in += u'\uFEFF';
    const int length = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      const char32_t c = kPool[rng() % std::size(kPool)];
      if (c > 0xFFFF) {
        in += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        in += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        in += static_cast<char16_t>(c);
      }
    }
    Result encoded = test::Take(EncodingToHTML(HostString::Units16(in)));
    ASSERT_FALSE(encoded.nil);
    Result decoded = test::Take(DecodingToHTML(HostString(encoded.bytes, encoded.encoding)));
    ASSERT_EQ(decoded, Result::Utf8(Utf8FromUnits(reference::HTMLRoundTrip(in)))) << "case " << n;
  }
}

// ---- Resources and failures -------------------------------------------------------------------

using Method = REALstring (*)(REALstring);
constexpr Method kMethods[] = {EncodingToHTML, DecodingToHTML};

TEST_F(HtmlEntities, ACopyWithoutAWholeUnitReleasesTheBlockTakenForIt) {
  for (Method method : kMethods) {
    for (const HostString& s : {HostString("", EncodingUTF8), HostString("A", EncodingUTF16)}) {
      memory_blocks::ClearRequests();
      const int64_t before = memory_blocks::LiveBlocks();
      EXPECT_EQ(test::Take(method(s)), Result::Nil());
      EXPECT_EQ(memory_blocks::LiveBlocks(), before);
      int made = 0, disposed = 0;
      for (const auto& r : memory_blocks::Requests()) {
        made += r.kind == memory_blocks::Request::Kind::kNew && r.granted;
        disposed += r.kind == memory_blocks::Request::Kind::kDispose;
      }
      EXPECT_EQ(disposed, made);
      EXPECT_GT(made, 0) << "the copy did not reach the builder";
    }
  }
}

TEST_F(HtmlEntities, AFailedCopyOrFirstBlockGivesNilAndReleasesTheCopy) {
  for (Method method : kMethods) {
    runtime::testing::Fail(runtime::testing::HostCall::kConvertString);
    EXPECT_EQ(test::Take(method(HostString::Text("a&amp;b"))), Result::Nil());
    memory_blocks::Fail(memory_blocks::Operation::kNewHandle);
    EXPECT_EQ(test::Take(method(HostString::Text("a&amp;b"))), Result::Nil());
    runtime::testing::Fail(runtime::testing::HostCall::kBuildString);
    EXPECT_EQ(test::Take(method(HostString::Text("a&amp;b"))), Result::Nil());
    EXPECT_EQ(Leaked(), 0);
  }
}

// The sizes of the blocks asked for by NewHandle since the log was cleared.
std::vector<Size> FirstBlockSizes() {
  std::vector<Size> sizes;
  for (const auto& r : memory_blocks::Requests()) {
    if (r.kind == memory_blocks::Request::Kind::kNew) sizes.push_back(r.size);
  }
  return sizes;
}

TEST_F(HtmlEntities, EncoderThatCannotGrowGivesNilAndOneThatCanKeepsAll) {
  // 3000 '<' need 12000 units, far beyond the first 6000 + 4096 bytes.
  HostString markup(std::string(3000, '<'), EncodingUTF8);
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "&lt;";
  memory_blocks::ClearRequests();
  EXPECT_EQ(test::Take(EncodingToHTML(markup)), Result::Utf8(expected));
  EXPECT_EQ(FirstBlockSizes(), std::vector<Size>{2 * 3000 + 4096});
  memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize);
  EXPECT_EQ(test::Take(EncodingToHTML(markup)), Result::Nil());
  memory_blocks::Fail(memory_blocks::Operation::kSetHandleSize, {.after = 2});
  EXPECT_EQ(test::Take(EncodingToHTML(markup)), Result::Nil());
}

TEST_F(HtmlEntities, DecoderNeverGrowsItsFirstBlock) {
  std::string mixed;
  for (int i = 0; i < 5000; ++i) mixed += "&amp;\xC3\xA9&#x20AC;x&";
  struct Case {
    std::string html;
    size_t units;
  } cases[] = {
      {mixed, 5000 * 16},
      // Text without references decodes to as many units as it has: the
      // tightest fit, which the 4096 bytes beyond the copy's length leave room for.
      {std::string(20000, 'y'), 20000},
  };
  for (const Case& c : cases) {
    memory_blocks::ClearRequests();
    Result decoded = test::Take(DecodingToHTML(HostString::Text(c.html)));
    EXPECT_FALSE(decoded.nil);
    EXPECT_EQ(FirstBlockSizes(), std::vector<Size>{static_cast<Size>(2 * c.units + 4096)});
    for (const auto& r : memory_blocks::Requests()) EXPECT_NE(r.kind, memory_blocks::Request::Kind::kResize);
  }
}

}  // namespace
