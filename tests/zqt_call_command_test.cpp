// The call command in-process, over stand-in methods: string arguments from
// texts, files and standard input, the result for a terminal or a pipe, the
// messages for bad requests, and --help with the reference.
#include "tools/zqt/call_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_abi.h"
#include "runtime/runtime.h"

namespace zqt {
namespace {

// Keeps the bytes and the tag, so that the output with --hex shows how the command tagged its
// argument.
REALstring Echo(REALstring s) {
  return s ? runtime::NewString(runtime::Bytes(s), s->encoding) : nullptr;
}
// The "|" shows where the first argument ends, even when one of the two is empty.
REALstring Joined(REALstring a, REALstring b) {
  return runtime::NewString(runtime::ByteString(a) + "|" + runtime::ByteString(b), EncodingUTF8);
}
// Registered as Pick together with PickTwo; the result tells which of the two was chosen by
// argument count.
int32_t PickOne(int32_t) { return 1; }
int32_t PickTwo(int32_t, int32_t) { return 2; }
RBBoolean Not(RBBoolean b) { return !b; }

// Once the function is cast to void*, only the declaration describes its signature, so the two
// must be kept in agreement by hand.
template <typename Fn>
REALmethodDefinition Record(Fn* function, const char* declaration) {
  return {reinterpret_cast<void*>(function), nullptr, declaration, 4};
}

// The texts matter beyond the call itself: error messages quote parameter names such as "flag",
// and both the errors and the help list the Pick overloads in the order given here.
const std::vector<REALmethodDefinition>& StandIns() {
  static const std::vector<REALmethodDefinition> kRecords = {
      Record(Echo, "Echo(s as string) as string"),
      Record(Joined, "Joined(a as string, b as string) as string"),
      Record(PickOne, "Pick(a as integer) as integer"),
      Record(PickTwo, "Pick(a as integer, b as integer) as integer"),
      Record(Not, "Not(flag as boolean) as boolean"),
  };
  return kRecords;
}

// A temporary file holding `bytes`, removed when it goes out of scope.
struct TempFile {
  // mkstemp creates the file and writes the final name over the X's, which is why the name is a
  // writable array. Its descriptor is closed at once, since the bytes are written by path.
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/zqt_call_command_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test reads it. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

struct CallRun {
  int status;
  std::string out;
  std::string err;
};

class CallCommandTest : public ::testing::Test {
 protected:
  CallCommandTest() : plugin_(Plugin::FromRegistrations(StandIns())) {}

  // Runs the command on streams in memory, with `input` in the place of standard input. The
  // streams are new for each call, so the output of one call never mixes with that of another.
  CallRun Call(std::string_view method, const std::vector<std::string>& args,
               const CallOptions& options = {}, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    int status = RunCall(*plugin_, method, args, options, in, out, err);
    return {status, out.str(), err.str()};
  }

