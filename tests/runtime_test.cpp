// The host runtime stand-in, driven through its entry points as the plug-in
// drives them: resolving, strings and their references, conversions and
// string-data copies, objects and exceptions, registrations and the journal,
// the test controls, and the faults that stop the process.
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "runtime/runtime_testing.h"
#include "tests/support/plugin_test.h"

namespace {

using runtime::testing::HostCall;
using test::FromHex;
using test::ToHex;

// The runtime accepts this code as a tag but cannot convert from it or to it. Only a request for
// EncodingNone gets at the bytes of a string that carries it.
constexpr uint32_t kUnknownCode = 0x00001234;

using host_abi::EntryPoint;

// Looks the entry point up by name through runtime::Resolve and gives it its typed signature. Each
// use adds a resolve line to the journal. A missing entry point is recorded as a failure but still
// returned as null, because an ASSERT cannot leave a function that returns a value.
template <EntryPoint E>
host_abi::EntryPointFn<E> Entry() {
  auto f = host_abi::Lookup<E>(&runtime::Resolve);
  EXPECT_NE(f, nullptr) << host_abi::NameOf(E);
  return f;
}

// Every entry point of host_abi.h, resolved afresh.
struct Host {
  // The initializers run when a Host is made, so each Host writes 17 resolve lines to the journal.
  // Tests that compare the whole journal therefore do without one. All names must be on offer at
  // that moment, so a test that hides one should make its Host earlier.
  host_abi::BuildStringFn build = Entry<EntryPoint::BuildString>();
  host_abi::SetStringEncodingFn setEncoding = Entry<EntryPoint::SetStringEncoding>();
  host_abi::GetStringEncodingFn getEncoding = Entry<EntryPoint::GetStringEncoding>();
  host_abi::ConvertStringFn convert = Entry<EntryPoint::ConvertString>();
  host_abi::LockStringFn lock = Entry<EntryPoint::LockString>();
  host_abi::UnlockStringFn unlock = Entry<EntryPoint::UnlockString>();
  host_abi::UnlockObjectFn unlockObject = Entry<EntryPoint::UnlockObject>();
  host_abi::NewInstanceFn newInstance = Entry<EntryPoint::NewInstance>();
  host_abi::RaiseExceptionFn raise = Entry<EntryPoint::RaiseException>();
  host_abi::SetPropValueStringFn setProperty = Entry<EntryPoint::SetPropValueString>();
  host_abi::RegisterMethodFn registerMethod = Entry<EntryPoint::RegisterMethod>();
  host_abi::GetStringDataFn getData = Entry<EntryPoint::GetStringData>();
  host_abi::DisposeStringDataFn disposeData = Entry<EntryPoint::DisposeStringData>();
  host_abi::RegisterPluginVersionFn registerVersion = Entry<EntryPoint::RegisterPluginVersion>();
  host_abi::GetRBVersionFn version = Entry<EntryPoint::GetRBVersion>();
  host_abi::StringGetCStringFn cString = Entry<EntryPoint::StringGetCString>();
  host_abi::LoadGlobalMethodFn loadGlobal = Entry<EntryPoint::LoadGlobalMethod>();
};

// Resets the controls, and fails a test that leaves a string, object or copy
// alive that it made, or an exception pending.
class RuntimeTest : public ::testing::Test {
 protected:
  // The reset comes before the baseline is read: it releases an exception that is still pending,
  // and counting that object first would leave the baseline too high.
  void SetUp() override {
    runtime::testing::ResetControls();
    baseline_ = runtime::Live();
  }
  // The pending exception is checked before the reset, which would release it and hide the
  // mistake. The live counts are compared after the reset, which does not free strings, copies or
  // objects that were never raised, so leaks of those still show.
  void TearDown() override {
    EXPECT_FALSE(runtime::HasException());
    runtime::testing::ResetControls();
    EXPECT_EQ(runtime::Live(), baseline_);
  }
  // The difference from the baseline, kind by kind, so that things alive before the test do not
  // disturb its numbers.
  runtime::LiveCounts Made() const {
    runtime::LiveCounts now = runtime::Live();
    return {now.strings - baseline_.strings, now.objects - baseline_.objects,
            now.stringData - baseline_.stringData};
  }

