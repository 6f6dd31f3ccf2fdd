// The runtime's host strings and string-data copies, driven through the entry
// points as the plug-in drives them: building, tagging, references,
// conversions, copies, the strings that test code makes and reads, and the
// faults that stop the process.
#include "runtime/runtime_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/conversions.h"
#include "runtime/runtime_internal.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"
#include "tests/support/runtime_fixture.h"

namespace {

using Host = test::RuntimeHost;
using runtime::testing::HostCall;
using test::FromHex;
using test::HostString;
using test::ToHex;

// Conversions refuse this code as source and as target, yet a string can still be tagged with it,
// and getData with EncodingNone still reads such a string.
constexpr uint32_t kUnknownCode = 0x00001234;

std::string BytesOf(REALstring s) { return std::string(reinterpret_cast<const char*>(s->bytes), s->byteLength); }

// ---- Strings and references -------------------------------------------------

class HostStrings : public test::RuntimeTest {};

TEST_F(HostStrings, BuildCopiesTheBytesUntaggedWithOneReference) {
  Host host;
  char bytes[] = {'a', '\0', 'b'};
  // Adopt adds no reference of its own: the count checked below is still the 1 that build gave.
  HostString owner = HostString::Adopt(host.build(bytes, 3));
  REALstring s = owner;
  // Writing to the source after the build tells a copy from a borrowed pointer: a string that
  // pointed into the array would now read x, zero, b.
  bytes[0] = 'x';
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(BytesOf(s), std::string("a\0b", 3));
  EXPECT_EQ(s->bytes[3], 0) << "a zero byte follows the bytes";
  EXPECT_EQ(s->encoding, EncodingNone);
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_EQ(Made().strings, 1);

  host.setEncoding(s, EncodingUTF8);
  EXPECT_EQ(host.getEncoding(s), EncodingUTF8);
  EXPECT_EQ(BytesOf(s), std::string("a\0b", 3)) << "tagging leaves the bytes alone";
  host.unlock(owner.release());
  EXPECT_EQ(Made().strings, 0);
}

TEST_F(HostStrings, BuildGivesEmptyForNoBytesAndNullForANegativeCount) {
  Host host;
  // A null source is accepted with count 0; the same null with count 2 is refused further down.
  HostString owner = HostString::Adopt(host.build(nullptr, 0));
  REALstring empty = owner;
  // No bytes still means a real string with a readable zero at bytes[0], which callers can tell
  // from the null of a refused build.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->byteLength, 0);
  EXPECT_EQ(empty->bytes[0], 0);
  host.unlock(owner.release());
  EXPECT_EQ(host.build("ab", -1), nullptr);
  EXPECT_EQ(host.build(nullptr, 2), nullptr);
  EXPECT_EQ(Made().strings, 0);
}

TEST_F(HostStrings, NullArgumentsAreIgnoredOrAnsweredWithNothing) {
  Host host;
  host.lock(nullptr);
  host.unlock(nullptr);
  host.setEncoding(nullptr, EncodingUTF8);
  host.unlockObject(nullptr);
  host.raise(nullptr);
  host.disposeData(nullptr);
  EXPECT_EQ(host.getEncoding(nullptr), 0u);
  EXPECT_EQ(host.convert(nullptr, EncodingUTF8), nullptr);
  EXPECT_EQ(host.cString(nullptr), nullptr);
  REALstringData data{};
  EXPECT_EQ(host.getData(nullptr, EncodingUTF8, &data), 0);
  EXPECT_EQ(data.data, nullptr);
  host.disposeData(&data);  // a zeroed record holds nothing to free
  EXPECT_EQ(host.setProperty(nullptr, "Message", nullptr), 0);
  EXPECT_EQ(host.newInstance(nullptr), nullptr);
  EXPECT_FALSE(runtime::HasException());
}

TEST_F(HostStrings, LockAndUnlockCountReferencesAndTheLastUnlockFrees) {
  Host host;
  HostString owner("abc", EncodingASCII);
  REALstring s = owner;
  host.lock(s);
  host.lock(s);
  EXPECT_EQ(s->referenceCount, 3);
  host.unlock(s);
  host.unlock(s);
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_EQ(Made().strings, 1);
  // runtime::Release drops the same count as the host's unlock, so either one can give up the last
  // reference.
  runtime::Release(owner.release());
  EXPECT_EQ(Made().strings, 0);
}

// The bytes of the block behind a string or copy; what the runtime asked for
// where the C library cannot tell.
size_t UsableBytes(const void* block, size_t asked) {
  const size_t bytes = runtime::testing::BlockBytes(block);
  return bytes == 0 ? asked : bytes;
}

// Strings and copies reuse the memory of released ones: whatever was made
// and released before, in whatever order and size, every live string and copy
// has a block that holds it and still holds its own bytes and zeros.
TEST_F(HostStrings, KeepTheirBytesWhileOthersComeAndGo) {
  Host host;
  std::mt19937 rng(5);
  struct Live {
    HostString string;
    REALstringData copy;
    std::string bytes;
  };
  std::vector<Live> live;
  for (int step = 0; step < 3000; ++step) {
    if (live.size() < 40 && rng() % 3 != 0) {
      std::string bytes(rng() % 300, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + rng() % 26);
      Live l{HostString(bytes, EncodingUTF8), {}, bytes};
      ASSERT_EQ(host.getData(l.string, EncodingUTF16, &l.copy), 1);
      live.push_back(std::move(l));
    } else if (!live.empty()) {
      const size_t i = rng() % live.size();
      host.disposeData(&live[i].copy);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (const Live& l : live) {
      // A string's block starts with its struct and the runtime's fields.
      const size_t stringBlock = sizeof(runtime::internal::StringBlock) + l.bytes.size() + 1;
      ASSERT_GE(UsableBytes(l.string.get(), stringBlock), stringBlock) << step;
      const size_t copyBlock = 2 * l.bytes.size() + 4;
      ASSERT_GE(UsableBytes(l.copy.data, copyBlock), copyBlock) << step;
      ASSERT_EQ(BytesOf(l.string), l.bytes) << step;
      ASSERT_EQ(l.string.get()->bytes[l.bytes.size()], 0) << step;
      const auto* units = static_cast<const uint16_t*>(l.copy.data);
      ASSERT_EQ(l.copy.length, static_cast<int32_t>(2 * l.bytes.size()));
      for (size_t k = 0; k < l.bytes.size(); ++k) ASSERT_EQ(units[k], l.bytes[k]) << step;
      ASSERT_EQ(units[l.bytes.size()], 0);
      ASSERT_EQ(units[l.bytes.size() + 1], 0);
    }
  }
  for (Live& l : live) host.disposeData(&l.copy);
}

// Short strings and copies live in a slab of small blocks, and those made
// while it is full elsewhere: far more of them alive at once than it holds,
// made and released in a shuffled order, all keep their bytes and are
// counted, and all are freed.
TEST_F(HostStrings, MoreShortOnesThanTheSlabHoldsLiveAndGoLikeAnyOthers) {
  Host host;
  std::mt19937 rng(11);
  struct Short {
    REALstring string;
    REALstringData copy;
    std::string bytes;
  };
  std::vector<Short> all;
  const runtime::LiveCounts before = runtime::Live();
  for (int i = 0; i < 6000; ++i) {
    const std::string bytes = std::to_string(i) + std::string(rng() % 40, 'x');
    Short s{host.build(bytes.data(), static_cast<int32_t>(bytes.size())), {}, bytes};
    ASSERT_NE(s.string, nullptr);
    ASSERT_EQ(host.getData(s.string, EncodingNone, &s.copy), 1);
    all.push_back(s);
  }
  EXPECT_EQ(runtime::Live().strings, before.strings + 6000);
  EXPECT_EQ(runtime::Live().stringData, before.stringData + 6000);
  std::shuffle(all.begin(), all.end(), rng);
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(BytesOf(all[i].string), all[i].bytes);
    ASSERT_EQ(std::string(static_cast<const char*>(all[i].copy.data), all[i].copy.length), all[i].bytes);
    host.disposeData(&all[i].copy);
    host.unlock(all[i].string);
    // Released ones make room for new ones while the others stay.
    if (i % 3 == 0) host.unlock(host.build("new", 3));
  }
  EXPECT_EQ(runtime::Live(), before);
}

TEST_F(HostStrings, CStringIsTheBytesThemselves) {
  Host host;
  HostString s("ab", EncodingUTF8);
  // Equal addresses mean that the C string is no separate allocation: it lasts as long as the
  // string does, and there is nothing extra to free.
  EXPECT_EQ(host.cString(s), reinterpret_cast<const char*>(s.get()->bytes));
  EXPECT_STREQ(host.cString(s), "ab");
}

// A borrowed string reads its bytes where they are, counts as alive like any
// other, converts and copies like any other, and gives its bytes back once,
// with its last reference.
TEST_F(HostStrings, BorrowedStringsUseTheBytesInPlaceAndGiveThemBackWithTheLastReference) {
  Host host;
  const char bytes[] = "caf\xC3\xA9";  // the zero after them is the array's
  int released = 0;
  auto release = [](void* count) { ++*static_cast<int*>(count); };
  REALstring s = runtime::NewBorrowedString({reinterpret_cast<const uint8_t*>(bytes), sizeof bytes - 1}, EncodingUTF8,
                                            release, &released);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bytes, reinterpret_cast<const uint8_t*>(bytes)) << "no copy";
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_EQ(s->encoding, EncodingUTF8);
  EXPECT_EQ(Made().strings, 1);
  EXPECT_EQ(runtime::BytesView(s), "caf\xC3\xA9");
  EXPECT_EQ(runtime::Text(s), "caf\xC3\xA9");
  EXPECT_STREQ(host.cString(s), bytes);
  HostString wide = HostString::Adopt(host.convert(s, EncodingUTF16));
  EXPECT_EQ(BytesOf(wide), std::string("c\0a\0f\0\xE9\0", 8));

