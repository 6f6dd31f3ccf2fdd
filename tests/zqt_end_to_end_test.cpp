// The end-to-end path: the built plug-in module driven through the `zqt`
// binary as a separate process, as users and scripts drive it. Every method
// the plug-in registers is swept with requests built from its own
// declaration: a nil, an empty and a non-UTF-8 string for each string
// parameter, a few values for each number, left-out defaults; every answer
// must be well formed, free of errors and of leaks, on every road.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/instruction_sets.h"
#include "plugin/method_table.h"
#include "runtime/runtime.h"
#include "runtime/runtime_testing.h"
#include "tests/support/zqt_process.h"
#include "tools/zqt/declaration.h"
#include "tools/zqt/plugin_loader.h"

namespace {

using nlohmann::json;

// ZQT_BINARY_DIR is a string literal, joined to the file name at compile time. Tests that give no
// --plugin option leave it to zqt to find the module itself.
const std::string kPlugin = ZQT_BINARY_DIR "/zqt_string_plugin.so";

using test::ProcessRun;
using test::RunZqt;
using test::RunZqtOnTerminal;

// A temporary file, removed when it goes out of scope.
struct TempFile {
  // mkstemp writes the generated name over the X's, so it needs a writable array and not a
  // literal. The descriptor is closed at once because the tests use only the path; the empty file
  // stays behind to hold the name.
  TempFile() {
    char name[] = "/tmp/zqt_end_to_end_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

// A final newline adds no empty line: "a\nb" and "a\nb\n" both give two lines, and empty text
// gives none. Blank lines in between are kept, so the number of lines can be compared with the
// number of requests.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The expected declarations come from the method table in the test process, not from zqt's output,
// and keep the table's order.
std::vector<std::string> RegisteredDeclarations() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kGlobalMethodCount; ++i) out.push_back(globalMethods[i].declaration);
  return out;
}

// ---- Requests built from a declaration ---------------------------------------------

const json kBaseString = {{"text", "Fish & Chips <b>caf\u00e9</b> 100%"}};
// A nil, an empty and strings tagged other than UTF-8.
const std::vector<json> kStringVariants = {
    nullptr,
    {{"hex", ""}},
    {{"text", "caf\u00e9 & <tea>"}, {"enc", "UTF16"}},
    {{"text", "na\u00efve =3D +"}, {"enc", "WindowsLatin1"}},
    {{"text", "\u00c5ngstr\u00f6m"}, {"enc", "MacRoman"}},
    {{"text", "a\u20acb"}, {"enc", "UTF32"}},
    {{"hex", "00FF7F80C3"}, {"enc", "None"}},
    {{"text", "plain ASCII"}, {"enc", "ASCII"}},
};
// Every integer parameter gets these values whatever it means, so negative, zero and fairly large
// arguments reach each method that takes a number.
const std::vector<json> kIntegerVariants = {-1, 0, 1, 2, 4, 7, 64};
const std::vector<json> kBooleanVariants = {false, true};
// JSON has no number for an infinity or for not-a-number, so these are sent as strings.
// ProblemWith accepts the same spellings in a double result.
const std::vector<json> kDoubleVariants = {0.0, "-0.0", 1.5, -2.25e-7, 1e300, "inf", "-inf", "nan"};

json BaseValue(zqt::Type type) {
  switch (type) {
    case zqt::Type::kString: return kBaseString;
    case zqt::Type::kInteger: return 3;
    case zqt::Type::kBoolean: return false;
    case zqt::Type::kDouble: return 3.25;
  }
  // Reached only if the value is none of the four enumerators, since every case returns.
  return nullptr;
}

// The reference is to a constant at namespace scope, so callers may keep it and loop over it
// without a copy.
const std::vector<json>& Variants(zqt::Type type) {
  switch (type) {
    case zqt::Type::kString: return kStringVariants;
    case zqt::Type::kInteger: return kIntegerVariants;
    case zqt::Type::kBoolean: return kBooleanVariants;
    case zqt::Type::kDouble: return kDoubleVariants;
  }
  return kBooleanVariants;
}

// The declaration is held by value, so the answer can still be judged by its result type after the
// parse result it came from is gone.
struct Request {
  std::string line;
  zqt::Declaration declaration;
};

// For one declaration: every parameter at its base value; then each parameter
// through its variants with the others at base; then the call with every
// trailing default left out.
std::vector<Request> RequestsFor(const zqt::Declaration& d) {
  std::vector<Request> requests;
  // An explicit array, because a default json value is null: a method without parameters must send
  // "args": [] and not "args": null.
  json base = json::array();
  for (const zqt::Parameter& p : d.parameters) base.push_back(BaseValue(p.type));
  // dump() without an indent writes no line breaks and escapes those inside strings, so each
  // request is exactly one line of batch input.
  auto add = [&](const json& args) { requests.push_back({json{{"method", d.name}, {"args", args}}.dump(), d}); };
  add(base);
  // Variants are tried one parameter at a time, so the count is a sum and not a product: one
  // string and one integer without defaults give 1 + 8 + 7 = 16 requests.
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    for (const json& v : Variants(d.parameters[i].type)) {
      // A fresh copy for each variant; changing base itself would carry one variant into the
      // following requests.
      json args = base;
      args[i] = v;
      add(args);
    }
  }
  // Without defaults the shortened call would only repeat the base request. Keeping the first
  // RequiredCount() values is enough because the parameters with defaults come last.
  if (d.RequiredCount() < d.parameters.size()) {
    json args = json::array();
    for (size_t i = 0; i < d.RequiredCount(); ++i) args.push_back(base[i]);
    add(args);
  }
  return requests;
}