 private:
  // The counts at the start of the test; Made and TearDown both measure against them.
  runtime::LiveCounts baseline_{};
};

// Builds from pointer and length, so a zero byte does not end the result. The handle is
// dereferenced unchecked and must not be null.
std::string BytesOf(REALstring s) { return std::string(reinterpret_cast<const char*>(s->bytes), s->byteLength); }

// ---- Resolving ---------------------------------------------------------------

class Resolve : public RuntimeTest {};

TEST_F(Resolve, HandsOutEveryEntryPointAndJournalsEveryLookup) {
  std::vector<std::string> expected;
  std::vector<void*> seen;
  for (const char* name : host_abi::kEntryPointNames) {
    void* p = runtime::Resolve(name);
    EXPECT_NE(p, nullptr) << name;
    // No earlier name may have given this address, so two names wired to the same function are
    // noticed.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), p), 0) << name << " shares an address";
    seen.push_back(p);
    expected.push_back(std::string("resolve ") + name);
  }
  // An unknown name, a known name in the wrong case and an empty name: the match is exact.
  EXPECT_EQ(runtime::Resolve("REALGetStringLength"), nullptr);
  EXPECT_EQ(runtime::Resolve("realbuildstring"), nullptr);
  EXPECT_EQ(runtime::Resolve(""), nullptr);
  // Failed lookups are journaled too. The empty name leaves just the prefix and its space.
  expected.insert(expected.end(), {"resolve REALGetStringLength", "resolve realbuildstring", "resolve "});
  // The comparison covers the whole journal, which works because SetUp emptied it and this test
  // resolves nothing else.
  EXPECT_EQ(runtime::testing::Journal(), expected);
}

TEST_F(Resolve, AnswersNullForAnUnavailableNameUntilOfferedAgain) {
  // Names are withdrawn one at a time and add up: the second call does not bring the first name
  // back.
  runtime::testing::SetUnavailable("REALConvertString");
  runtime::testing::SetUnavailable("PluginGetStringData");
  EXPECT_EQ(runtime::Resolve("REALConvertString"), nullptr);
  EXPECT_EQ(runtime::Resolve("PluginGetStringData"), nullptr);
  EXPECT_NE(runtime::Resolve("REALBuildString"), nullptr);

  // Passing false offers this one name again and leaves the other withdrawn, as the next two
  // checks show.
  runtime::testing::SetUnavailable("REALConvertString", false);
  EXPECT_NE(runtime::Resolve("REALConvertString"), nullptr);
  EXPECT_EQ(runtime::Resolve("PluginGetStringData"), nullptr);
  runtime::testing::ResetControls();
  EXPECT_NE(runtime::Resolve("PluginGetStringData"), nullptr);
}

TEST_F(Resolve, OffersTheHostVersionAsSetAndNoneWithoutIt) {
  // The pointer is fetched once and used across the change of version, so the function must read
  // the setting at each call.
  auto version = Entry<EntryPoint::GetRBVersion>();
  EXPECT_EQ(version(), 2012.0);
  runtime::testing::SetHostVersion(2019.25);
  EXPECT_EQ(version(), 2019.25);
  // Having no version takes the entry point itself away; callers see a failed lookup and not some
  // special number.
  runtime::testing::SetHostVersion(std::nullopt);
  EXPECT_EQ(runtime::Resolve("REALGetRBVersion"), nullptr);
  // The reset brings back both the entry point and the default of 2012.0.
  runtime::testing::ResetControls();
  EXPECT_EQ(Entry<EntryPoint::GetRBVersion>()(), 2012.0);
}

TEST_F(Resolve, LoadsLenBForItsDeclarationAlone) {
  Host host;
  // loadGlobal returns an untyped pointer, so the caller must cast it to the signature that the
  // declaration describes.
  auto lenB = reinterpret_cast<host_abi::LenBFn>(host.loadGlobal(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenB, nullptr);
  REALstring s = runtime::NewString(FromHex("00 41 C3 A9"), EncodingUTF8);
  // LenB counts bytes: 00, 41, C3 and A9 make 4, although the text has three characters. A zero
  // byte does not end the count.
  EXPECT_EQ(lenB(s), 4);
  EXPECT_EQ(lenB(nullptr), 0);
  runtime::Release(s);

  // A named module is refused even with the right declaration.
  EXPECT_EQ(host.loadGlobal("OtherModule", "LenB( s as string ) as integer"), nullptr);
  // The declaration is compared as text: without the inner spaces it is a different one.
  EXPECT_EQ(host.loadGlobal(nullptr, "LenB(s as string) as integer"), nullptr);
  EXPECT_EQ(host.loadGlobal(nullptr, "Len( s as string ) as integer"), nullptr);
  EXPECT_EQ(host.loadGlobal(nullptr, nullptr), nullptr);
}

// ---- Strings and references -------------------------------------------------

class HostStrings : public RuntimeTest {};

TEST_F(HostStrings, BuildCopiesTheBytesUntaggedWithOneReference) {
  Host host;
  char bytes[] = {'a', '\0', 'b'};
  // The test holds the reference itself here, so the closing unlock is what keeps TearDown's count
  // level.
  REALstring s = host.build(bytes, 3);
  // The later check for a, zero, b fails if the string still looks at this array.
  bytes[0] = 'x';
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(BytesOf(s), std::string("a\0b", 3));
  EXPECT_EQ(s->bytes[3], 0) << "a zero byte follows the bytes";
  EXPECT_EQ(s->encoding, EncodingNone);
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_EQ(Made().strings, 1);

  host.setEncoding(s, EncodingUTF8);
  // The tag is read back through the entry point, while the check before it read the field
  // directly.
  EXPECT_EQ(host.getEncoding(s), EncodingUTF8);
  EXPECT_EQ(BytesOf(s), std::string("a\0b", 3)) << "tagging leaves the bytes alone";
  host.unlock(s);
  EXPECT_EQ(Made().strings, 0);
}

TEST_F(HostStrings, BuildGivesEmptyForNoBytesAndNullForANegativeCount) {
  Host host;
  REALstring empty = host.build(nullptr, 0);
  // An empty result is still a string that has to be unlocked; null is kept for refused arguments.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->byteLength, 0);
  EXPECT_EQ(empty->bytes[0], 0);
  host.unlock(empty);
  // Both refusals answer null and leave nothing alive: a negative count, and a null source with
  // bytes to copy.
  EXPECT_EQ(host.build("ab", -1), nullptr);
  EXPECT_EQ(host.build(nullptr, 2), nullptr);
  EXPECT_EQ(Made().strings, 0);
}

TEST_F(HostStrings, NullArgumentsAreIgnoredOrAnsweredWithNothing) {
  Host host;
  // The void calls are checked only by returning at all and, at the end, by the absence of an
  // exception.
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
  host.disposeData(&data);   // a zeroed record holds nothing to free
  // The missing object makes this 0. A null value on a live object is accepted and answers 1.
  EXPECT_EQ(host.setProperty(nullptr, "Message", nullptr), 0);
  EXPECT_EQ(host.newInstance(nullptr), nullptr);
  EXPECT_FALSE(runtime::HasException());
}

TEST_F(HostStrings, LockAndUnlockCountReferencesAndTheLastUnlockFrees) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingASCII);
  host.lock(s);
  host.lock(s);
  // One reference from NewString and two locks. The two unlocks below take it back to 1 without
  // freeing the string.
  EXPECT_EQ(s->referenceCount, 3);
  host.unlock(s);
  host.unlock(s);
  EXPECT_EQ(s->referenceCount, 1);
  EXPECT_EQ(Made().strings, 1);
  // The host's unlock and runtime::Release work on one count, so they can be mixed freely as long
  // as the number of calls matches.
  runtime::Release(s);
  EXPECT_EQ(Made().strings, 0);
}