  host.lock(s);
  host.unlock(s);
  EXPECT_EQ(released, 0);
  runtime::Release(s);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(Made().strings, 1) << "only the conversion is left";

  // Too long for a host string: nothing made, the bytes given back at once.
  const std::span<const uint8_t> tooLong(reinterpret_cast<const uint8_t*>(bytes), size_t{INT32_MAX} + 1);
  EXPECT_EQ(runtime::NewBorrowedString(tooLong, EncodingNone, release, &released), nullptr);
  EXPECT_EQ(released, 2);
}

using HostStringsDeathTest = HostStrings;

TEST_F(HostStringsDeathTest, UnlockingAFreedStringStopsTheProcess) {
  Host host;
  // The block runs in a child process, so the string built there never shows in this process's
  // live counts.
  EXPECT_DEATH(
      {
        REALstring s = host.build("a", 1);
        host.unlock(s);
        host.unlock(s);
      },
      "REALUnlockString: not a live host string");
}

// A string's struct and a copy's data are told apart, and an address inside
// either is neither.
TEST_F(HostStringsDeathTest, NoAddressInsideAStringOrACopyIsTakenForAnother) {
  Host host;
  REALstring s = host.build("abcdefgh", 8);
  REALstringData data{};
  ASSERT_EQ(host.getData(s, EncodingUTF8, &data), 1);
  auto* inside = reinterpret_cast<REALstring>(reinterpret_cast<char*>(s) + 8);
  EXPECT_DEATH(host.lock(inside), "REALLockString: not a live host string");
  EXPECT_DEATH(host.lock(static_cast<REALstring>(data.data)), "REALLockString: not a live host string");
  REALstringData notACopy{s, 8, EncodingUTF8, 0, 0};
  EXPECT_DEATH(host.disposeData(&notACopy), "PluginDisposeStringData: not a string-data copy");
  host.disposeData(&data);
  host.unlock(s);
}