// An empty string passes, as an empty result has no bytes. An odd number of digits or a lower-case
// digit fails.
bool IsUpperHex(const std::string& s) {
  return s.size() % 2 == 0 && s.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Why `answer` is not a well-formed, clean answer for a result of `type`;
// empty when it is.
std::string ProblemWith(const json& answer, std::optional<zqt::Type> type) {
  // This check must come first: a line that is not JSON arrives here as a discarded value, which
  // is not an object.
  if (!answer.is_object()) return "not an object";
  if (answer.contains("error")) return "error: " + answer["error"].dump();
  // The reads below index a const value, and there nlohmann::json requires the key to exist, so
  // presence is settled before any of the three is read.
  if (!answer.contains("result") || !answer.contains("exception") || !answer.contains("leaked")) {
    return "a field is missing";
  }
  // The field's presence alone is the failure; its value is not looked at.
  if (answer.contains("argumentsChanged")) return "the call changed a string argument";
  if (answer["leaked"] != 0) return "leaked " + answer["leaked"].dump();
  const json& e = answer["exception"];
  // An exception is not a problem in itself. It may be null, or an object whose class is a string
  // and whose message is a string or null.
  if (!e.is_null() &&
      !(e.is_object() && e["class"].is_string() && (e["message"].is_string() || e["message"].is_null()))) {
    return "malformed exception";
  }
  const json& r = answer["result"];
  // A declaration without a result type is judged like one with a string result, so a null result
  // passes.
  switch (type.value_or(zqt::Type::kString)) {
    case zqt::Type::kString:
      if (r.is_null()) return {};
      if (!r.is_object() || !r["hex"].is_string() || !IsUpperHex(r["hex"].get<std::string>())) {
        return "malformed string result";
      }
      // The tag may be an encoding's name or a plain number; a negative number does not count as
      // unsigned and is refused.
      if (!(r["enc"].is_string() || r["enc"].is_number_unsigned())) return "malformed tag";
      if (r.contains("text") && !r["text"].is_string()) return "malformed text";
      return {};
    case zqt::Type::kInteger:
      // The type is tested before get, which throws on a value that is not a number. Reading 64
      // bits keeps an overflow visible: 2147483648 is refused here instead of being cut down to 32
      // bits.
      if (!r.is_number_integer() || r.get<int64_t>() < INT32_MIN || r.get<int64_t>() > INT32_MAX) {
        return "malformed integer result";
      }
      return {};
    case zqt::Type::kBoolean: return r.is_boolean() ? "" : "malformed boolean result";
    case zqt::Type::kDouble:
      // A whole number must still be written as a double: 3.0 parses as a float and passes, while
      // 3 parses as an integer and is refused.
      if (r.is_number_float() || r == "inf" || r == "-inf" || r == "nan") return {};
      return "malformed double result";
  }
  return {};
}

// ---- Tests -----------------------------------------------------------------------------

TEST(ZqtList, PrintsTheRegisteredDeclarationsExactlyAndInOrder) {
  ProcessRun run = RunZqt({"list"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), RegisteredDeclarations());
}

// The parameter holds the extra command-line arguments that follow "batch"; each set is one road
// and gets a process of its own.
class ZqtBatchSweep : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ZqtBatchSweep, AnswersEveryRegisteredMethodCleanlyForNilEmptyAndOtherTags) {
  std::vector<Request> requests;
  for (const std::string& text : RegisteredDeclarations()) {
    zqt::ParseResult parsed = zqt::ParseDeclaration(text);
    // ASSERT rather than EXPECT, because the next line dereferences the declaration.
    ASSERT_TRUE(parsed.declaration) << text << ": " << parsed.error;
    for (Request& r : RequestsFor(*parsed.declaration)) requests.push_back(std::move(r));
  }
  std::string input;
  // All requests go to a single process, so the sweep also shows that one call does not spoil the
  // answers to later ones.
  for (const Request& r : requests) input += r.line + "\n";

