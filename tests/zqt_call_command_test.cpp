// The call command in-process, over stand-in methods: string arguments from
// texts, files and standard input, the result for a terminal or a pipe, the
// messages for bad requests, and --help with the reference.
#include "tools/zqt/call_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "runtime/runtime.h"
#include "tests/support/stand_in_methods.h"

namespace zqt {
namespace {

// Runs the call command in-process against a plug-in registered from a handful of small functions,
// and compares the exit status, the bytes of the result and the messages with exact expectations.
// RunCall works on descriptors, so Call puts standard input and the result in temporary files,
// reads the result back and collects the messages in a string stream. CallWith hands over
// descriptors chosen by the test, for input that is closed or output that fails. The fixture owns
// the plug-in, and the tests reach its methods by name, through the same argument conversion and
// result formatting as a command line.
REALstring Echo(REALstring s) { return s ? runtime::NewString(runtime::Bytes(s), s->encoding) : nullptr; }
// The bar shows where one argument ends and the next begins, so "in|in" proves that both got the
// whole input. The result is tagged UTF-8 whatever the arguments carry.
REALstring Joined(REALstring a, REALstring b) {
  return runtime::NewString(runtime::ByteString(a) + "|" + runtime::ByteString(b), EncodingUTF8);
}
// Tells a null reference from an empty or literal string by a boolean, so the check does not
// depend on how a string result is shown.
RBBoolean IsNil(REALstring s) { return s == nullptr; }
double Same(double d) { return d; }
// PickOne and PickTwo are registered under the one name Pick and differ in parameter count, which
// gives the overload messages and the help two declarations to list.
int32_t PickOne(int32_t) { return 1; }
int32_t PickTwo(int32_t, int32_t) { return 2; }
RBBoolean Not(RBBoolean b) { return !b; }

using test::Record;

// The vector is built on the first call and lives until the program ends, so the returned
// reference stays valid for every fixture.
const std::vector<REALmethodDefinition>& StandIns() {
  // The expected overload list and the help text name the one-argument Pick first, as it stands
  // here.
  static const std::vector<REALmethodDefinition> kRecords = {
      Record(Echo, "Echo(s as string) as string"),      Record(Joined, "Joined(a as string, b as string) as string"),
      Record(PickOne, "Pick(a as integer) as integer"), Record(PickTwo, "Pick(a as integer, b as integer) as integer"),
      Record(Not, "Not(flag as boolean) as boolean"),   Record(IsNil, "IsNil(s as string) as boolean"),
      Record(Same, "Same(d as double) as double"),
  };
  return kRecords;
}

// A temporary file holding `bytes`, removed when it goes out of scope.
struct TempFile {
  explicit TempFile(const std::string& bytes) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zqt_call_command_XXXXXX";
    int fd = mkstemp(name);
    // mkstemp has already created the file, which reserves the name; its contents are written by
    // path below, so the descriptor is not needed.
    if (fd >= 0) close(fd);
    path = name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the bytes are in the file before the constructor returns.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

// What one call left behind. After CallWith, out is empty because the result went to the caller's
// descriptor.
struct CallRun {
  int status;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string bytes;
  char chunk[4096];
  // The descriptor's offset stands behind the last byte written through it, so without this rewind
  // the first read would report the end of the file.
  lseek(fd, 0, SEEK_SET);
  // Appending by count keeps NUL bytes. The loop ends at the end of the file and on a read error
  // alike.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

class CallCommandTest : public ::testing::Test {
 protected:
  CallCommandTest() : plugin_(Plugin::FromRegistrations(StandIns())) {}

