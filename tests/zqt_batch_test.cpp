// The batch protocol in-process, over a small set of stand-in methods that
// cover every parameter and result type, overloads, defaults, exceptions,
// leaks and a method that writes its argument.
#include "tools/zqt/batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/host_abi.h"
#include "platform/memory_blocks.h"
#include "runtime/runtime.h"
#include "tests/support/stand_in_methods.h"

namespace zqt {
namespace {

// ---- Stand-in methods, called through libffi as the plug-in's are ----------

REALstring Echo(REALstring s) { return s ? runtime::NewString(runtime::Bytes(s), s->encoding) : nullptr; }
// The bytes are joined as they are and the result is tagged UTF8 whatever the arguments' own tags
// were. With "x" and the default "+dflt" it gives the bytes 78 2B 64 66 6C 74.
REALstring Joined(REALstring a, REALstring b) {
  return runtime::NewString(runtime::ByteString(a) + runtime::ByteString(b), EncodingUTF8);
}
// Looks at the pointer alone, so an empty string object answers false. That is what lets a test
// tell nil from a string of no bytes.
RBBoolean IsNil(REALstring s) { return s == nullptr; }
int32_t Identity(int32_t i) { return i; }
// Registered under the same name as PickTwo. Each ignores its arguments and returns its own
// number, so the answer shows which overload ran.
int32_t PickOne(int32_t) { return 1; }
int32_t PickTwo(int32_t, int32_t) { return 2; }
// Packs the three arguments into separate decimal places so that one number shows what arrived: 3,
// true and 46 give 3000 + 100 + 46 = 3146. This reads back plainly while c stays between 0 and 99.
int32_t Defaults(int32_t a, RBBoolean b, int32_t c) { return a * 1000 + b * 100 + c; }
double Same(double d) { return d; }
RBBoolean Not(RBBoolean b) { return !b; }

// The new string's pointer is dropped at once and nil is returned, so the string counted as leaked
// cannot be mistaken for the result.
REALstring LeakString(REALstring) {
  runtime::NewString("kept", EncodingASCII);
  return nullptr;
}
// The block's address is lost after the comparison, so nothing can free it. The result is 1 when
// the allocation succeeded, which is separate from the leak count of 1 that the tests expect
// beside it.
int32_t LeakBlock() { return NewHandle(16) != nullptr; }
// Unlocks its argument twice without having locked it, so the string is given up more often than
// it was held. The death test at the end relies on this to stop the process.
int32_t OverRelease(REALstring s) {
  // The entry point is looked up by name and cast, so the compiler cannot check that the name and
  // the function type belong together. Change both at once.
  auto unlock = reinterpret_cast<host_abi::UnlockStringFn>(runtime::Resolve("REALUnlockString"));
  unlock(s);
  unlock(s);
  return 0;
}
int32_t Scribble(REALstring s) {
  // Flipping a bit changes the byte whatever it was, 0x41 becoming 0x40, while storing a fixed
  // value could go unnoticed. A nil or empty string has no byte to change and is left alone.
  if (s && s->byteLength > 0) s->bytes[0] ^= 1;
  return 0;
}

// Raises an OutOfMemoryException the way the plug-in does: made, raised, then
// given its message.
int32_t Raise(RBBoolean withMessage) {
  auto raise = reinterpret_cast<host_abi::RaiseExceptionFn>(runtime::Resolve("RuntimeRaiseException"));
  auto setProperty = reinterpret_cast<host_abi::SetPropValueStringFn>(runtime::Resolve("REALSetPropValueString"));
  REALobject e = runtime::NewInstance("OutOfMemoryException");
  // The object is raised before it has a message and is still used afterwards. A message read at
  // the moment of raising would be missed, so whoever reports the exception has to read it after
  // the method has returned.
  raise(e);
  REALstring message = withMessage ? runtime::NewString("boom", EncodingASCII) : nullptr;
  // The property is set even when there is no message, with a null string, which the answer then
  // shows as "message": null.
  setProperty(e, "Message", message);
  // Gives up this method's own reference to the message. The tests expect "leaked": 0 with a
  // message and without one, so this string must not outlive the report.
  runtime::Release(message);
  // A raised exception does not unwind the C++ code, so the method still returns a value, and the
  // answer carries this -1 beside the exception.
  return -1;
}

using test::Record;

// The list is built on the first call and kept until the program ends, so the reference stays good
// for each fixture. The declaration strings supply the names, parameters and defaults that
// requests are matched against, and the two records named Pick form one overloaded method.
const std::vector<REALmethodDefinition>& StandIns() {
  static const std::vector<REALmethodDefinition> kRecords = {
      Record(Echo, "Echo(s as string) as string"),
      Record(Joined, "Joined(a as string, b as string=\"+dflt\") as string"),
      Record(IsNil, "IsNil(s as string) as boolean"),
      Record(Identity, "Identity(i as integer) as integer"),
      Record(PickOne, "Pick(a as integer) as integer"),
      Record(PickTwo, "Pick(a as integer,b as integer) as integer"),
      Record(Defaults, "Defaults(a as integer, b as boolean=true, c as integer=46) as integer"),
      Record(Same, "Same(d as double) as double"),
      Record(Not, "Not(b as boolean) as boolean"),
      Record(LeakString, "LeakString(s as string) as string"),
      Record(LeakBlock, "LeakBlock() as integer"),
      Record(Scribble, "Scribble(s as string) as integer"),
      Record(OverRelease, "OverRelease(s as string) as integer"),
      Record(Raise, "Raise(withMessage as boolean) as integer"),
  };
  return kRecords;
}

// gtest builds a new fixture for each test, so warnings from one test do not show up in another.
// The runtime underneath is shared by the process, which is why tests compare its state before and
// after rather than with fixed numbers.
class BatchTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, not of this list, so warnings_
  // already exists when its address is handed to the session.
  BatchTest() : plugin_(Plugin::FromRegistrations(StandIns())), session_(*plugin_, &warnings_) {}