TEST_F(HostStrings, CStringIsTheBytesThemselves) {
  Host host;
  REALstring s = runtime::NewString("ab", EncodingUTF8);
  // The result points into the string, so it must not be used after the last reference is gone.
  EXPECT_EQ(host.cString(s), reinterpret_cast<const char*>(s->bytes));
  EXPECT_STREQ(host.cString(s), "ab");
  runtime::Release(s);
}

using HostStringsDeathTest = HostStrings;

TEST_F(HostStringsDeathTest, UnlockingAFreedStringStopsTheProcess) {
  Host host;
  // The first unlock frees the string and s keeps the stale handle. All this happens in a child
  // process, so the parent's counts stay as they were.
  EXPECT_DEATH(
      {
        REALstring s = host.build("a", 1);
        host.unlock(s);
        host.unlock(s);
      },
      "REALUnlockString: not a live host string");
}

TEST_F(HostStringsDeathTest, AReferenceCountBelowZeroStopsTheProcess) {
  Host host;
  // Unlocking from 1 would free the string. From 0 it would give -1, which the runtime treats as a
  // miscount by the caller.
  EXPECT_DEATH(
      {
        REALstring s = host.build("a", 1);
        s->referenceCount = 0;   // a caller that wrote the count
        host.unlock(s);
      },
      "REALUnlockString: reference count below zero");
}

TEST_F(HostStringsDeathTest, EveryOperationOnAForeignHandleStopsTheProcess) {
  Host host;
  unsigned char bytes[] = "abc";
  // All fields are plausible, so a check of the contents would let the record through; the runtime
  // has to know which strings it made.
  REALstringStruct fake{1, EncodingUTF8, 3, bytes};
  REALstringData data{};
  // Each expectation has its own child process, so one stop does not keep the next from running.
  // The message must begin with the name of the entry point that was called.
  EXPECT_DEATH(host.lock(&fake), "REALLockString: not a live host string");
  EXPECT_DEATH(host.unlock(&fake), "REALUnlockString: not a live host string");
  EXPECT_DEATH(host.setEncoding(&fake, EncodingASCII), "REALSetStringEncoding: not a live");
  EXPECT_DEATH(host.getEncoding(&fake), "REALGetStringEncoding: not a live");
  EXPECT_DEATH(host.convert(&fake, EncodingUTF16), "REALConvertString: not a live");
  EXPECT_DEATH(host.getData(&fake, EncodingUTF8, &data), "PluginGetStringData: not a live");
  EXPECT_DEATH(host.cString(&fake), "StringGetCString: not a live");
  EXPECT_DEATH(runtime::Release(&fake), "Release: not a live");
  // Loaded in the parent, so a failed lookup would not be mistaken for the expected stop.
  auto lenB = reinterpret_cast<host_abi::LenBFn>(host.loadGlobal(nullptr, host_abi::kLenBDeclaration));
  EXPECT_DEATH(lenB(&fake), "LenB: not a live");
  // A valid object narrows the cause to the string argument, and it lives only in the child.
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.setProperty(o, "Message", &fake);
      },
      "REALSetPropValueString: not a live host string");
}

// ---- Conversions through the host ------------------------------------------------

class ConvertString : public RuntimeTest {};