TEST_F(HostStringsDeathTest, AReferenceCountBelowZeroStopsTheProcess) {
  Host host;
  EXPECT_DEATH(
      {
        REALstring s = host.build("a", 1);
        s->referenceCount = 0;  // a caller that wrote the count
        host.unlock(s);
      },
      "REALUnlockString: reference count below zero");
}

TEST_F(HostStringsDeathTest, EveryOperationOnAForeignHandleStopsTheProcess) {
  Host host;
  unsigned char bytes[] = "abc";
  REALstringStruct fake{1, EncodingUTF8, 3, bytes};
  REALstringData data{};
  EXPECT_DEATH(host.lock(&fake), "REALLockString: not a live host string");
  EXPECT_DEATH(host.unlock(&fake), "REALUnlockString: not a live host string");
  EXPECT_DEATH(host.setEncoding(&fake, EncodingASCII), "REALSetStringEncoding: not a live");
  EXPECT_DEATH(host.getEncoding(&fake), "REALGetStringEncoding: not a live");
  EXPECT_DEATH(host.convert(&fake, EncodingUTF16), "REALConvertString: not a live");
  EXPECT_DEATH(host.getData(&fake, EncodingUTF8, &data), "PluginGetStringData: not a live");
  EXPECT_DEATH(host.cString(&fake), "StringGetCString: not a live");
  EXPECT_DEATH(runtime::Release(&fake), "Release: not a live");
  auto lenB = reinterpret_cast<host_abi::LenBFn>(host.loadGlobal(nullptr, host_abi::kLenBDeclaration));
  EXPECT_DEATH(lenB(&fake), "LenB: not a live");
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.setProperty(o, "Message", &fake);
      },
      "REALSetPropValueString: not a live host string");
}