  // Takes one request without its line end and returns what the session wrote for it, the closing
  // '\n' included. The string starts empty, so a comparison covers that answer alone.
  std::string Answer(std::string_view line) {
    std::string out;
    session_.Answer(line, out);
    return out;
  }

  // Must stay declared before session_, which is built from *plugin_ and &warnings_. Members are
  // destroyed in reverse order, so the session also goes before the things it was given.
  std::unique_ptr<Plugin> plugin_;
  std::ostringstream warnings_;
  BatchSession session_;
};

// A request and the result of its clean answer (see CleanAnswer).
struct Exchange {
  const char* request;
  // JSON text of the "result" value alone, quotes or braces included. CleanAnswer puts the rest of
  // the line around it.
  const char* result;
};

// The answer line, '\n' included, of a call that raised nothing and left
// nothing alive: {"result": RESULT, "exception": null, "leaked": 0}.
std::string CleanAnswer(std::string_view result) {
  // Tests compare whole lines with this, so the order of the keys and the spaces after colons and
  // commas are part of what they hold fixed. A key such as "argumentsChanged" must be absent from
  // a clean answer.
  return R"({"result": )" + std::string(result) +
         R"(, "exception": null, "leaked": 0})"
         "\n";
}

TEST_F(BatchTest, TakesStringArgumentsInEveryForm) {
  // Bytes given as "hex" without "enc" are tagged UTF8. Wide encodings are little-endian: é,
  // U+00E9, is E900 in UTF16, and €, U+20AC, is AC200000 in UTF32. The single byte 41 under UTF16
  // is half a code unit, so that answer has no "text".
  constexpr Exchange kExchanges[] = {
      {R"({"method": "Echo", "args": [null]})", "null"},
      {R"({"method": "IsNil", "args": [null]})", "true"},
      // No bytes is still a string object, not nil.
      {R"({"method": "IsNil", "args": [{"hex": ""}]})", "false"},
      {R"({"method": "Echo", "args": [{"hex": ""}]})", R"({"hex": "", "enc": "UTF8", "text": ""})"},
      {R"({"method": "Echo", "args": [{"hex": "c3A9"}]})", R"({"hex": "C3A9", "enc": "UTF8", "text": "é"})"},
      {R"({"method": "Echo", "args": [{"text": "é", "enc": "UTF16"}]})",
       R"({"hex": "E900", "enc": "UTF16", "text": "é"})"},
      {R"({"method": "Echo", "args": [{"text": "a€", "enc": "UTF32"}]})",
       R"({"hex": "61000000AC200000", "enc": "UTF32", "text": "a€"})"},
      {R"({"method": "Echo", "args": [{"text": "é", "enc": "WindowsLatin1"}]})",
       R"({"hex": "E9", "enc": "WindowsLatin1", "text": "é"})"},
      {R"({"method": "Echo", "args": [{"text": "é", "enc": "MacRoman"}]})",
       R"({"hex": "8E", "enc": "MacRoman", "text": "é"})"},
      {R"({"method": "Echo", "args": [{"text": "A\"\\\n\u0001", "enc": "ASCII"}]})",
       R"({"hex": "41225C0A01", "enc": "ASCII", "text": "A\"\\\n\u0001"})"},
      {R"({"method": "Echo", "args": [{"hex": "41", "enc": 256}]})", R"({"hex": "41", "enc": "UTF16"})"},
      // A code without a name is shown as its number; bytes that cannot be
      // read in the tag's encoding have no "text".
      {R"({"method": "Echo", "args": [{"hex": "41", "enc": 4660}]})", R"({"hex": "41", "enc": 4660})"},
      {R"({"method": "Echo", "args": [{"hex": "FF"}]})", R"({"hex": "FF", "enc": "UTF8"})"},
      // A tag's name in any case, and a code as a string of digits.
      {R"({"method": "Echo", "args": [{"hex": "41", "enc": "utf16"}]})", R"({"hex": "41", "enc": "UTF16"})"},
      {R"({"method": "Echo", "args": [{"hex": "41", "enc": "0x00000500"}]})",
       R"({"hex": "41", "enc": "WindowsLatin1", "text": "A"})"},
      {R"({"method": "Echo", "args": [{"text": "A", "enc": "1536"}]})",
       R"({"hex": "41", "enc": "ASCII", "text": "A"})"},
  };
  for (const Exchange& e : kExchanges) EXPECT_EQ(Answer(e.request), CleanAnswer(e.result));
}