  std::vector<std::string> args{"batch"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  ProcessRun run = RunZqt(args, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");

  std::vector<std::string> answers = Lines(run.out);
  // Answers are paired with requests by position alone. With one missing or extra, the loop would
  // judge answers by the wrong declaration or read past the end, so the test stops here.
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    // With exceptions off, a malformed line gives a discarded value, which ProblemWith reports
    // together with its request, and the sweep goes on.
    json answer = json::parse(answers[i], nullptr, /*allow_exceptions=*/false);
    std::string problem = ProblemWith(answer, requests[i].declaration.result);
    EXPECT_EQ(problem, "") << requests[i].line << "\n  answered " << answers[i];
  }
}

// The empty set is tested first because param[0] needs an element. GoogleTest requires distinct
// test names, so a further road needs a name of its own here.
std::string RoadName(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
  if (info.param.empty()) return "Newer";
  return info.param[0] == "--host-version" ? "Older" : "NewerWithoutStringData";
}

INSTANTIATE_TEST_SUITE_P(Roads, ZqtBatchSweep,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--host-version", "0"},
                                           std::vector<std::string>{"--without", "PluginGetStringData"}),
                         RoadName);

TEST(ZqtBatch, KeepsAnsweringAfterBadRequestsAndExitsZeroAtEndOfInput) {
  ProcessRun run =
      RunZqt({"batch", "--plugin", kPlugin},
             "not json\n"
             "{\"method\": \"NoSuchMethodZQT\", \"args\": []}\n"
             "{\"method\": \"NativeStringZQT\", \"args\": [{\"text\": \"caf\\u00e9\", \"enc\": \"UTF16\"}]}");
  // Two of the three requests are bad, yet the status is zero: errors are reported in the answers.
  // The last request has no newline, so the end of input must complete it too.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> answers = Lines(run.out);
  ASSERT_EQ(answers.size(), 3u) << run.out;
  // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
  // parser's message is left open.
  EXPECT_EQ(answers[0].rfind("{\"error\": \"not JSON", 0), 0u) << answers[0];
  EXPECT_EQ(answers[1], "{\"error\": \"unknown method NoSuchMethodZQT\"}");
  // The argument was tagged UTF16 but the result is UTF-8: 63 61 66 for "caf", then C3 A9 for the
  // accented letter.
  EXPECT_EQ(answers[2],
            "{\"result\": {\"hex\": \"636166C3A9\", \"enc\": \"UTF8\", \"text\": \"caf\u00e9\"}, "
            "\"exception\": null, \"leaked\": 0}");
}

// ZQT_ISA as the child process sees it; the test's own is put back after.
class ZqtIsaEnvironment {
 public:
  // The child inherits this process's environment, so the object must live until the run has
  // ended. The old value is copied because setenv may invalidate the pointer that getenv returned.
  explicit ZqtIsaEnvironment(const char* value) {
    if (const char* old = std::getenv("ZQT_ISA")) old_ = old;
    setenv("ZQT_ISA", value, 1);
  }
  ~ZqtIsaEnvironment() {
    if (old_) setenv("ZQT_ISA", old_->c_str(), 1);
    else unsetenv("ZQT_ISA");
  }

 private:
  // Empty means that the variable was not set at all, which the destructor restores with unsetenv;
  // a variable set to an empty string is put back as such.
  std::optional<std::string> old_;
};