// ---- Conversions through the host ------------------------------------------------

class ConvertString : public test::RuntimeTest {};

TEST_F(ConvertString, AlwaysMakesANewStringTaggedWithTheTarget) {
  Host host;
  HostString s(FromHex("41 C3 A9"), EncodingUTF8);
  runtime::testing::Fingerprint before = runtime::testing::FingerprintOf(s);
  for (uint32_t target : {EncodingUTF16, EncodingUTF8, EncodingNone}) {
    HostString converted = HostString::Adopt(host.convert(s, target));
    REALstring c = converted;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s.get()) << "a same-code conversion is a new string too";
    EXPECT_EQ(c->encoding, target);
    EXPECT_EQ(c->referenceCount, 1);
    EXPECT_EQ(c->bytes[c->byteLength], 0);
    // Only UTF-16 changes the bytes: C3 A9 is U+00E9, stored low byte first as E9 00. The other
    // two targets keep all three bytes.
    EXPECT_EQ(ToHex(BytesOf(c)), target == EncodingUTF16 ? "4100E900" : "41C3A9");
    host.unlock(converted.release());
  }
  EXPECT_TRUE(before.Unchanged());
}

TEST_F(ConvertString, PassesTheStoredUnitsThroughToTheSameCode) {
  Host host;
  // An odd byte count and a lone surrogate: exactly what the views must see.
  HostString s(FromHex("FFFE 00D8 41"), EncodingUTF16);
  HostString c = HostString::Adopt(host.convert(s, EncodingUTF16));
  ASSERT_NE(c.get(), nullptr);
  // The byte-order mark stays, the surrogate D800 is not replaced and the fifth byte is not
  // dropped.
  EXPECT_EQ(ToHex(BytesOf(c)), "FFFE00D841");
  host.unlock(c.release());
}

