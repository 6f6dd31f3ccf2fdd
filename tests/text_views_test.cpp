// Text views: the same forms on every road, byte-order marks, caching and
// release of everything a view obtained; the widening on every supported path.
#include "strings/text_views.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "plugin/plugin_main.h"
#include "runtime/runtime_testing.h"
#include "tests/support/isa_paths.h"
#include "tests/support/plugin_test.h"

namespace {

using test::HostString;

// Each TEST_P runs once per host road, building a host string, reading it through a view and
// comparing the UTF-8, ASCII or widened form with literal values. Counters and forced failures in
// the runtime show how often a view turns to the host and what it does when refused. The last test
// leaves the host aside and runs the widening routine directly on every supported instruction set.
class TextViews : public test::PluginRoadTest {};
INSTANTIATE_TEST_SUITE_P(Roads, TextViews, ::testing::ValuesIn(test::kAllRoads), test::RoadName);

// The explicit length keeps zero bytes inside the text, which a C string constructor would cut at.
std::string Utf8Of(strings::rbText& view) {
  return std::string(reinterpret_cast<const char*>(view.GetUTF8()), view.LengthUTF8());
}

std::vector<uint32_t> WideOf(strings::rbText& view) {
  const uint32_t* units = view.GetWChar();
  return std::vector<uint32_t>(units, units + view.LengthWChar());
}

// Which of the two calls serves a view depends on the road, so tests that must hold on every road
// compare the sum.
int HostRequests() {
  return runtime::testing::Calls(runtime::testing::HostCall::kConvertString) +
         runtime::testing::Calls(runtime::testing::HostCall::kGetStringData);
}

TEST_P(TextViews, NilIsEmptyInEveryForm) {
  strings::rbText view(nullptr);
  EXPECT_EQ(view.LengthUTF8(), 0);
  EXPECT_EQ(view.GetUTF8()[0], 0);
  EXPECT_EQ(view.LengthASCII(), 0);
  EXPECT_EQ(view.GetASCII()[0], 0);
  EXPECT_EQ(view.LengthWChar(), 0);
  // The pointer itself is compared: a nil string yields the shared empty buffer rather than one of
  // the view's own.
  EXPECT_EQ(view.GetWChar(), strings::EmptyBufferUInt32);
}

TEST_P(TextViews, GivesUTF8AndASCIIFormsFollowedByZero) {
  HostString s = HostString::Text("caf\xC3\xA9", EncodingMacRoman);
  strings::rbText view(s);
  EXPECT_EQ(Utf8Of(view), "caf\xC3\xA9");
  EXPECT_EQ(view.GetUTF8()[view.LengthUTF8()], 0);
  // The accented letter takes two bytes in UTF-8 but gives a single question mark: replacement
  // goes by character, not by byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.GetASCII()), view.LengthASCII()), "caf?");
  EXPECT_EQ(view.GetASCII()[view.LengthASCII()], 0);
}

TEST_P(TextViews, ReadsRawBytesAsMacRoman) {
  HostString raw(test::FromHex("C3 A9"), EncodingNone);
  strings::rbText view(raw);
  EXPECT_EQ(Utf8Of(view), "\xE2\x88\x9A\xC2\xA9");  // two Mac Roman characters
  EXPECT_EQ(WideOf(view), (std::vector<uint32_t>{0x221A, 0xA9}));
}

TEST_P(TextViews, DropsAnOptionalFEFFThenAnOptionalFFFE) {
  struct Case {
    std::u16string units;
    std::vector<uint32_t> widened;
  } cases[] = {
      {u"\uFEFF\uFFFEA", {0x41}},         {u"\uFFFEA", {0x41}}, {u"\uFEFF\uFEFFA", {0xFEFF, 0x41}},
      {u"\uFFFE\uFEFFA", {0xFEFF, 0x41}}, {u"\uFEFF", {}},      {u"A\uFEFF", {0x41, 0xFEFF}},
  };
  // At most one of each mark goes, in that fixed order, and only at the start. In FEFF FEFF 41 the
  // second unit is not FFFE, so it stays; in FFFE FEFF 41 the FEFF comes too late to be dropped.
  for (const Case& c : cases) {
    HostString s = HostString::Units16(c.units);
    strings::rbText view(s);
    EXPECT_EQ(WideOf(view), c.widened);
  }
}

TEST_P(TextViews, WidensUnitsWithoutJoiningSurrogates) {
  HostString s = HostString::Text("a\xF0\x9F\x98\x80\xC3\xA9", EncodingUTF8);  // a U+1F600 é
  strings::rbText view(s);
  EXPECT_EQ(WideOf(view), (std::vector<uint32_t>{0x61, 0xD83D, 0xDE00, 0xE9}));
  // The wide form is followed by four zero units, not just one, and all four must be readable.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(view.GetWChar()[view.LengthWChar() + i], 0u) << i;
}

TEST_P(TextViews, DropsTheOddLastByteOfTheUTF16Copy) {
  // Three bytes hold one whole little-endian unit, 0x0041; the leftover 42 must not become a
  // second one.
  HostString s(test::FromHex("4100 42"), EncodingUTF16);
  strings::rbText view(s);
  EXPECT_EQ(WideOf(view), (std::vector<uint32_t>{0x41}));
}

TEST_P(TextViews, AsksTheHostAlongTheRoadOfItsVersion) {
  // From host version 2012.0 on: the host's string-data copies, or without
  // "PluginGetStringData" copies made by the plug-in, which convert only for a
  // code other than the string's own. Without a version: converted strings.
  struct Requests {
    int copies;
    int conversions;
  } expected{};
  // The string is already UTF-8 and the test asks for UTF-8 and then UTF-16. That makes two host
  // copies on the newer road, one conversion (UTF-16 only) where the plug-in copies for itself,
  // and two conversions on the older road, which converts even to the string's own encoding.
  switch (GetParam()) {
    case test::Road::kNewer: expected = {2, 0}; break;
    case test::Road::kNewerWithoutStringData: expected = {0, 1}; break;
    case test::Road::kOlder: expected = {0, 2}; break;
  }
  HostString s = HostString::Text("abc", EncodingUTF8);
  strings::rbText view(s);
  view.GetUTF8();
  view.GetWChar();
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kGetStringData), expected.copies);
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kConvertString), expected.conversions);
}