TEST_F(ConvertString, AlwaysMakesANewStringTaggedWithTheTarget) {
  Host host;
  REALstring s = runtime::NewString(FromHex("41 C3 A9"), EncodingUTF8);
  runtime::testing::Fingerprint before = runtime::testing::FingerprintOf(s);
  // The second target equals the source's tag and the third means raw bytes. Neither is a shortcut
  // to the same handle.
  for (uint32_t target : {EncodingUTF16, EncodingUTF8, EncodingNone}) {
    REALstring c = host.convert(s, target);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s) << "a same-code conversion is a new string too";
    EXPECT_EQ(c->encoding, target);
    EXPECT_EQ(c->referenceCount, 1);
    EXPECT_EQ(c->bytes[c->byteLength], 0);
    // In UTF-16 the accented letter C3 A9 becomes the unit 00E9, stored as E9 00, and A gains a
    // zero byte. The other targets keep the source bytes.
    EXPECT_EQ(ToHex(BytesOf(c)), target == EncodingUTF16 ? "4100E900" : "41C3A9");
    host.unlock(c);
  }
  // The fingerprint also covers the reference count, so a conversion that kept a reference to its
  // source would fail here.
  EXPECT_TRUE(before.Unchanged());
  runtime::Release(s);
}

TEST_F(ConvertString, PassesTheStoredUnitsThroughToTheSameCode) {
  Host host;
  // An odd byte count and a lone surrogate: exactly what the views must see.
  REALstring s = runtime::NewString(FromHex("FFFE 00D8 41"), EncodingUTF16);
  REALstring c = host.convert(s, EncodingUTF16);
  // All five bytes come back: the leading mark, the unpaired surrogate and the odd last byte would
  // not survive a strict decoding.
  EXPECT_EQ(ToHex(BytesOf(c)), "FFFE00D841");
  host.unlock(c);
  runtime::Release(s);
}

TEST_F(ConvertString, FailsForAnUnknownCodeOnEitherSide) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingUTF8);
  EXPECT_EQ(host.convert(s, kUnknownCode), nullptr);
  // The same string is retagged, so this time it is the source code that is unknown.
  host.setEncoding(s, kUnknownCode);
  EXPECT_EQ(host.convert(s, EncodingUTF8), nullptr);
  // The count is the source string alone, so neither refusal left a result behind.
  EXPECT_EQ(Made().strings, 1);
  runtime::Release(s);
}

// ---- String-data copies --------------------------------------------------------

class StringData : public RuntimeTest {};

TEST_F(StringData, CopiesTheConvertedTextFollowedByFourZeros) {
  Host host;
  REALstring s = runtime::NewString(FromHex("C3 A9 74"), EncodingUTF8);
  // One text, C3 A9 74, seen through five codes. UTF-16 gives two units, ASCII replaces the
  // accented letter with 3F, Mac Roman stores it as 8E, and EncodingNone hands over the bytes
  // unread.
  struct Case {
    uint32_t code;
    const char* hex;
  } cases[] = {{EncodingUTF8, "C3A974"}, {EncodingUTF16, "E9007400"}, {EncodingASCII, "3F74"},
               {EncodingMacRoman, "8E74"}, {EncodingNone, "C3A974"}};
  for (const Case& c : cases) {
    // The fields start with values that no successful call would leave, so each later check proves
    // a write.
    REALstringData data{nullptr, -1, 7, 9, 9};
    ASSERT_EQ(host.getData(s, c.code, &data), 1) << c.hex;
    EXPECT_EQ(data.encoding, c.code);
    EXPECT_EQ(data.reserved1, 0);
    EXPECT_EQ(data.reserved2, 0);
    // data.length counts the text without its zeros; the extra 4 bytes are part of the block and
    // may be read.
    const std::string copy(static_cast<const char*>(data.data), data.length + 4);
    EXPECT_EQ(ToHex(copy), std::string(c.hex) + "00000000");
    EXPECT_NE(data.data, static_cast<void*>(s->bytes)) << "a private copy";
    EXPECT_EQ(Made().stringData, 1);
    // Disposing also sets the pointer to null and the length to 0. Disposing the same record once
    // more then finds nothing to free.
    host.disposeData(&data);
    EXPECT_EQ(data.data, nullptr);
    EXPECT_EQ(data.length, 0);
    EXPECT_EQ(Made().stringData, 0);
  }
  runtime::Release(s);
}

TEST_F(StringData, GivesTheRawBytesForEncodingNoneWhateverTheTag) {
  Host host;
  REALstring s = runtime::NewString(FromHex("FF 00 80"), kUnknownCode);
  REALstringData data{};
  // No conversion takes place for EncodingNone, so a tag that nothing can interpret does no harm.
  ASSERT_EQ(host.getData(s, EncodingNone, &data), 1);
  EXPECT_EQ(ToHex(std::string(static_cast<const char*>(data.data), data.length)), "FF0080");
  host.disposeData(&data);
  // The record was cleared by the dispose above, and the refused call gives it nothing that would
  // need another.
  EXPECT_EQ(host.getData(s, EncodingUTF8, &data), 0) << "an unknown tag cannot be read";
  runtime::Release(s);
}