// Strings and copies are converted into a block sized for the worst case,
// which then gives back what the text did not use: in place when small, by a
// move when large, not at all when little is left over. Whichever way, the
// text is the conversion's and the zero bytes follow it.
TEST_F(ConvertString, KeepsTheTextWhateverRoomItLeavesInItsBlock) {
  Host host;
  // From UTF-16, the worst case is 3 bytes of UTF-8 or 4 of UTF-32 a unit:
  // ASCII (counted exactly) and CJK fill the block, an accented letter leaves
  // a third of a UTF-8 block unused; 80,000 bytes make a large block.
  std::string ascii, accented, cjk;
  for (int i = 0; i < 40000; ++i) ascii += "ab";
  for (int i = 0; i < 40000; ++i) accented += "\xC3\xA9";
  for (int i = 0; i < 40000; ++i) cjk += "\xE4\xB8\xAD";
  for (const std::string* text : {&ascii, &accented, &cjk}) {
    for (size_t length : {size_t{30}, size_t{300}, text->size()}) {
      HostString s = HostString::Text(text->substr(0, length), EncodingUTF16);
      const std::vector<uint8_t> units(s.get()->bytes, s.get()->bytes + s.get()->byteLength);
      for (uint32_t target : {EncodingUTF8, EncodingUTF32}) {
        const auto expected = runtime::Convert(units, EncodingUTF16, target);
        ASSERT_TRUE(expected);
        const std::string want(expected->begin(), expected->end());
        HostString c = HostString::Adopt(host.convert(s, target));
        ASSERT_NE(c.get(), nullptr);
        EXPECT_EQ(BytesOf(c), want) << length;
        EXPECT_EQ(c.get()->bytes[c.get()->byteLength], 0);
        REALstringData data{};
        ASSERT_EQ(host.getData(s, target, &data), 1);
        EXPECT_EQ(std::string(static_cast<const char*>(data.data), data.length + 4), want + std::string(4, '\0'));
        host.disposeData(&data);
      }
    }
  }
}

// Short texts take a road of their own (straight into a small block: a copy,
// units all below 0x80 at the target's width, else the conversion proper).
// Between every pair of codes, in both modes, texts of every length up to
// past that road's reach, of ASCII, of other characters and malformed, give
// the conversion's bytes, as a string and as a copy.
TEST_F(ConvertString, ShortTextsConvertAsTheConversionsDo) {
  Host host;
  const uint32_t codes[] = {EncodingMacRoman, EncodingUTF16, EncodingWindowsLatin1, EncodingASCII,
                            EncodingUTF8,     EncodingUTF32, EncodingNone};
  std::mt19937 rng(3);
  const std::string pieces[] = {"a",
                                "Z",
                                "0",
                                " ",
                                "\x7F",
                                std::string(1, '\0'),
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\x80",
                                "\x00\xD8",
                                "\x41\x00"};
  for (int n = 0; n < 400; ++n) {
    std::string text;
    const size_t length = n % 150;
    // Half the texts all ASCII, half with anything in them.
    while (text.size() < length)
      text += n % 2 == 0 ? std::string(1, 'a' + rng() % 26) : pieces[rng() % std::size(pieces)];
    text.resize(length);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    for (uint32_t from : codes) {
      HostString s(text, from);
      for (uint32_t to : codes) {
        const auto expected =
            runtime::conversions::Transcode(bytes, from, to, runtime::conversions::Malformed::kReplace);
        ASSERT_TRUE(expected);
        const std::string want(expected->begin(), expected->end());
        HostString c = HostString::Adopt(host.convert(s, to));
        ASSERT_NE(c.get(), nullptr);
        ASSERT_EQ(ToHex(BytesOf(c)), ToHex(want)) << n << " " << from << " to " << to;
        ASSERT_EQ(c.get()->bytes[c.get()->byteLength], 0);
        REALstringData data{};
        ASSERT_EQ(host.getData(s, to, &data), 1);
        // EncodingNone asks for the raw bytes, whatever the tag.
        const std::string copied = to == EncodingNone ? text : want;
        ASSERT_EQ(ToHex(std::string(static_cast<const char*>(data.data), data.length + 4)),
                  ToHex(copied + std::string(4, '\0')))
            << n << " " << from << " to " << to;
        host.disposeData(&data);
      }
    }
    // Exactly, or not at all, from UTF-8 text.
    for (uint32_t to : codes) {
      const auto exact =
          runtime::conversions::Transcode(bytes, EncodingUTF8, to, runtime::conversions::Malformed::kFail);
      HostString made = HostString::Adopt(runtime::NewStringFromText(text, to));
      ASSERT_EQ(made.get() != nullptr, exact.has_value()) << n << " to " << to;
      if (exact) {
        ASSERT_EQ(ToHex(BytesOf(made)), ToHex(std::string(exact->begin(), exact->end())));
      }
    }
  }
}