TEST_F(BatchTest, TakesIntegersAcrossTheSigned32BitRangeAndBooleans) {
  // These are the two ends of the range. The values one step outside, 2147483648 and -2147483649,
  // are among the refused requests further down.
  constexpr Exchange kExchanges[] = {
      {R"({"method": "Identity", "args": [2147483647]})", "2147483647"},
      {R"({"method": "Identity", "args": [-2147483648]})", "-2147483648"},
      {R"({"method": "Not", "args": [true]})", "false"},
      {R"({"method": "Not", "args": [false]})", "true"},
  };
  for (const Exchange& e : kExchanges) EXPECT_EQ(Answer(e.request), CleanAnswer(e.result));
}

TEST_F(BatchTest, WritesDoublesInShortestRoundTripForm) {
  struct Case {
    // Pasted into the request as it stands, so a case can be a bare JSON number or a quoted string
    // such as "nan".
    const char* argument;
    const char* result;
  };
  // A whole number keeps its ".0", so 2 comes back as 2.0. Infinities and NaN travel as strings
  // because JSON has no numbers for them. Comparing text rather than doubles lets the test see the
  // sign of zero and check NaN, which is not equal to itself.
  constexpr Case kCases[] = {
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"2", "2.0"},
      {"-3.0", "-3.0"},
      {"123456789012", "123456789012.0"},
      {"1e300", "1e+300"},
      {"5e-324", "5e-324"},
      {"-1.7976931348623157e308", "-1.7976931348623157e+308"},
      {"\"-0.0\"", "-0.0"},
      {"-0.0", "-0.0"},
      {"\"inf\"", "\"inf\""},
      {"\"-inf\"", "\"-inf\""},
      {"\"nan\"", "\"nan\""},
      // Too small for a double: zero of its sign, as zqt call reads it.
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
  };
  for (const Case& c : kCases) {
    std::string request = std::string(R"({"method": "Same", "args": [)") + c.argument + "]}";
    EXPECT_EQ(Answer(request), CleanAnswer(c.result)) << c.argument;
  }
}