TEST_F(StringData, RefusesWithoutTouchingTheRecord) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingUTF8);
  // The length of 5 is a marker: it must still be there after three refusals for three different
  // reasons.
  REALstringData data{nullptr, 5, 6, 0, 0};
  EXPECT_EQ(host.getData(s, kUnknownCode, &data), 0);
  EXPECT_EQ(host.getData(nullptr, EncodingUTF8, &data), 0);
  // Makes the next call fail although its string, code and record are all valid.
  runtime::testing::Fail(HostCall::GetStringData);
  EXPECT_EQ(host.getData(s, EncodingUTF8, &data), 0);
  EXPECT_EQ(data.data, nullptr);
  EXPECT_EQ(data.length, 5);
  EXPECT_EQ(host.getData(s, EncodingUTF8, nullptr), 0);
  EXPECT_EQ(Made().stringData, 0);
  runtime::Release(s);
}

using StringDataDeathTest = StringData;

TEST_F(StringDataDeathTest, DisposingACopyTwiceOrAForeignOneStopsTheProcess) {
  Host host;
  // Copying the record copies the pointer and not the block. The first dispose clears only its own
  // record, so the duplicate presents a block that has already been given back.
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
  // Ordinary memory of the test: the runtime refuses it by its address, whatever length and
  // encoding the record states.
  char foreign[8] = {};
  REALstringData data{foreign, 0, EncodingUTF8, 0, 0};
  EXPECT_DEATH(host.disposeData(&data), "PluginDisposeStringData: not a string-data copy");
}

// ---- Objects and exceptions -------------------------------------------------------

class Objects : public RuntimeTest {};

TEST_F(Objects, KnowTheExceptionClassesAndNothingElse) {
  Host host;
  // An object that was never raised belongs to the caller, and a single unlockObject frees it.
  for (const char* name : {"OutOfMemoryException", "NilObjectException", "RuntimeException"}) {
    REALobject o = host.newInstance(name);
    ASSERT_NE(o, nullptr) << name;
    EXPECT_EQ(Made().objects, 1);
    host.unlockObject(o);
    EXPECT_EQ(Made().objects, 0);
  }
  EXPECT_EQ(host.newInstance("NoSuchException"), nullptr);
  // Class names are matched with their case, like entry point names.
  EXPECT_EQ(host.newInstance("outofmemoryexception"), nullptr);
}

TEST_F(Objects, HoldAPropertyStringUntilReplacedOrFreed) {
  Host host;
  REALobject o = host.newInstance("OutOfMemoryException");
  REALstring first = runtime::NewString("first", EncodingASCII);
  REALstring second = runtime::NewString("second", EncodingASCII);

  EXPECT_EQ(host.setProperty(o, "Message", first), 1);
  // The test's reference and the object's own make 2.
  EXPECT_EQ(first->referenceCount, 2);
  // The very same handle comes back and takes no further reference: the count is still 2
  // afterwards.
  EXPECT_EQ(runtime::StringProperty(o, "Message"), first);
  EXPECT_EQ(host.setProperty(o, "Message", first), 1) << "setting the same string again";
  // Taking the new value and dropping the old one cancel out when both are the same string.
  EXPECT_EQ(first->referenceCount, 2);
  EXPECT_EQ(host.setProperty(o, "Message", second), 1);
  EXPECT_EQ(first->referenceCount, 1) << "the previous value is released";
  // Message is the property that works here. Another name or none answers 0 and must not take a
  // reference, or the count below would be 2.
  EXPECT_EQ(host.setProperty(o, "Title", first), 0);
  EXPECT_EQ(host.setProperty(o, nullptr, first), 0);
  EXPECT_EQ(first->referenceCount, 1);
  EXPECT_EQ(runtime::StringProperty(o, "Title"), nullptr);

  // The test gives up its own references. The first string is freed now; the second lives on
  // through the object.
  runtime::Release(first);
  runtime::Release(second);
  EXPECT_EQ(Made().strings, 1) << "the object keeps its message";
  // Freeing the object releases the message it holds, which brings both counts to zero.
  host.unlockObject(o);
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

class Exceptions : public RuntimeTest {};

// The plug-in raises first and sets Message afterwards, then releases its
// message string but never the object.
TEST_F(Exceptions, ReadTheMessageWhenTakenAndReleaseTheObject) {
  Host host;
  REALobject o = host.newInstance("OutOfMemoryException");
  // Raising hands the object to the runtime. The test must not unlock it afterwards but can still
  // set its properties.
  host.raise(o);
  EXPECT_TRUE(runtime::HasException());
  REALstring message = runtime::NewString("no memory", EncodingASCII);
  host.setProperty(o, "Message", message);
  // The count falls from 2 to 1 and the object's reference keeps the text readable until the
  // exception is taken.
  host.unlock(message);
  EXPECT_EQ(Made().objects, 1) << "the pending exception stays alive";
  EXPECT_EQ(Made().strings, 1);

  // Taking gives the class name and message as values, clears the pending exception and releases
  // the object. That is why e can be read below although nothing is left alive.
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "OutOfMemoryException");
  EXPECT_EQ(e->message, "no memory");
  EXPECT_FALSE(runtime::HasException());
  EXPECT_EQ(runtime::TakeException(), std::nullopt);
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

TEST_F(Exceptions, CarryNoMessageWhenItWasSetToNil) {
  Host host;
  REALobject o = host.newInstance("NilObjectException");
  host.raise(o);
  // Null is an accepted value on a live object, hence the 1. It is reported as no message, which
  // differs from an empty one.
  EXPECT_EQ(host.setProperty(o, "Message", nullptr), 1);
  auto e = runtime::TakeException();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "NilObjectException");
  EXPECT_EQ(e->message, std::nullopt);
}