TEST(ZqtVersion, SaysWhichInstructionSetIsInUseAndWhy) {
  // The line is looked for anywhere in the output. For ignored values only the reason in brackets
  // is given, so the test does not depend on which set this machine ends up using.
  struct Case {
    const char* asked;
    std::string line;
  } cases[] = {
    {"scalar", "instruction set: scalar (ZQT_ISA=scalar)\n"},
    {"Scalar", "instruction set: scalar (ZQT_ISA=Scalar)\n"},
    {"altivec", "(ZQT_ISA=altivec is no known set; ignored)\n"},
  // A set of another architecture is known, and refused here.
#if defined(ZQT_NEON)
    {"avx2", "(ZQT_ISA=avx2 is not supported here; ignored)\n"},
#else
    {"neon", "(ZQT_ISA=neon is not supported here; ignored)\n"},
#endif
  };
  for (const Case& c : cases) {
    ZqtIsaEnvironment asked(c.asked);
    ProcessRun run = RunZqt({"--version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("zqt ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
  }
}

TEST(ZqtCall, WritesAStringResultsBytesUnchangedToAPipeOrFile) {
  ProcessRun text = RunZqt({"call", "NativeStringZQT", "caf\u00e9"});
  EXPECT_EQ(text.status, 0) << text.err;
  // The bytes must match exactly, so no newline may be added when the output is not a terminal.
  EXPECT_EQ(text.out, "caf\u00e9");
  // A UTF-16 result goes out as its UTF-16 bytes.
  ProcessRun wide = RunZqt({"call", "UnicodeStringZQT", "caf\u00e9"});
  // Four characters of two bytes each, low byte first. The length 8 is needed because a string
  // built from the pointer alone would end at the first zero byte, after "c".
  EXPECT_EQ(wide.out, std::string("c\0a\0f\0\xE9\0", 8));
  ProcessRun hex = RunZqt({"call", "--hex", "UnicodeStringZQT", "caf\u00e9"});
  EXPECT_EQ(hex.status, 0) << hex.err;
  EXPECT_EQ(hex.out, "630061006600E900 UTF16\n");
  // Numbers and booleans are a line wherever they go.
  ProcessRun number = RunZqt({"call", "DetectUnicodeMarkersZQT",
                              "\xEF\xBB\xBF"
                              "abc"});
  // The argument's literal is split after BF because a hex escape takes in every hex digit that
  // follows, and "abc" are hex digits.
  EXPECT_EQ(number.out, "1\n");
}

TEST(ZqtCall, PrintsAStringResultAsALineOfTextOnATerminal) {
  ProcessRun run = RunZqtOnTerminal({"call", "NativeStringZQT", "caf\u00e9"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The same call into a pipe gives the text without the newline.
  EXPECT_EQ(run.out, "caf\u00e9\n");
}

// Each --without must take just one name; if it took more, the method name would be read as
// another entry point.
TEST(ZqtCall, TakesOneEntryPointNameForEachWithout) {
  ProcessRun run = RunZqt(
      {"call", "--without", "PluginGetStringData", "--without", "REALGetRBVersion", "NativeStringZQT", "caf\u00e9"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "caf\u00e9");
}

TEST(ZqtCall, ReadsStringArgumentsFromFilesAndStandardInput) {
  TempFile page;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before zqt opens it.
  std::ofstream(page.path, std::ios::binary) << "Fish & Chips <b>caf\xC3\xA9</b>";
  ProcessRun file = RunZqt({"call", "EncodingToHTMLZQT", "@" + page.path});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, "Fish &amp; Chips &lt;b&gt;caf&eacute;&lt;/b&gt;");

  // "-" reads the first argument from standard input, and "@@" stands for a single literal "@", so
  // the tag in "a<b>c" is replaced to give "a@c".
  ProcessRun input = RunZqt({"call", "RemoveHTMLTagsWithZQT", "-", "@@"}, "a<b>c");
  EXPECT_EQ(input.status, 0) << input.err;
  EXPECT_EQ(input.out, "a@c");

  // --enc tags the bytes of files and standard input.
  ProcessRun tagged = RunZqt({"call", "--enc", "UTF16", "NativeStringZQT", "-"}, std::string("c\0a\0f\0\xE9\0", 8));
  EXPECT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_EQ(tagged.out, "caf\u00e9");

  // --text takes every string argument as written.
  ProcessRun literal = RunZqt({"call", "--text", "RemoveHTMLTagsWithZQT", "@x<b>-", "-"});
  EXPECT_EQ(literal.status, 0) << literal.err;
  // Neither "@x<b>-" is opened as a file nor "-" read from standard input: the tag becomes "-",
  // and with the text's own final "-" that gives "@x--".
  EXPECT_EQ(literal.out, "@x--");
}

TEST(ZqtCall, NamesTheParameterAndTheDeclarationOfABadArgument) {
  ProcessRun unknown = RunZqt({"call", "NoSuchMethodZQT"});
  // A call that cannot be made exits with 1; a bad option value, at the end of this test, exits
  // with 2.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown method NoSuchMethodZQT"), std::string::npos) << unknown.err;
  ProcessRun wrong = RunZqt({"call", "GetUnicodeMarkersZQT", "one"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "zqt: argument 1 (kind as integer) of GetUnicodeMarkersZQT(kind as integer) as string: "
            "\"one\" is not an integer in the signed 32-bit range\n");
  ProcessRun missing = RunZqt({"call", "EncodingToHTMLZQT", "@/no/such/page.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "zqt: argument 1 (s as string) of EncodingToHTMLZQT(s as string) as string: cannot read "
            "/no/such/page.txt: No such file or directory\n");
  // The method needs two arguments and gets one, so the message must give both counts and list the
  // declaration.
  ProcessRun count = RunZqt({"call", "ScientificStrZQT", "1.5"});
  EXPECT_EQ(count.status, 1);
  EXPECT_EQ(count.err,
            "zqt: no overload of ScientificStrZQT takes 1 argument (it takes 2):\n"
            "  ScientificStrZQT(d as double, digits as integer) as string\n");
  ProcessRun encoding = RunZqt({"call", "--enc", "Latin9", "NativeStringZQT", "-"});
  EXPECT_EQ(encoding.status, 2) << "a bad option value is a usage error";
  EXPECT_NE(encoding.err.find("unknown encoding \"Latin9\""), std::string::npos) << encoding.err;
}

TEST(ZqtCall, HelpPrintsTheDeclarationsOfTheMethod) {
  ProcessRun help = RunZqt({"call", "--help", "ScientificStrZQT"});
  EXPECT_EQ(help.status, 0) << help.err;
  // Then the method's entry from methods.md, when there is one.
  EXPECT_EQ(help.out.rfind("ScientificStrZQT(d as double, digits as integer) as string\n", 0), 0u) << help.out;
  ProcessRun usage = RunZqt({"call", "--help"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_NE(usage.out.find("--enc"), std::string::npos) << usage.out;
}

TEST(ZqtLoading, FailsWithAMessageWhenThePluginCannotBeLoaded) {
  struct Case {
    std::string path;
    std::string messagePart;
  };
  const Case kCases[] = {
      {ZQT_BINARY_DIR "/no_such_plugin.so", "cannot load plug-in " ZQT_BINARY_DIR "/no_such_plugin.so"},
      // A loadable library that is not a plug-in.
      {ZQT_BINARY_DIR "/libzqtblocks.so", "has no REALPluginMain"},
  };
  for (const Case& c : kCases) {
    // Both commands get the same request on standard input. Were the plug-in loaded, each would
    // print something, so the empty output below shows that neither went on after the failed load.
    for (const char* command : {"list", "batch"}) {
      ProcessRun run = RunZqt({command, "--plugin", c.path}, "{\"method\": \"NativeStringZQT\", \"args\": [null]}\n");
      EXPECT_NE(run.status, 0) << command << " " << c.path;
      EXPECT_NE(run.err.find(c.messagePart), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST(PluginLoad, SetsUpTheRuntimeAsAskedBeforeStartingThePlugin) {
  std::string error;
  // Loaded in the test's own process, so the runtime's journal and entry points can be inspected.
  // This load gives no host version and withholds PluginGetStringData.
  auto older = zqt::Plugin::Load({kPlugin, std::nullopt, {"PluginGetStringData"}}, &error);
  ASSERT_TRUE(older) << error;
  const std::vector<std::string>& journal = runtime::testing::Journal();
  // With no host version given, the plug-in must start without having called REALGetRBVersion. The
  // journal is checked before the second load, which starts from a clean state.
  EXPECT_EQ(std::find(journal.begin(), journal.end(), "call REALGetRBVersion"), journal.end());
  EXPECT_EQ(runtime::Resolve("PluginGetStringData"), nullptr);
  EXPECT_EQ(older->Methods().size(), kGlobalMethodCount);

  // A second load starts from a clean registry and the default controls.
  auto newer = zqt::Plugin::Load({kPlugin, 2012.0, {}}, &error);
  ASSERT_TRUE(newer) << error;
  EXPECT_EQ(newer->Methods().size(), kGlobalMethodCount);
  // The name withheld from the first load resolves again, so that setting did not carry over into
  // this one.
  EXPECT_NE(runtime::Resolve("PluginGetStringData"), nullptr);
  const std::vector<std::string>& newerJournal = runtime::testing::Journal();
  EXPECT_NE(std::find(newerJournal.begin(), newerJournal.end(), "call REALGetRBVersion"), newerJournal.end());
  EXPECT_TRUE(newer->Warnings().empty());
}

}  // namespace