TEST_F(BatchTest, ChoosesOverloadsByArgumentCountAndSuppliesDefaults) {
  // With only a = 3 the defaults true and 46 fill in, giving 3146. Passing false drops the
  // hundreds, 3046, and passing 5 as well replaces the 46, 3005.
  constexpr Exchange kExchanges[] = {
      {R"({"method": "Pick", "args": [7]})", "1"},
      {R"({"method": "Pick", "args": [7, 8]})", "2"},
      {R"({"method": "Defaults", "args": [3]})", "3146"},
      {R"({"method": "Defaults", "args": [3, false]})", "3046"},
      {R"({"method": "Defaults", "args": [3, false, 5]})", "3005"},
      {R"({"method": "Joined", "args": [{"text": "x"}]})",
       R"({"hex": "782B64666C74", "enc": "UTF8", "text": "x+dflt"})"},
  };
  for (const Exchange& e : kExchanges) EXPECT_EQ(Answer(e.request), CleanAnswer(e.result));
  // A request without "args" gives no arguments.
  EXPECT_EQ(Answer(R"({"method": "LeakBlock"})"), R"({"result": 1, "exception": null, "leaked": 1})"
                                                  "\n");
}

TEST_F(BatchTest, ReportsARaisedExceptionWithItsMessageOrNull) {
  EXPECT_EQ(Answer(R"({"method": "Raise", "args": [true]})"),
            R"({"result": -1, "exception": {"class": "OutOfMemoryException", "message": "boom"}, "leaked": 0})"
            "\n");
  EXPECT_EQ(Answer(R"({"method": "Raise", "args": [false]})"),
            R"({"result": -1, "exception": {"class": "OutOfMemoryException", "message": null}, "leaked": 0})"
            "\n");
  // Reporting an exception must also clear it from the runtime. Left pending, it could be taken
  // for one raised by the next call.
  EXPECT_FALSE(runtime::HasException());
}

TEST_F(BatchTest, CountsStringsAndBlocksLeftAliveByTheCall) {
  EXPECT_EQ(Answer(R"({"method": "LeakString", "args": [{"text": "a"}]})"),
            R"({"result": null, "exception": null, "leaked": 1})"
            "\n");
  // The string left by the call before is not counted again: the answer says 1, not 2, because the
  // count belongs to a single call.
  EXPECT_EQ(Answer(R"({"method": "LeakBlock", "args": []})"), R"({"result": 1, "exception": null, "leaked": 1})"
                                                              "\n");
}

TEST_F(BatchTest, FlagsAndWarnsOfAChangedStringArgument) {
  // Scribble turns 41 into 40. The call still counts as answered, with its result, and the extra
  // key tells the client that the method wrote to its input.
  EXPECT_EQ(Answer(R"({"method": "Scribble", "args": [{"hex": "41"}]})"),
            R"({"result": 0, "exception": null, "leaked": 0, "argumentsChanged": true})"
            "\n");
  // The warning goes to the session's separate stream and gives the whole declaration, which also
  // tells overloads apart.
  EXPECT_NE(warnings_.str().find("Scribble(s as string) as integer changed a string argument"), std::string::npos)
      << warnings_.str();
  // With nil there is nothing to write to, so the answer must come back without the extra key.
  EXPECT_EQ(Answer(R"({"method": "Scribble", "args": [null]})"), CleanAnswer("0"));
}