TEST_F(Exceptions, ALaterRaiseReplacesAndReleasesTheEarlierOne) {
  Host host;
  REALobject first = host.newInstance("NilObjectException");
  REALobject second = host.newInstance("OutOfMemoryException");
  host.raise(first);
  host.raise(first);   // the same object again changes nothing
  EXPECT_EQ(Made().objects, 2);
  // Only one exception can be pending. The earlier object is released at this point, so the live
  // objects go from 2 to 1.
  host.raise(second);
  EXPECT_EQ(Made().objects, 1);
  EXPECT_EQ(runtime::TakeException()->className, "OutOfMemoryException");
}

TEST_F(Exceptions, AreReleasedByResetControls) {
  Host host;
  REALobject o = host.newInstance("NilObjectException");
  host.raise(o);
  REALstring message = runtime::NewString("m", EncodingASCII);
  host.setProperty(o, "Message", message);
  host.unlock(message);
  // The pending exception belongs to the runtime, so the reset may free it together with its
  // message. Objects and strings that the test still holds are not touched by a reset.
  runtime::testing::ResetControls();
  EXPECT_FALSE(runtime::HasException());
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

using ExceptionsDeathTest = Exceptions;

TEST_F(ExceptionsDeathTest, ReleasingARaisedObjectStopsTheProcess) {
  Host host;
  // After the raise the reference is the runtime's, and an unlock by the raiser would take away an
  // exception that is still pending.
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.raise(o);
        host.unlockObject(o);
      },
      "REALUnlockObject: released the raised exception object");
  // Without a raise the first unlock is correct and frees the object; the second meets a handle
  // that is no longer live.
  EXPECT_DEATH(
      {
        REALobject o = host.newInstance("NilObjectException");
        host.unlockObject(o);
        host.unlockObject(o);
      },
      "REALUnlockObject: not a live host object");
}

// ---- Registrations, journal, version ----------------------------------------------

class Journal : public RuntimeTest {};

TEST_F(Journal, RecordsLookupsAndCallsInOrder) {
  // Entry points are resolved one by one here because the order of the lookups is part of what is
  // compared.
  auto registerVersion = Entry<EntryPoint::RegisterPluginVersion>();
  registerVersion(9);
  auto version = Entry<EntryPoint::GetRBVersion>();
  version();
  auto registerMethod = Entry<EntryPoint::RegisterMethod>();
  // Only the addresses of f and g matter, as two distinct function pointers to find again; the
  // test calls neither.
  int f = 0, g = 0;
  REALmethodDefinition definition{&f, nullptr, "FZQT(s as string) as string", 4};
  registerMethod(&definition);
  // If the runtime had kept the pointer to definition, both registrations would now show g.
  definition = {&g, nullptr, "GZQT() as integer", 4};   // the runtime keeps its own copy
  registerMethod(&definition);
  auto newInstance = Entry<EntryPoint::NewInstance>();
  auto raise = Entry<EntryPoint::RaiseException>();
  auto setProperty = Entry<EntryPoint::SetPropValueString>();
  // Making an object adds no call line: the expected journal has the lookup of PluginNewInstance
  // and then goes straight on to the raise.
  REALobject o = newInstance("NilObjectException");
  raise(o);
  setProperty(o, "Message", nullptr);

  // A call line may end with what identifies the call: the version number, the declaration, the
  // class name or the property name. The three lookups in a row stand before the calls that use
  // them.
  const std::vector<std::string> expected = {
      "resolve RegisterPluginVersion",
      "call RegisterPluginVersion 9",
      "resolve REALGetRBVersion",
      "call REALGetRBVersion",
      "resolve PluginRegisterMethod",
      "call PluginRegisterMethod FZQT(s as string) as string",
      "call PluginRegisterMethod GZQT() as integer",
      "resolve PluginNewInstance",
      "resolve RuntimeRaiseException",
      "resolve REALSetPropValueString",
      "call RuntimeRaiseException NilObjectException",
      "call REALSetPropValueString Message",
  };
  EXPECT_EQ(runtime::testing::Journal(), expected);
  const auto& registered = runtime::Registrations();
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0].function, &f);
  EXPECT_STREQ(registered[0].declaration, "FZQT(s as string) as string");
  EXPECT_EQ(registered[0].flags, 4u);
  EXPECT_EQ(registered[1].function, &g);

  // Clears the journal and the registrations and also releases the object raised above, which
  // TearDown would otherwise report as pending.
  runtime::testing::ResetControls();
  EXPECT_TRUE(runtime::testing::Journal().empty());
  EXPECT_TRUE(runtime::Registrations().empty());
}

// ---- Failure injection and call counts ----------------------------------------------

class InjectFailure : public RuntimeTest {};