class TextViewsOfAHostBefore2012 : public test::PluginTest {};

TEST_F(TextViewsOfAHostBefore2012, UseConvertedStrings) {
  runtime::testing::ResetControls();
  // The version is set before REALPluginMain so that the plug-in starts up against it; 2011.99
  // lies just below the 2012.0 boundary.
  runtime::testing::SetHostVersion(2011.99);
  REALPluginMain(&runtime::Resolve);
  HostString s = HostString::Text("abc", EncodingUTF8);
  strings::rbText view(s);
  EXPECT_EQ(Utf8Of(view), "abc");
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kGetStringData), 0);
  EXPECT_EQ(runtime::testing::Calls(runtime::testing::HostCall::kConvertString), 1);
}

TEST_P(TextViews, ComputesEachFormOnceWhicheverAccessorComesFirst) {
  HostString s = HostString::Text("h\xC3\xA9llo", EncodingUTF16);
  // Two views of one string, so that one computes its form through the length and the other
  // through the data pointer; both must agree.
  strings::rbText lengthFirst(s), dataFirst(s);
  const int32_t length = lengthFirst.LengthUTF8();
  const unsigned char* data = lengthFirst.GetUTF8();
  EXPECT_EQ(dataFirst.GetUTF8() != nullptr, true);
  EXPECT_EQ(dataFirst.LengthUTF8(), length);
  EXPECT_EQ(Utf8Of(dataFirst), std::string(reinterpret_cast<const char*>(data), length));

  const int before = HostRequests();
  EXPECT_EQ(lengthFirst.LengthUTF8(), length);
  // The same pointer must come back, so a pointer taken earlier is still the view's buffer after
  // further accessor calls.
  EXPECT_EQ(lengthFirst.GetUTF8(), data);
  EXPECT_EQ(HostRequests(), before);

  EXPECT_EQ(WideOf(lengthFirst).size(), 5u);
  const int afterWide = HostRequests();
  EXPECT_EQ(lengthFirst.LengthWChar(), 5);
  lengthFirst.ConvertUTF16();  // already computed: neither asked for again nor leaked
  EXPECT_EQ(HostRequests(), afterWide);
}