TEST_F(BatchTest, AnswersABadRequestWithAnErrorThatSaysWhatWasWrong) {
  struct Case {
    const char* request;
    // Only a part of the message, looked for anywhere in it, so the wording around it can change
    // without touching the table.
    const char* errorPart;
  };
  // Many cases sit just past a limit: 4294967296 is one more than 32 bits hold for "enc", "ABC"
  // has three digits where pairs are needed, and "4G" goes wrong at offset 1, counted from 0.
  constexpr Case kCases[] = {
      {"", "not JSON"},
      {"{\"method\": \"Echo\"", "not JSON"},
      {"[1]", "a request must be a JSON object"},
      {R"({"args": []})", "a request needs \"method\""},
      {R"({"method": 5})", "a request needs \"method\""},
      {R"({"method": "Nope", "args": []})", "unknown method Nope"},
      {R"({"method": "echo", "args": [null]})", "unknown method echo (did you mean Echo?)"},
      {R"({"method": "Echo", "args": [null], "comment": 1})",
       "unknown key \"comment\" in the request (a request takes \"method\" and \"args\")"},
      {R"({"method": "Echo", "arg": [null]})", "unknown key \"arg\" in the request"},
      {R"({"method": "Same", "args": [1e400]})", "the number 1e400 is out of the double range"},
      {R"({"method": "Same", "args": [-1e400]})", "the number -1e400 is out of the double range"},
      {R"({"method": "Echo", "args": 5})", "\"args\" must be an array"},
      {R"({"method": "Pick", "args": [1, 2, 3]})", "no overload of Pick takes 3 arguments (it takes 1 or 2)"},
      {R"({"method": "Defaults", "args": []})", "no overload of Defaults takes 0 arguments (it takes 1 to 3)"},
      {R"({"method": "Echo", "args": [5]})",
       "argument 1 (s as string): expected null or an object with \"hex\" or \"text\""},
      {R"({"method": "Echo", "args": [{"hex": "ABC"}]})", "\"hex\" has an odd number of digits"},
      {R"({"method": "Echo", "args": [{"hex": "4G"}]})", "not a hex digit at offset 1"},
      {R"({"method": "Echo", "args": [{"hex": 65}]})", "\"hex\" must be a string"},
      {R"({"method": "Echo", "args": [{"hex": "41", "text": "A"}]})", "give exactly one of \"hex\" and \"text\""},
      {R"({"method": "Echo", "args": [{"enc": "UTF8"}]})", "give exactly one of"},
      {R"({"method": "Echo", "args": [{"text": "A", "size": 1}]})", "unknown key \"size\""},
      {R"({"method": "Echo", "args": [{"text": "A", "enc": "Latin9"}]})", "unknown encoding name \"Latin9\""},
      {R"({"method": "Echo", "args": [{"text": "A", "enc": -1}]})", "\"enc\" must be"},
      {R"({"method": "Echo", "args": [{"text": "A", "enc": 4294967296}]})", "\"enc\" must be"},
      {R"({"method": "Echo", "args": [{"text": "é", "enc": "ASCII"}]})", "the text cannot be encoded in ASCII"},
      {R"({"method": "Echo", "args": [{"text": 1}]})", "\"text\" must be a string"},
      {R"({"method": "Identity", "args": [2147483648]})",
       "argument 1 (i as integer): 2147483648 is out of the signed 32-bit range"},
      {R"({"method": "Identity", "args": [-2147483649]})", "is out of the signed 32-bit range"},
      // Beyond 64 bits the parser holds an integer as a double.
      {R"({"method": "Identity", "args": [99999999999999999999]})",
       "argument 1 (i as integer): 1e+20 is out of the signed 32-bit range"},
      {R"({"method": "Identity", "args": [-9223372036854775809]})", "is out of the signed 32-bit range"},
      {R"({"method": "Identity", "args": [1.5]})", "expected an integer, got 1.5"},
      {R"({"method": "Identity", "args": ["1"]})", "expected an integer"},
      {R"({"method": "Not", "args": [1]})", "argument 1 (b as boolean): expected true or false"},
      {R"({"method": "Same", "args": ["Infinity"]})", "expected a number or one of"},
      {R"({"method": "Same", "args": [null]})", "expected a number or one of"},
      // The parser's message quotes the ill-formed bytes; the answer stays UTF-8.
      {"{\"method\": \"Echo\", \"args\": [{\"text\": \"a\xFF\xC3\"}]}", "ill-formed UTF-8"},
  };
  for (const Case& c : kCases) {
    std::string answer = Answer(c.request);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), '\n');
    // Throws, and so fails the test, if the answer is not valid JSON. That includes ill-formed
    // UTF-8, which matters for the last case, where the request holds the stray bytes FF and C3.
    nlohmann::json parsed = nlohmann::json::parse(answer);
    // An error answer has the one key "error" and no "result" beside it, so a client can tell the
    // two kinds apart by their keys.
    ASSERT_EQ(parsed.size(), 1u) << answer;
    // Indexing a missing key adds it with a null value, so this check also catches an answer that
    // has no "error" at all.
    ASSERT_TRUE(parsed["error"].is_string()) << answer;
    EXPECT_NE(parsed["error"].get<std::string>().find(c.errorPart), std::string::npos)
        << c.request << " gave " << answer;
  }
}