  std::unique_ptr<Plugin> plugin_;
};

// A lone "-" means standard input, while "--" is plain text. A leading "@" names a file, and "@@"
// stands for a text that starts with "@", so "@@home" gives "@home". With `literal` set none of
// this applies and "@@x" keeps both signs.
TEST(ClassifyStringArgument, TellsTextsFilesAndStandardInputApart) {
  using Kind = StringSource::Kind;
  struct Case {
    const char* text;
    bool literal;
    Kind kind;
    const char* value;
  };
  constexpr Case kCases[] = {
      {"plain", false, Kind::Text, "plain"},       {"", false, Kind::Text, ""},
      {"-", false, Kind::StandardInput, "-"},      {"--", false, Kind::Text, "--"},
      {"@page.txt", false, Kind::File, "page.txt"}, {"@", false, Kind::File, ""},
      {"@@home", false, Kind::Text, "@home"},      {"@@", false, Kind::Text, "@"},
      {"a@b", false, Kind::Text, "a@b"},           {"@page.txt", true, Kind::Text, "@page.txt"},
      {"-", true, Kind::Text, "-"},                {"@@x", true, Kind::Text, "@@x"},
  };
  for (const Case& c : kCases) {
    StringSource source = ClassifyStringArgument(c.text, c.literal);
    EXPECT_EQ(source.kind, c.kind) << c.text;
    EXPECT_EQ(source.value, c.value) << c.text;
  }
}

// The byte FF cannot occur in UTF-8, so for a terminal the result turns into hex digits with the
// tag, "FF41 UTF8", and a note goes to the error stream. A pipe gets the same two bytes untouched
// and without a line end.
TEST_F(CallCommandTest, WritesAStringResultAsBytesToAPipeAndAsALineOtherwise) {
  const std::string kNotUtf8 = "\xFF\x41";
  CallOptions pipe{.resultBytes = true};
  EXPECT_EQ(Call("Echo", {"caf\xC3\xA9"}, pipe).out, "caf\xC3\xA9");
  EXPECT_EQ(Call("Echo", {kNotUtf8}, pipe).out, kNotUtf8);
  EXPECT_EQ(Call("Echo", {"caf\xC3\xA9"}).out, "caf\xC3\xA9\n");
  CallRun unreadable = Call("Echo", {kNotUtf8});
  EXPECT_EQ(unreadable.out, "FF41 UTF8\n");
  EXPECT_NE(unreadable.err.find("cannot be read as text"), std::string::npos);
  // --hex wins on a pipe too; numbers are a line either way.
  EXPECT_EQ(Call("Echo", {"A"}, {.hex = true, .resultBytes = true}).out, "41 UTF8\n");
  EXPECT_EQ(Call("Not", {"TRUE"}, pipe).out, "false\n");
}

TEST_F(CallCommandTest, ReadsFilesAndStandardInputAndTagsTheirBytes) {
  // The length is given because the NUL in the middle would otherwise end the text after "a". It
  // has to come through as the 00 in 610062.
  TempFile file(std::string("a\0b", 3));
  CallOptions pipe{.resultBytes = true};
  EXPECT_EQ(Call("Echo", {"@" + file.path}, pipe).out, std::string("a\0b", 3));
  EXPECT_EQ(Call("Echo", {"@" + file.path}, {.hex = true, .encoding = EncodingNone}).out,
            "610062 None\n");
  // Standard input is read once; every "-" gets its bytes.
  EXPECT_EQ(Call("Joined", {"-", "-"}, pipe, "in").out, "in|in");
  // Empty standard input is an empty string and not an error, so nothing stands before the "|".
  EXPECT_EQ(Call("Joined", {"-", "@@x"}, pipe, "").out, "|@x");
  EXPECT_EQ(Call("Joined", {"-", "@x"}, {.resultBytes = true, .literalText = true}).out, "-|@x");
  // A literal text is UTF-8 whatever --enc says.
  EXPECT_EQ(Call("Echo", {"A"}, {.hex = true, .encoding = EncodingUTF16}).out, "41 UTF8\n");
}

// A refused request gives status 1 and leaves the output empty, so a pipe never receives part of a
// result. The error text is compared in full, with its "zqt: " prefix and line ends.
TEST_F(CallCommandTest, SaysWhatIsWrongWithARequest) {
  struct Case {
    const char* method;
    std::vector<std::string> args;
    const char* error;
  };
  // The name "echo" differs from a method only in case and gets a suggestion, while "Nope" is
  // pointed to the list. A wrong argument count prints each overload, and a missing file and a
  // directory each get the system's own reason.
  const Case kCases[] = {
      {"Nope", {}, "zqt: unknown method Nope (zqt list prints the registered declarations)\n"},
      {"echo", {"a"}, "zqt: unknown method echo (did you mean Echo?)\n"},
      {"Pick", {},
       "zqt: no overload of Pick takes 0 arguments (it takes 1 or 2):\n"
       "  Pick(a as integer) as integer\n  Pick(a as integer, b as integer) as integer\n"},
      {"Pick", {"1", "x"},
       "zqt: argument 2 (b as integer) of Pick(a as integer, b as integer) as integer: \"x\" is "
       "not an integer in the signed 32-bit range\n"},
      {"Not", {"yes"},
       "zqt: argument 1 (flag as boolean) of Not(flag as boolean) as boolean: \"yes\" is not true "
       "or false\n"},
      {"Echo", {"@/no/such/file"},
       "zqt: argument 1 (s as string) of Echo(s as string) as string: cannot read /no/such/file: "
       "No such file or directory\n"},
      {"Echo", {"@/"},
       "zqt: argument 1 (s as string) of Echo(s as string) as string: cannot read /: Is a "
       "directory\n"},
  };
  for (const Case& c : kCases) {
    CallRun run = Call(c.method, c.args);
    EXPECT_EQ(run.status, 1) << c.method;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.error);
  }
}

// The section for Pick runs up to the next heading of the same level, so "### Example" belongs to
// it and "## Echo" does not. A blank line separates it from the declarations.
TEST_F(CallCommandTest, HelpPrintsTheDeclarationsAndTheReferenceSections) {
  const std::string kReference =
      "# Methods\n\n## Pick\nPicks by count.\n\n### Example\n    Pick(1)\n\n## Echo\nEchoes.\n";
  std::ostringstream out, err;
  EXPECT_EQ(RunCallHelp(*plugin_, "Pick", kReference, out, err), 0);
  EXPECT_EQ(out.str(),
            "Pick(a as integer) as integer\nPick(a as integer, b as integer) as integer\n\n"
            "## Pick\nPicks by count.\n\n### Example\n    Pick(1)\n\n");
  EXPECT_EQ(err.str(), "");

  // Not has no section in the reference. Its declaration is then printed alone, without the blank
  // line, and the status is still 0.
  std::ostringstream bare;
  EXPECT_EQ(RunCallHelp(*plugin_, "Not", kReference, bare, err), 0);
  EXPECT_EQ(bare.str(), "Not(flag as boolean) as boolean\n");
  std::ostringstream none;
  EXPECT_EQ(RunCallHelp(*plugin_, "Echo", "", none, err), 0);
  EXPECT_EQ(none.str(), "Echo(s as string) as string\n");

  // An unknown method fails even though a reference is given, and the message goes to the error
  // stream only.
  std::ostringstream unknownOut, unknownErr;
  EXPECT_EQ(RunCallHelp(*plugin_, "Nope", kReference, unknownOut, unknownErr), 1);
  EXPECT_EQ(unknownOut.str(), "");
  EXPECT_NE(unknownErr.str().find("unknown method Nope"), std::string::npos);
}

}  // namespace
}  // namespace zqt