TEST_F(InjectFailure, FailsTheChosenCallsOnly) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingUTF8);
  REALstringData data{};
  // Whether each host call succeeds, as a string of '+' and '-'.
  auto outcomes = [&](runtime::testing::HostCall call, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      bool ok = false;
      switch (call) {
        case HostCall::BuildString: {
          REALstring b = host.build("x", 1);
          ok = b != nullptr;
          // A failed build gives null, which unlock ignores, so no branch is needed. The same
          // holds for the conversion and the object below.
          host.unlock(b);
          break;
        }
        case HostCall::ConvertString: {
          REALstring c = host.convert(s, EncodingUTF16);
          ok = c != nullptr;
          host.unlock(c);
          break;
        }
        case HostCall::GetStringData:
          ok = host.getData(s, EncodingUTF16, &data) != 0;
          // After a failure the record is still zeroed, from its initializer or from the previous
          // dispose, so this has nothing to free.
          host.disposeData(&data);
          break;
        case HostCall::NewInstance: {
          REALobject o = host.newInstance("NilObjectException");
          ok = o != nullptr;
          host.unlockObject(o);
          break;
        }
      }
      out += ok ? '+' : '-';
    }
    return out;
  };
  // after is the number of calls that still succeed and count the number that then fail; -1 fails
  // all the rest and 0 fails none. With after 1 and count 3, call 1 succeeds, calls 2 to 4 fail,
  // and calls 5 and 6 succeed: +---++.
  struct Plan {
    int after, count;
    const char* expected;
  } plans[] = {{0, 1, "-+++++"}, {2, 1, "++-+++"}, {1, 3, "+---++"}, {3, -1, "+++---"}, {0, 0, "++++++"}};
  for (HostCall call : runtime::testing::kHostCalls) {
    for (const Plan& p : plans) {
      // Each plan starts with its counters at zero. Without this reset, calls from the plan before
      // would still be in the total of 6.
      runtime::testing::ResetControls();
      runtime::testing::Fail(call, {.after = p.after, .count = p.count});
      EXPECT_EQ(outcomes(call, 6), p.expected)
          << host_abi::NameOf(runtime::testing::EntryPointOf(call)) << " after " << p.after << " count " << p.count;
      // Failed calls are counted as well, so the total is 6 under all five plans.
      EXPECT_EQ(runtime::testing::Calls(call), 6);
    }
  }
  // A plan for one call leaves the others alone; ResetControls ends every plan.
  runtime::testing::ResetControls();
  runtime::testing::Fail(HostCall::ConvertString, {.count = -1});
  EXPECT_EQ(outcomes(HostCall::BuildString, 2), "++");
  // getData converts to UTF-16 here, yet the plan for ConvertString does not reach it: a plan
  // belongs to the entry point and not to the work behind it.
  EXPECT_EQ(outcomes(HostCall::GetStringData, 2), "++");
  runtime::testing::ResetControls();
  EXPECT_EQ(runtime::testing::Calls(HostCall::GetStringData), 0);
  // The plan had no end of its own, so these successes show that the reset removed it.
  EXPECT_EQ(outcomes(HostCall::ConvertString, 2), "++");
  runtime::Release(s);
}

TEST_F(InjectFailure, CountsCallsWithNullArgumentsToo) {
  Host host;
  host.convert(nullptr, EncodingUTF8);
  host.getData(nullptr, EncodingUTF8, nullptr);
  // An unknown class name is refused, and the refusal counts as a call just like the two with null
  // arguments.
  host.newInstance("NoSuchClass");
  EXPECT_EQ(runtime::testing::Calls(HostCall::ConvertString), 1);
  EXPECT_EQ(runtime::testing::Calls(HostCall::GetStringData), 1);
  EXPECT_EQ(runtime::testing::Calls(HostCall::NewInstance), 1);
  // Making a Host only looks entry points up, and each call has its own counter, so this one is
  // still zero.
  EXPECT_EQ(runtime::testing::Calls(HostCall::BuildString), 0);
}

// ---- Accounting and fingerprints ------------------------------------------------------

class Accounting : public RuntimeTest {};

TEST_F(Accounting, CountsWhatIsAliveAcrossResetControls) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingUTF8);
  REALobject o = runtime::NewInstance("RuntimeException");
  REALstringData data{};
  ASSERT_EQ(host.getData(s, EncodingUTF16, &data), 1);
  // The order is strings, objects, string data. The extra parentheses keep the commas in the
  // braces from being taken as separators of macro arguments.
  EXPECT_EQ(Made(), (runtime::LiveCounts{1, 1, 1}));
  EXPECT_EQ(Made().total(), 3);
  // The object was never raised, so it is still the test's, and the reset must leave it alone with
  // the string and the copy.
  runtime::testing::ResetControls();
  EXPECT_EQ(Made(), (runtime::LiveCounts{1, 1, 1})) << "reset keeps live things alive";
  EXPECT_EQ(s->referenceCount, 1);
  // Each kind has its own way of being released, and all three counts must come back to zero.
  host.disposeData(&data);
  runtime::ReleaseObject(o);
  runtime::Release(s);
  EXPECT_EQ(Made(), runtime::LiveCounts{});
}