TEST_F(BatchTest, NamesTheKindOfAWrongValueRatherThanWritingItOut) {
  // Deep enough that writing the value out would run off the stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  struct Case {
    std::string method;
    const char* error;
  };
  const Case kCases[] = {
      {"Identity", "argument 1 (i as integer): expected an integer, got an array"},
      {"Not", "argument 1 (b as boolean): expected true or false, got an array"},
  };
  for (const Case& c : kCases) {
    // The whole line is compared, which proves that nothing of the nested value was written into
    // the message.
    EXPECT_EQ(Answer(R"({"method": ")" + c.method + R"(", "args": [)" + deep + "]}"),
              std::string(R"({"error": ")") + c.error + "\"}\n");
  }
  EXPECT_EQ(Answer(R"({"method": "Not", "args": [{"a": [1]}]})"),
            R"({"error": "argument 1 (b as boolean): expected true or false, got an object"})"
            "\n");
}

TEST_F(BatchTest, ReleasesTheArgumentsMadeBeforeABadOne) {
  // The first argument is good and becomes a host string. The second, "X", has an odd number of
  // digits and stops the request before any call. Equal counts before and after show that the
  // first string was released on that path too.
  runtime::LiveCounts before = runtime::Live();
  EXPECT_NE(Answer(R"({"method": "Joined", "args": [{"text": "a"}, {"hex": "X"}]})").find("error"), std::string::npos);
  EXPECT_EQ(runtime::Live(), before);
}