TEST_F(ConvertString, FailsForAnUnknownCodeOnEitherSide) {
  Host host;
  HostString s("abc", EncodingUTF8);
  EXPECT_EQ(host.convert(s, kUnknownCode), nullptr);
  // Retagging turns the unknown code from the target into the source.
  host.setEncoding(s, kUnknownCode);
  EXPECT_EQ(host.convert(s, EncodingUTF8), nullptr);
  // Only s is alive: a failed conversion leaves no half-made string behind.
  EXPECT_EQ(Made().strings, 1);
}

// ---- String-data copies --------------------------------------------------------

class StringData : public test::RuntimeTest {};

TEST_F(StringData, CopiesTheConvertedTextFollowedByFourZeros) {
  Host host;
  HostString s(FromHex("C3 A9 74"), EncodingUTF8);
  struct Case {
    uint32_t code;
    const char* hex;
  } cases[] = {{EncodingUTF8, "C3A974"},
               {EncodingUTF16, "E9007400"},
               {EncodingASCII, "3F74"},
               {EncodingMacRoman, "8E74"},
               {EncodingNone, "C3A974"}};
  for (const Case& c : cases) {
    REALstringData data{nullptr, -1, 7, 9, 9};
    ASSERT_EQ(host.getData(s, c.code, &data), 1) << c.hex;
    EXPECT_EQ(data.encoding, c.code);
    EXPECT_EQ(data.reserved1, 0);
    EXPECT_EQ(data.reserved2, 0);
    const std::string copy(static_cast<const char*>(data.data), data.length + 4);
    EXPECT_EQ(ToHex(copy), std::string(c.hex) + "00000000");
    EXPECT_NE(data.data, static_cast<void*>(s.get()->bytes)) << "a private copy";
    EXPECT_EQ(Made().stringData, 1);
    host.disposeData(&data);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(data.length, 0);
    EXPECT_EQ(Made().stringData, 0);
  }
}

TEST_F(StringData, GivesTheRawBytesForEncodingNoneWhateverTheTag) {
  Host host;
  HostString s(FromHex("FF 00 80"), kUnknownCode);
  REALstringData data{};
  // EncodingNone needs no reading of the text, so the unknown tag does not matter here.
  ASSERT_EQ(host.getData(s, EncodingNone, &data), 1);
  EXPECT_EQ(ToHex(std::string(static_cast<const char*>(data.data), data.length)), "FF0080");
  host.disposeData(&data);
  EXPECT_EQ(host.getData(s, EncodingUTF8, &data), 0) << "an unknown tag cannot be read";
}

TEST_F(StringData, RefusesWithoutTouchingTheRecord) {
  Host host;
  HostString s("abc", EncodingUTF8);
  REALstringData data{nullptr, 5, 6, 0, 0};
  EXPECT_EQ(host.getData(s, kUnknownCode, &data), 0);
  EXPECT_EQ(host.getData(nullptr, EncodingUTF8, &data), 0);
  runtime::testing::Fail(HostCall::kGetStringData);
  EXPECT_EQ(host.getData(s, EncodingUTF8, &data), 0);
  EXPECT_EQ(data.data, nullptr);
  EXPECT_EQ(data.length, 5);
  EXPECT_EQ(host.getData(s, EncodingUTF8, nullptr), 0);
  EXPECT_EQ(Made().stringData, 0);
}

using StringDataDeathTest = StringData;