  // Calls with `input` as standard input (from a file) and the result
  // written to a file.
  CallRun Call(std::string_view method, const std::vector<CallArgument>& args, const CallOptions& options = {},
               const std::string& input = "") {
    // The files outlive the descriptors opened on them: they are unlinked when Call returns, after
    // both have been closed.
    TempFile in(input), out("");
    const int inFd = open(in.path.c_str(), O_RDONLY);
    // Opened for reading too, because ReadAll fetches the result through the same descriptor that
    // RunCall writes to.
    const int outFd = open(out.path.c_str(), O_RDWR);
    std::ostringstream err;
    int status = RunCall(*plugin_, method, args, options, {inFd, outFd}, err);
    // Braced members are evaluated in order, and the result has to be read before outFd is closed.
    CallRun run{status, ReadAll(outFd), err.str()};
    close(inFd);
    close(outFd);
    return run;
  }

  // The same with the given descriptors.
  CallRun CallWith(CallStreams streams, std::string_view method, const std::vector<CallArgument>& args,
                   const CallOptions& options = {}) {
    std::ostringstream err;
    int status = RunCall(*plugin_, method, args, options, streams, err);
    return {status, "", err.str()};
  }

  std::unique_ptr<Plugin> plugin_;
};

TEST(ClassifyStringArgument, TellsTextsFilesAndStandardInputApart) {
  using Kind = StringSource::Kind;
  struct Case {
    const char* text;
    bool literal;
    Kind kind;
    const char* value;
  };
  // A lone "-" is standard input, a leading "@" names a file, and "@@" stands for a text that
  // starts with one "@", so "@@home" gives "@home". With literal set, all three are plain text and
  // nothing is stripped. "@" alone still classifies as a file, with an empty path that RunCall
  // refuses later.
  constexpr Case kCases[] = {
      {"plain", false, Kind::kText, "plain"},
      {"", false, Kind::kText, ""},
      {"-", false, Kind::kStandardInput, "-"},
      {"--", false, Kind::kText, "--"},
      {"@page.txt", false, Kind::kFile, "page.txt"},
      {"@", false, Kind::kFile, ""},
      {"@@home", false, Kind::kText, "@home"},
      {"@@", false, Kind::kText, "@"},
      {"a@b", false, Kind::kText, "a@b"},
      {"@page.txt", true, Kind::kText, "@page.txt"},
      {"-", true, Kind::kText, "-"},
      {"@@x", true, Kind::kText, "@@x"},
  };
  for (const Case& c : kCases) {
    StringSource source = ClassifyStringArgument(c.text, c.literal);
    EXPECT_EQ(source.kind, c.kind) << c.text;
    EXPECT_EQ(source.value, c.value) << c.text;
  }
}

TEST_F(CallCommandTest, WritesAStringResultAsBytesToAPipeAndAsALineOtherwise) {
  // FF occurs in no valid UTF-8 text. The A is written \x41 because a plain A after \xFF would be
  // read as a further digit of that escape.
  const std::string kNotUtf8 = "\xFF\x41";
  // The output is a regular file in every call here, so it is resultBytes that selects the raw
  // form, not the kind of descriptor.
  CallOptions pipe{.resultBytes = true};
  EXPECT_EQ(Call("Echo", {"caf\xC3\xA9"}, pipe).out, "caf\xC3\xA9");
  EXPECT_EQ(Call("Echo", {kNotUtf8}, pipe).out, kNotUtf8);
  EXPECT_EQ(Call("Echo", {"caf\xC3\xA9"}).out, "caf\xC3\xA9\n");
  // A result that cannot be decoded falls back to the form --hex gives, digits and encoding name,
  // and a message explains why.
  CallRun unreadable = Call("Echo", {kNotUtf8});
  EXPECT_EQ(unreadable.out, "FF41 UTF8\n");
  EXPECT_NE(unreadable.err.find("cannot be read as text"), std::string::npos);
  // --hex wins on a pipe too; numbers are a line either way.
  EXPECT_EQ(Call("Echo", {"A"}, {.hex = true, .resultBytes = true}).out, "41 UTF8\n");
  EXPECT_EQ(Call("Not", {"TRUE"}, pipe).out, "false\n");
}

TEST_F(CallCommandTest, ReadsFilesAndStandardInputAndTagsTheirBytes) {
  // The length is needed: built from the literal alone, the string would stop at the NUL and hold
  // just "a".
  TempFile file(std::string("a\0b", 3));
  CallOptions pipe{.resultBytes = true};
  EXPECT_EQ(Call("Echo", {"@" + file.path}, pipe).out, std::string("a\0b", 3));
  // File bytes are tagged with the named encoding and not converted: 61 00 62 come back unchanged,
  // now tagged None.
  EXPECT_EQ(Call("Echo", {"@" + file.path}, {.hex = true, .encoding = EncodingNone}).out, "610062 None\n");
  // Standard input is read once; every "-" gets its bytes.
  EXPECT_EQ(Call("Joined", {"-", "-"}, pipe, "in").out, "in|in");
  // Empty standard input puts nothing before the bar, and "@@x" loses one "@".
  EXPECT_EQ(Call("Joined", {"-", "@@x"}, pipe, "").out, "|@x");
  // literalText covers all arguments of the call, so "-" does not read standard input and "@x"
  // opens no file.
  EXPECT_EQ(Call("Joined", {"-", "@x"}, {.resultBytes = true, .literalText = true}).out, "-|@x");
  // A literal text is converted to the encoding --enc names, as batch
  // converts a "text"; with UTF-8 it is taken as given.
  EXPECT_EQ(Call("Echo", {"A\xC3\xA9"}, {.hex = true, .encoding = EncodingUTF16}).out, "4100E900 UTF16\n");
  // The two UTF-8 bytes C3 A9 are one character, U+00E9, which is the single byte E9 in Latin-1
  // and E900, low byte first, in the UTF-16 result above.
  EXPECT_EQ(Call("Echo", {"\xC3\xA9"}, {.hex = true, .encoding = EncodingWindowsLatin1}).out, "E9 WindowsLatin1\n");
  // FF is invalid UTF-8, yet it passes unchanged, since no conversion takes place that could
  // reject it.
  EXPECT_EQ(Call("Echo", {"\xFF"}, {.hex = true}).out, "FF UTF8\n");
  // U+00E9 has no ASCII form, so the conversion fails and the message names the argument and the
  // full declaration.
  CallRun ascii = Call("Echo", {"\xC3\xA9"}, {.encoding = EncodingASCII});
  EXPECT_EQ(ascii.status, 1);
  EXPECT_EQ(ascii.err,
            "zqt: argument 1 (s as string) of Echo(s as string) as string: the text cannot be "
            "encoded in ASCII\n");
}

TEST_F(CallCommandTest, TakesNilForAStringArgumentAndShowsANilResultAsNil) {
  EXPECT_EQ(Call("IsNil", {CallArgument::Nil()}).out, "true\n");
  EXPECT_EQ(Call("IsNil", {"--nil"}).out, "false\n") << "a text --nil is a text";
  EXPECT_EQ(Call("Echo", {CallArgument::Nil()}).out, "nil\n");
  EXPECT_EQ(Call("Echo", {CallArgument::Nil()}, {.hex = true}).out, "nil\n");
  // As raw bytes nil writes nothing at all, which a reader of the pipe cannot tell from an empty
  // string.
  EXPECT_EQ(Call("Echo", {CallArgument::Nil()}, {.resultBytes = true}).out, "");
  // An empty string is not nil: an empty line, and no digits with --hex.
  EXPECT_EQ(Call("Echo", {""}).out, "\n");
  // The line is the digits, a blank and the encoding name, so without digits it starts with the
  // blank.
  EXPECT_EQ(Call("Echo", {""}, {.hex = true}).out, " UTF8\n");
  CallRun notString = Call("Not", {CallArgument::Nil()});
  EXPECT_EQ(notString.status, 1);
  EXPECT_EQ(notString.err,
            "zqt: argument 1 (flag as boolean) of Not(flag as boolean) as boolean: --nil is the nil "
            "string, not true or false\n");
}

TEST_F(CallCommandTest, ShowsControlCharactersAsEscapesUnlessTheBytesGoToAPipe) {
  // Ten bytes: ESC, "[31m", "red", NUL and CR. The explicit length keeps the two that follow the
  // "d".
  const std::string kColour = std::string("\x1B[31mred\0\r", 10);
  // NUL has the short form \0; ESC and CR become \x with two lower-case digits, while --hex prints
  // upper-case ones. The "[31m" is printable and stays.
  EXPECT_EQ(Call("Echo", {kColour}).out, "\\x1b[31mred\\0\\x0d\n");
  EXPECT_EQ(Call("Echo", {kColour}, {.resultBytes = true}).out, kColour);
  EXPECT_EQ(Call("Echo", {kColour}, {.hex = true}).out, "1B5B33316D726564000D UTF8\n");
}

TEST_F(CallCommandTest, ReadsDoublesAsBatchReadsThem) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // Whole values keep a ".0". 1e-400 lies below the smallest double, about 5e-324, and rounds to
  // zero with its sign kept, which is why -1e-400 shows as "-0.0".
  const Case kCases[] = {
      {"1.5", "1.5"},   {"-2", "-2.0"}, {"1e-400", "0.0"}, {"-1e-400", "-0.0"},  {"inf", "inf"},
      {"-inf", "-inf"}, {"nan", "nan"}, {"-0.0", "-0.0"},  {"5e-324", "5e-324"},
  };
  for (const Case& c : kCases) {
    CallRun run = Call("Same", {c.text});
    EXPECT_EQ(run.status, 0) << c.text << ": " << run.err;
    EXPECT_EQ(run.out, std::string(c.shown) + "\n") << c.text;
  }
  const char* kDeclaration = "Same(d as double) as double";
  // Too large a magnitude is an error, whereas too small a one quietly becomes zero.
  EXPECT_EQ(Call("Same", {"1e400"}).err, std::string("zqt: argument 1 (d as double) of ") + kDeclaration +
                                             ": \"1e400\" is out of the double range\n");
  // The special values are accepted in lower case as inf, -inf and nan; other spellings,
  // hexadecimal and a decimal comma are refused.
  for (const char* text : {"NaN", "Infinity", "INF", "0x10", "1,5"}) {
    CallRun run = Call("Same", {text});
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.err, std::string("zqt: argument 1 (d as double) of ") + kDeclaration + ": \"" + text +
                           "\" is not a number (a decimal, or inf, -inf, nan)\n");
  }
}

TEST_F(CallCommandTest, ReportsAFailedWriteWithTheSystemsReason) {
  // On Linux a write to /dev/full fails with ENOSPC, which gives a repeatable write error without
  // filling a disk.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  // Raw bytes, the --hex line and the text line must all report the failed write in the same
  // words.
  for (const CallOptions& options : {CallOptions{.resultBytes = true}, CallOptions{.hex = true}, CallOptions{}}) {
    CallRun run = CallWith({0, full}, "Echo", {"abc"}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zqt: cannot write the result: No space left on device\n");
  }
  close(full);
}

TEST_F(CallCommandTest, RefusesStandardInputThatIsClosedAndAnEmptyPath) {
  // Descriptor -1 stands for a closed standard input. The call fails because "-" asks to read it.
  CallRun closed = CallWith({-1, 1}, "Echo", {"-"});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err,
            "zqt: argument 1 (s as string) of Echo(s as string) as string: standard input is "
            "closed\n");
  CallRun empty = Call("Echo", {"@"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err,
            "zqt: argument 1 (s as string) of Echo(s as string) as string: \"@\" names no file "
            "(@PATH is the file PATH; @@ is the text @)\n");
}

TEST_F(CallCommandTest, SaysWhatIsWrongWithARequest) {
  struct Case {
    const char* method;
    std::vector<CallArgument> args;
    const char* error;
  };
  // An overload is chosen by argument count before any value is converted: "1" and "x" select the
  // two-argument Pick, and then "x" fails as argument 2. Method names are case-sensitive, with a
  // suggestion when just the case differs. "@/" covers a path that opens but cannot be read, since
  // a directory can be opened read-only and fails at the read.
  const Case kCases[] = {
      {"Nope", {}, "zqt: unknown method Nope (zqt list prints the registered declarations)\n"},
      {"echo", {"a"}, "zqt: unknown method echo (did you mean Echo?)\n"},
      {"Pick",
       {},
       "zqt: no overload of Pick takes 0 arguments (it takes 1 or 2):\n"
       "  Pick(a as integer) as integer\n  Pick(a as integer, b as integer) as integer\n"},
      {"Pick",
       {"1", "x"},
       "zqt: argument 2 (b as integer) of Pick(a as integer, b as integer) as integer: \"x\" is "
       "not an integer in the signed 32-bit range\n"},
      {"Not",
       {"yes"},
       "zqt: argument 1 (flag as boolean) of Not(flag as boolean) as boolean: \"yes\" is not true "
       "or false\n"},
      {"Echo",
       {"@/no/such/file"},
       "zqt: argument 1 (s as string) of Echo(s as string) as string: cannot read /no/such/file: "
       "No such file or directory\n"},
      {"Echo",
       {"@/"},
       "zqt: argument 1 (s as string) of Echo(s as string) as string: cannot read /: Is a "
       "directory\n"},
  };
  for (const Case& c : kCases) {
    CallRun run = Call(c.method, c.args);
    EXPECT_EQ(run.status, 1) << c.method;
    // A refused request leaves the result stream empty, so a pipe receives no partial answer.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
}

TEST_F(CallCommandTest, HelpPrintsTheDeclarationsAndTheReferenceSections) {
  // The section on Pick runs up to the next "## " heading, so the deeper "### Example" belongs to
  // it and must be printed with it.
  const MethodReferenceSource kReference{
      "# Methods\n\n## Pick\nPicks by count.\n\n### Example\n    Pick(1)\n\n## Echo\nEchoes.\n",
      "/docs/methods.md",
      {"/zqt/methods.md", "/docs/methods.md"}};
  std::ostringstream out, err;
  EXPECT_EQ(RunCallHelp(*plugin_, "Pick", kReference, out, err), 0);
  EXPECT_EQ(out.str(),
            "Pick(a as integer) as integer\nPick(a as integer, b as integer) as integer\n\n"
            "## Pick\nPicks by count.\n\n### Example\n    Pick(1)\n\n");
  EXPECT_EQ(err.str(), "");

  // A reference without the method, and none at all: a note says where.
  std::ostringstream bare, bareErr;
  // A missing section is no failure: the declarations are still printed, the status is 0 and the
  // note goes to the error stream.
  EXPECT_EQ(RunCallHelp(*plugin_, "Not", kReference, bare, bareErr), 0);
  EXPECT_EQ(bare.str(), "Not(flag as boolean) as boolean\n");
  EXPECT_EQ(bareErr.str(), "zqt: the method reference /docs/methods.md has no section on Not\n");
  std::ostringstream none, noneErr;
  EXPECT_EQ(RunCallHelp(*plugin_, "Echo", {"", "", kReference.candidates}, none, noneErr), 0);
  EXPECT_EQ(none.str(), "Echo(s as string) as string\n");
  EXPECT_EQ(noneErr.str(),
            "zqt: no method reference (methods.md) found; looked for /zqt/methods.md, "
            "/docs/methods.md\n");

  std::ostringstream unknownOut, unknownErr;
  // An unknown method does fail, and nothing reaches the output, although a reference was found.
  EXPECT_EQ(RunCallHelp(*plugin_, "Nope", kReference, unknownOut, unknownErr), 1);
  EXPECT_EQ(unknownOut.str(), "");
  EXPECT_NE(unknownErr.str().find("unknown method Nope"), std::string::npos);
}

}  // namespace
}  // namespace zqt