TEST_F(BatchTest, AnswersEveryLineInOrderAndGoesOnAfterErrors) {
  std::string out;
  // Four lines: one ended by CR LF, one that is not JSON, an empty one, and a last one without a
  // line end. The empty line gets an error rather than being skipped, so the nth answer belongs to
  // the nth request.
  session_.AnswerLines(
      "{\"method\": \"Identity\", \"args\": [1]}\r\n"
      "junk\n"
      "\n"
      "{\"method\": \"Identity\", \"args\": [2]}",
      out);
  std::vector<std::string> lines;
  std::istringstream answers(out);
  for (std::string line; std::getline(answers, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0] + "\n", CleanAnswer("1"));
  // rfind with position 0 can match only at the start, so this asks whether the line begins with
  // that text.
  EXPECT_EQ(lines[1].rfind(R"({"error": "not JSON: )", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind(R"({"error": "not JSON: )", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3] + "\n", CleanAnswer("2"));
}

// A raw NUL ends nothing: the line that holds it gets one error naming it,
// wherever it stands, and the next line is read as usual.
TEST_F(BatchTest, AnswersALineHoldingANulWithAnErrorAndReadsTheNextLine) {
  using namespace std::string_literals;
  struct Case {
    // A std::string, not a char pointer, because the text goes on after the NUL. The s suffix on
    // the literals below keeps their full length.
    std::string line;
    // Counted from 1 in bytes: the Identity request is 35 bytes long, so a NUL right after it
    // stands at column 36.
    size_t column;
  };
  const Case kCases[] = {
      {"{\"method\": \"Identity\", \"args\": [1]}\0{\"method\": \"Identity\", \"args\": [2]}"s, 36},
      {"{\"method\": \"Identity\", \"args\": [1]}\0garbage"s, 36},
      {"{\"method\": \"Identity\", \"args\": [1]}\0"s, 36},
      {"{\"method\": \"Echo\", \"args\": [{\"text\": \"a\0b\"}]}"s, 40},
      {"\0"s, 1},
      {"{\"method\": \"Identity\", \"args\": [1]}\0\r"s, 36},
  };
  for (const Case& c : kCases) {
    std::string out;
    session_.AnswerLines(c.line + "\n{\"method\": \"Identity\", \"args\": [3]}\n", out);
    EXPECT_EQ(out, "{\"error\": \"not JSON: a NUL byte at column " + std::to_string(c.column) +
                       " (a request line holds none; in a JSON string it is written \\\\u0000)\"}\n" + CleanAnswer("3"))
        << c.line;
  }
}

TEST_F(BatchTest, RunsFromInputToEndOfInputAndExitsZero) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  std::string input;
  // Enough requests that input and output run well past a small buffer, so lines are likely to be
  // split between reads. The numbers count up, so a lost, repeated or swapped answer shows.
  for (int i = 0; i < 5000; ++i) input += "{\"method\": \"Identity\", \"args\": [" + std::to_string(i) + "]}\n";
  // A line longer than several reads.
  input += "{\"method\": \"Identity\", \"args\":" + std::string(300000, ' ') + "[5000]}\n";
  input += "{\"method\": \"Identity\", \"args\": [-1]}";  // no line end at the end
  ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
  // RunBatch reads through the descriptor and does not see what stdio still holds in its buffer,
  // so the input must be flushed first and the file then set back to its start.
  std::fflush(in);
  std::rewind(in);

  EXPECT_EQ(RunBatch(session_, fileno(in), fileno(out)), 0);

  std::rewind(out);
  std::string expected;
  // Runs to 5000 inclusive, because the long line padded with spaces asks for 5000 itself.
  for (int i = 0; i <= 5000; ++i) expected += CleanAnswer(std::to_string(i));
  expected += CleanAnswer("-1");
  // One byte more than expected is asked for, so that surplus output makes the comparison fail
  // instead of being cut off unseen.
  std::string written(expected.size() + 1, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), out));
  EXPECT_EQ(written, expected);
  std::fclose(in);
  std::fclose(out);
}

// Request lines of every kind: clean calls of each stand-in and each value
// form, and requests refused for each reason; also the seeds of the mutations
// below.
const std::vector<std::string> kAnsweredLines = {
    R"({"method": "Echo", "args": [{"text": "caf\u00e9 \ud83d\ude00\n", "enc": "UTF16"}]})",
    R"({"method": "Echo", "args": [{"hex": "c3A9FF", "enc": 4660}]})",
    R"({"method": "Echo", "args": [{"text": "\u00e9", "enc": "MacRoman"}]})",
    R"({"method": "Echo", "args": [{"enc": "ASCII", "text": "\u00e9"}]})",
    R"({"method": "Echo", "args": [{"hex": "41", "enc": -0}]})",
    R"({"method": "Echo", "args": [{"text": "A", "size": 1, "zz": 2}]})",
    R"({"method": "Echo", "args": [{"text": "A", "text": "B"}]})",
    R"({"method": "Joined", "args": [{"text": "x"}]})",
    R"({"method": "IsNil", "args": [null], "comment": [1, {"a": "b"}]})",
    R"({"method": "Identity", "args": [-2147483648]})",
    R"({"method": "Identity", "args": [2147483648]})",
    R"({"method": "Identity", "args": [1.0]})",
    R"({"method": "Identity", "args": [99999999999999999999]})",
    R"({"method": "Pick", "args": [7, 8]})",
    R"({"method": "Defaults", "args": [3, false]})",
    R"({"method": "Defaults", "args": []})",
    R"({"method": "Same", "args": [-0]})",
    R"({"method": "Same", "args": [-0.0]})",
    R"({"method": "Same", "args": [1e-400]})",
    R"({"method": "Same", "args": [18446744073709551615]})",
    R"({"method": "Same", "args": ["-0.0"]})",
    R"({"method": "Not", "args": [true]})",
    R"({"method": "Raise", "args": [false]})",
    R"({"method": "LeakBlock"})",
    R"({"method": "Nope", "args": [[[]]]})",
    "\xEF\xBB\xBF{\"method\": \"Identity\", \"args\": [5]}",
};