TEST_P(TextViews, ARefusedCopyGivesAnEmptyFormThatIsNotRetried) {
  // Mac Roman text needs the host on every road to become UTF-8 or UTF-16.
  HostString s = HostString::Text("abc", EncodingMacRoman);
  // Both calls are made to fail because the road decides which one the view uses.
  runtime::testing::Fail(runtime::testing::HostCall::kGetStringData, {.count = -1});
  runtime::testing::Fail(runtime::testing::HostCall::kConvertString, {.count = -1});
  strings::rbText view(s);
  EXPECT_EQ(view.LengthUTF8(), 0);
  EXPECT_EQ(view.GetUTF8()[0], 0);
  EXPECT_EQ(view.LengthWChar(), 0);
  const int refused = HostRequests();
  // Without this check, a view that never asked the host would pass the final comparison
  // trivially.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(view.LengthUTF8(), 0);
  EXPECT_EQ(view.LengthWChar(), 0);
  EXPECT_EQ(HostRequests(), refused);
}

TEST_P(TextViews, LeavesTheArgumentAsItWas) {
  HostString s = HostString::Text("abc\xC3\xA9", EncodingUTF8);
  // The fingerprint is taken before the view exists and compared after the inner scope has
  // destroyed it, so changes made while releasing the forms are caught as well as those made while
  // reading.
  runtime::testing::Fingerprint before = runtime::testing::FingerprintOf(s);
  {
    strings::rbText view(s);
    view.GetUTF8();
    view.GetASCII();
    view.GetWChar();
  }
  EXPECT_TRUE(before.Unchanged());
}

TEST_P(TextViews, RawDataViewGivesTheStoredBytes) {
  // The zero byte and FF, which is not valid UTF-8, show that the raw view neither stops at a zero
  // nor converts or checks the text.
  HostString s(test::FromHex("00 FF 41"), EncodingUTF8);
  strings::rbData data(s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.length()), test::FromHex("00 FF 41"));
  strings::rbData none(nullptr);
  EXPECT_EQ(none.length(), 0);
}

// Every length around the 8-unit steps, with units that have their high bit
// set; nothing written past the end.
TEST(WidenUnits, EveryPathZeroExtendsEveryUnit) {
  // The fixed seed makes a failing length and unit reproducible.
  std::mt19937 rng(57);
  for (instruction_sets::Isa isa : test::SupportedIsas()) {
    // Lengths 0 to 40 cover the empty input and every remainder from 0 to 7 after as many as four
    // full 8-unit steps, plus five exact steps.
    for (size_t length = 0; length <= 40; ++length) {
      std::vector<uint16_t> units(length);
      for (uint16_t& u : units) u = static_cast<uint16_t>(rng());
      // The four extra units act as a guard. A widened unit is at most 0xFFFF, so it can never be
      // mistaken for the 0xA5A5A5A5 fill, neither in the guard nor where a unit was left
      // unwritten.
      std::vector<uint32_t> out(length + 4, 0xA5A5A5A5);
      strings::WidenUnits({units.data(), length}, out.data(), isa);
      for (size_t i = 0; i < length; ++i) {
        // Sign extension would show here: 0x8000 must become 0x00008000, not 0xFFFF8000.
        ASSERT_EQ(out[i], units[i]) << instruction_sets::NameOf(isa) << " unit " << i << " of " << length;
      }
      for (size_t i = length; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5A5A5A5u) << "written past the end";
    }
  }
}

}  // namespace