TEST_F(StringDataDeathTest, DisposingACopyTwiceOrAForeignOneStopsTheProcess) {
  Host host;
  // Disposing clears only the record it is given. The duplicate still carries the old pointer, so
  // it reaches the runtime as a copy that is no longer live.
  EXPECT_DEATH(
      {
        REALstring s = runtime::NewString("abc", EncodingUTF8);
        REALstringData data{};
        host.getData(s, EncodingUTF8, &data);
        REALstringData duplicate = data;
        host.disposeData(&data);
        host.disposeData(&duplicate);
      },
      "PluginDisposeStringData: not a string-data copy that the runtime handed out");
  // The pointer decides: a length of 0 and readable memory do not make the record acceptable.
  char foreign[8] = {};
  REALstringData data{foreign, 0, EncodingUTF8, 0, 0};
  EXPECT_DEATH(host.disposeData(&data), "PluginDisposeStringData: not a string-data copy");
}

// ---- Strings for test code -------------------------------------------------------------

class TextHelpers : public test::RuntimeTest {};

TEST_F(TextHelpers, EncodeTextExactlyOrNotAtAll) {
  struct Case {
    const char* utf8;
    uint32_t code;
    const char* hex;  // nullptr: cannot be encoded
  } cases[] = {
      {"A\xC3\xA9", EncodingUTF16, "4100E900"},
      {"\xEF\xBB\xBF"
       "A",
       EncodingUTF16, "FFFE4100"},  // no mark added, none stripped
      {"\xF0\x9F\x98\x80", EncodingUTF32, "00F60100"},
      {"A\xC3\xA9", EncodingMacRoman, "418E"},
      {"A\xC3\xA9", EncodingNone, "418E"},  // raw bytes are Mac Roman text
      {"\xE2\x82\xAC", EncodingWindowsLatin1, "80"},
      {"A\xC3\xA9", EncodingUTF8, "41C3A9"},
      {"", EncodingASCII, ""},
      {"A\xC3\xA9", EncodingASCII, nullptr},
      {"\xC4\x85", EncodingWindowsLatin1, nullptr},
      {"A\xFF", EncodingUTF8, nullptr},  // not UTF-8 to begin with
      {"A", kUnknownCode, nullptr},
  };
  for (const Case& c : cases) {
    HostString s = HostString::Adopt(runtime::NewStringFromText(c.utf8, c.code));
    if (!c.hex) {
      EXPECT_EQ(s.get(), nullptr) << ToHex(c.utf8);
      continue;
    }
    ASSERT_NE(s.get(), nullptr) << ToHex(c.utf8);
    EXPECT_EQ(ToHex(runtime::ByteString(s)), c.hex);
    EXPECT_EQ(s.get()->encoding, c.code);
    EXPECT_EQ(runtime::Text(s), c.utf8) << "reads back";
  }
}

TEST_F(TextHelpers, ReadTextInTheTagsEncodingOrNotAtAll) {
  struct Case {
    const char* hex;
    uint32_t code;
    std::optional<std::string> text;
  } cases[] = {
      {"C3A9", EncodingNone, "\xE2\x88\x9A\xC2\xA9"},  // read as Mac Roman
      {"FFFE4100", EncodingUTF16,
       "\xEF\xBB\xBF"
       "A"},
      {"4100 42", EncodingUTF16, std::nullopt},  // odd byte count
      {"00D8", EncodingUTF16, std::nullopt},     // lone surrogate
      {"80", EncodingASCII, std::nullopt},
      {"FF", EncodingUTF8, std::nullopt},
      {"41", kUnknownCode, std::nullopt},
      {"", EncodingUTF32, ""},
  };
  for (const Case& c : cases) {
    HostString s(FromHex(c.hex), c.code);
    EXPECT_EQ(runtime::Text(s), c.text) << c.hex;
  }
  EXPECT_EQ(runtime::Text(nullptr), std::nullopt);
  EXPECT_TRUE(runtime::Bytes(nullptr).empty());
  EXPECT_EQ(runtime::ByteString(nullptr), "");
}

}  // namespace