// Whether the quick session and one that parses every line in full give the
// same answer, byte for byte, to each seed line, to each cut short at every
// byte and to each with one byte replaced by bytes that matter to the grammar.
TEST_F(BatchTest, AnswersAlikeWhetherRequestsAreReadQuicklyOrParsedInFull) {
  std::ostringstream documentWarnings;
  // Uses the same plug-in but a warnings stream of its own, so that both the answers and the
  // warnings of the two sessions can be compared.
  BatchSession document(*plugin_, &documentWarnings, RequestParsing::kDocument);
  // Returns the outcome so that the ASSERT_TRUE around each call can end the test at the first
  // difference. An ASSERT inside would not compile here, since it returns no value and the lambda
  // returns bool.
  auto same = [&](const std::string& line) {
    std::string quick, parsed;
    session_.Answer(line, quick);
    document.Answer(line, parsed);
    EXPECT_EQ(quick, parsed) << line;
    return quick == parsed;
  };
  // JSON punctuation, pieces of numbers and literals, a control character, a lone UTF-8
  // continuation byte, a lone lead byte and a NUL. One of these in the wrong place can close a
  // string early, change a number or make the text ill-formed.
  const std::string kReplacements = std::string("\"\\,:{}[]0-.en \x01\x80\xC3", 18) + '\0';
  for (const std::string& seed : kAnsweredLines) {
    ASSERT_TRUE(same(seed));
    for (size_t i = 0; i < seed.size(); ++i) {
      // The first i bytes of the seed, starting with the empty line at i = 0. The cuts fall inside
      // escapes, numbers and multi-byte characters too.
      ASSERT_TRUE(same(seed.substr(0, i)));
      for (char c : kReplacements) {
        std::string line = seed;
        line[i] = c;
        ASSERT_TRUE(same(line));
      }
    }
  }
  EXPECT_EQ(warnings_.str(), documentWarnings.str());
}

using BatchDeathTest = BatchTest;

TEST_F(BatchDeathTest, WritesEarlierAnswersWhenAFaultOfTheMethodStopsTheProcess) {
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  // Two requests that succeed, then one whose method stops the process, so the earlier answers are
  // finished when the fault comes.
  const std::string input =
      "{\"method\": \"Identity\", \"args\": [1]}\n{\"method\": \"Identity\", \"args\": [2]}\n"
      "{\"method\": \"OverRelease\", \"args\": [{\"text\": \"x\"}]}\n";
  ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
  std::fflush(in);
  std::rewind(in);

  // The call runs in a child process, and the text is matched against what that child writes to
  // standard error. The session and files of this process live on, so the output can be read
  // afterwards.
  EXPECT_DEATH(RunBatch(session_, fileno(in), fileno(out)), "not a live host string");

  std::rewind(out);
  std::string written(4096, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), out));
  // Exactly the two finished answers: they must have reached the file before the process stopped,
  // and the third request leaves not even part of a line.
  EXPECT_EQ(written, CleanAnswer("1") + CleanAnswer("2"));
  std::fclose(in);
  std::fclose(out);
}

}  // namespace
}  // namespace zqt