TEST_F(Accounting, FingerprintSeesEveryChangeToAString) {
  Host host;
  REALstring s = runtime::NewString("abc", EncodingUTF8);
  EXPECT_TRUE(runtime::testing::FingerprintOf(s).Unchanged());
  // Null has a fingerprint too, so callers need no special case for a missing string.
  EXPECT_TRUE(runtime::testing::FingerprintOf(nullptr).Unchanged());

  // One fingerprint serves for all the checks below. Each change is undone before the next is
  // made, so every failed comparison has a single cause.
  runtime::testing::Fingerprint f = runtime::testing::FingerprintOf(s);
  host.lock(s);
  EXPECT_FALSE(f.Unchanged()) << "a reference left on it";
  host.unlock(s);
  EXPECT_TRUE(f.Unchanged());
  host.setEncoding(s, EncodingASCII);
  EXPECT_FALSE(f.Unchanged()) << "retagged";
  host.setEncoding(s, EncodingUTF8);
  s->bytes[1] = 'X';
  EXPECT_FALSE(f.Unchanged()) << "a byte written";
  // The byte goes back first, so the shortened length alone accounts for the next difference.
  s->bytes[1] = 'b';
  s->byteLength = 2;
  EXPECT_FALSE(f.Unchanged()) << "shortened";
  s->byteLength = 3;
  EXPECT_TRUE(f.Unchanged());
  runtime::Release(s);
  // A fingerprint may be asked after its string is gone and then answers that it changed.
  EXPECT_FALSE(f.Unchanged()) << "freed";
}

// ---- Strings for test code -------------------------------------------------------------

class TextHelpers : public RuntimeTest {};

TEST_F(TextHelpers, EncodeTextExactlyOrNotAtAll) {
  // In UTF-32 the character U+1F600 is stored low byte first as 00 F6 01 00. The last four rows
  // fail for different reasons: two characters missing from the target, input that is not UTF-8,
  // and an unknown code.
  struct Case {
    const char* utf8;
    uint32_t code;
    const char* hex;   // nullptr: cannot be encoded
  } cases[] = {
      {"A\xC3\xA9", EncodingUTF16, "4100E900"},
      {"\xEF\xBB\xBF" "A", EncodingUTF16, "FFFE4100"},   // no mark added, none stripped
      {"\xF0\x9F\x98\x80", EncodingUTF32, "00F60100"},
      {"A\xC3\xA9", EncodingMacRoman, "418E"},
      {"A\xC3\xA9", EncodingNone, "418E"},                 // raw bytes are Mac Roman text
      {"\xE2\x82\xAC", EncodingWindowsLatin1, "80"},
      {"A\xC3\xA9", EncodingUTF8, "41C3A9"},
      {"", EncodingASCII, ""},
      {"A\xC3\xA9", EncodingASCII, nullptr},
      {"\xC4\x85", EncodingWindowsLatin1, nullptr},
      {"A\xFF", EncodingUTF8, nullptr},                    // not UTF-8 to begin with
      {"A", kUnknownCode, nullptr},
  };
  for (const Case& c : cases) {
    REALstring s = runtime::NewStringFromText(c.utf8, c.code);
    if (!c.hex) {
      EXPECT_EQ(s, nullptr) << ToHex(c.utf8);
      // There is no string to read back or to release in this case.
      continue;
    }
    ASSERT_NE(s, nullptr) << ToHex(c.utf8);
    EXPECT_EQ(ToHex(runtime::ByteString(s)), c.hex);
    EXPECT_EQ(s->encoding, c.code);
    // The way back must give the same UTF-8, so no row may pass with a replacement character in
    // it.
    EXPECT_EQ(runtime::Text(s), c.utf8) << "reads back";
    runtime::Release(s);
  }
}

TEST_F(TextHelpers, ReadTextInTheTagsEncodingOrNotAtAll) {
  struct Case {
    const char* hex;
    uint32_t code;
    // Keeps unreadable bytes, nullopt, apart from the last row's empty but valid text.
    std::optional<std::string> text;
  } cases[] = {
      {"C3A9", EncodingNone, "\xE2\x88\x9A\xC2\xA9"},   // read as Mac Roman
      {"FFFE4100", EncodingUTF16, "\xEF\xBB\xBF" "A"},
      {"4100 42", EncodingUTF16, std::nullopt},         // odd byte count
      {"00D8", EncodingUTF16, std::nullopt},            // lone surrogate
      {"80", EncodingASCII, std::nullopt},
      {"FF", EncodingUTF8, std::nullopt},
      {"41", kUnknownCode, std::nullopt},
      {"", EncodingUTF32, ""},
  };
  for (const Case& c : cases) {
    // NewString takes any bytes under any tag, even an odd count for UTF-16, and leaves the
    // judgement to Text.
    REALstring s = runtime::NewString(FromHex(c.hex), c.code);
    EXPECT_EQ(runtime::Text(s), c.text) << c.hex;
    runtime::Release(s);
  }
  // Null is no text at all to Text, but simply no bytes to Bytes and ByteString.
  EXPECT_EQ(runtime::Text(nullptr), std::nullopt);
  EXPECT_TRUE(runtime::Bytes(nullptr).empty());
  EXPECT_EQ(runtime::ByteString(nullptr), "");
}

}  // namespace
