// zqt's command-line reader in-process: what each command line asks for,
// where options may stand, which arguments starting with '-' are values, and
// the usage error of each way of getting it wrong.
#include "tools/zqt/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zqt {
namespace {

using Command = CommandLine::Command;

// Feeds argument lists, without a program name, to ParseCommandLine and checks which of its two
// outcomes comes back: a filled CommandLine or a UsageError with a message and a command. Accepted
// lines go through Parsed, which turns a usage error into a test failure; lines that must be
// refused go to Parse so that the error itself can be compared. The last test checks that the help
// pages mention the listed options and the exit status.
std::variant<CommandLine, UsageError> Parse(const std::vector<std::string_view>& args) {
  return ParseCommandLine(args);
}

CommandLine Parsed(const std::vector<std::string_view>& args) {
  auto result = Parse(args);
  if (const auto* e = std::get_if<UsageError>(&result)) {
    // ADD_FAILURE does not stop the test. The default CommandLine returned next lets the remaining
    // checks run, so their failures may just follow from this one.
    ADD_FAILURE() << "usage error: " << e->message;
    return {};
  }
  return std::get<CommandLine>(result);
}

std::vector<std::string> Texts(const CommandLine& line) {
  std::vector<std::string> texts;
  // The marker keeps the nil argument apart from a text "--nil", which appears as itself.
  for (const CallArgument& a : line.arguments) texts.push_back(a.nil ? "<nil>" : a.text);
  return texts;
}

TEST(CommandLine, ReadsEachCommandAndItsOptions) {
  // Options take their value as the next argument or after "=", and both spellings are mixed here.
  CommandLine list = Parsed({"list", "--plugin", "/p.so", "--host-version=0", "--without", "PluginGetStringData",
                             "--without", "REALGetRBVersion"});
  EXPECT_EQ(list.command, Command::kList);
  EXPECT_EQ(list.common.plugin, "/p.so");
  // Version 0 is stored as no version at all, which differs from leaving the option out: the
  // default is 2012.0, as checked below.
  EXPECT_EQ(list.common.hostVersion, std::nullopt);
  // --without may be repeated, and its names are kept in the order given.
  EXPECT_EQ(list.common.without, (std::vector<std::string>{"PluginGetStringData", "REALGetRBVersion"}));
  EXPECT_EQ(Parsed({"batch", "--host-version", "2011.5"}).common.hostVersion, 2011.5);
  EXPECT_EQ(Parsed({"batch"}).common.hostVersion, 2012.0);
  // Without --jobs the count stays unset instead of taking a number, so the caller can tell that
  // none was asked for.
  EXPECT_EQ(Parsed({"batch"}).jobs, std::nullopt);
  EXPECT_FALSE(Parsed({"batch"}).progress);
  CommandLine batch = Parsed({"batch", "--jobs", "8", "--progress"});
  EXPECT_EQ(batch.jobs, 8);
  EXPECT_TRUE(batch.progress);
  EXPECT_EQ(Parsed({"batch", "--jobs=1"}).jobs, 1);

  // Options may stand before the method, between its arguments or after them. The first argument
  // that is neither an option nor an option's value is the method, the rest are its arguments.
  CommandLine call = Parsed({"call", "--hex", "M", "a", "--text", "b", "--enc=utf16"});
  EXPECT_EQ(call.command, Command::kCall);
  EXPECT_TRUE(call.hex);
  EXPECT_TRUE(call.literalText);
  EXPECT_EQ(call.encoding, EncodingUTF16);
  EXPECT_EQ(call.method, "M");
  EXPECT_EQ(Texts(call), (std::vector<std::string>{"a", "b"}));
  // An encoding can also be given as a hexadecimal number, which must yield the same constant as
  // its name.
  EXPECT_EQ(Parsed({"call", "--enc", "0x00000500", "M"}).encoding, EncodingWindowsLatin1);
}

TEST(CommandLine, TakesNegativeNumbersAndDashAsValuesAndTextsAfterDoubleDash) {
  // An argument that starts with '-' but reads as a number is a value. That includes -1e400, which
  // no double can hold: the range is not judged here but when the argument is converted. The first
  // --nil is the option, the one after -- is a text.
  CommandLine call =
      Parsed({"call", "M", "-5", "-1.5e3", "-inf", "-1e400", "-", "--nil", "--", "-x", "--nil", "--hex"});
  EXPECT_EQ(Texts(call),
            (std::vector<std::string>{"-5", "-1.5e3", "-inf", "-1e400", "-", "<nil>", "-x", "--nil", "--hex"}));
  EXPECT_FALSE(call.hex);
  // The method itself may follow --.
  EXPECT_EQ(Parsed({"call", "--", "-M", "x"}).method, "-M");
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_EQ(Parsed({"--help"}).command, Command::kHelp);
  EXPECT_EQ(Parsed({"-h"}).helpTopic, "");
  EXPECT_EQ(Parsed({"help"}).helpTopic, "");
  EXPECT_EQ(Parsed({"help", "call"}).helpTopic, "call");
  // help about help is the general page, the same as help alone.
  EXPECT_EQ(Parsed({"help", "help"}).helpTopic, "");
  EXPECT_EQ(Parsed({"list", "--help"}).helpTopic, "list");
  // Without a method this is the help page on call; with one, below, the command stays kCall and
  // methodHelp is set, wherever the option stands.
  EXPECT_EQ(Parsed({"call", "--help"}).helpTopic, "call");
  EXPECT_EQ(Parsed({"--version"}).command, Command::kVersion);
  // call --help METHOD is the method's help.
  CommandLine method = Parsed({"call", "--help", "StrZQT"});
  EXPECT_EQ(method.command, Command::kCall);
  EXPECT_TRUE(method.methodHelp);
  EXPECT_EQ(method.method, "StrZQT");
  EXPECT_EQ(Parsed({"call", "StrZQT", "-h"}).methodHelp, true);
}

TEST(CommandLine, NamesEachMistakeAndTheCommandWhoseHelpExplainsIt) {
  struct Case {
    std::vector<std::string_view> args;
    std::string message;
    std::string command;
  };
  // The command is empty where the mistake is not tied to list, call or batch, and the general
  // help applies. In "help x y" the unknown topic is reported before the surplus argument. The
  // --jobs cases sit just outside both ends of 1 to 1024.
  const Case kCases[] = {
      {{}, "no command given; the commands are list, call, batch and help", ""},
      {{"cal"}, "unknown command \"cal\" (did you mean call?); the commands are list, call, batch and help", ""},
      {{"help", "x", "y"}, "unknown command \"x\"; the commands are list, call, batch and help", ""},
      {{"help", "call", "y"}, "unexpected argument \"y\" after help", ""},
      {{"--version", "x"}, "unexpected argument \"x\" after --version", ""},
      {{"list", "--hex"}, "unknown option --hex", "list"},
      {{"batch", "--plugin"}, "--plugin needs a value", "batch"},
      {{"batch", "--plugin="}, "--plugin: the path is empty", "batch"},
      {{"call", "--text=1", "M"}, "--text takes no value", "call"},
      {{"call", "M", "-abc"}, "unknown option -abc; a text that starts with '-' goes after --", "call"},
      {{"call", "M", "--without", "Nothing"},
       "--without: \"Nothing\" is no host entry point; they are REALBuildString,",
       "call"},
      {{"call", "--enc", "0x"}, "--enc: unknown encoding \"0x\"", "call"},
      {{"call", "--hex"}, "the method is missing: zqt call [OPTIONS] METHOD [ARG...]", "call"},
      {{"batch", "--jobs", "0"}, "--jobs: \"0\" is not a number of threads from 1 to 1024", "batch"},
      {{"batch", "--jobs=1025"}, "--jobs: \"1025\" is not a number of threads from 1 to 1024", "batch"},
      {{"batch", "--jobs", "two"}, "--jobs: \"two\" is not a number of threads", "batch"},
      {{"batch", "--jobs"}, "--jobs needs a value", "batch"},
      {{"batch", "--progress=1"}, "--progress takes no value", "batch"},
      {{"call", "--jobs", "2", "M"}, "unknown option --jobs", "call"},
      {{"list", "--progress"}, "unknown option --progress", "list"},
  };
  for (const Case& c : kCases) {
    auto result = Parse(c.args);
    const auto* error = std::get_if<UsageError>(&result);
    // The pointer is dereferenced below, so a line that was wrongly accepted has to end the test
    // here.
    ASSERT_NE(error, nullptr) << c.message;
    // Compares just the start of the message, so a case can leave out a long tail such as the list
    // of entry points.
    EXPECT_EQ(error->message.substr(0, c.message.size()), c.message);
    EXPECT_EQ(error->command, c.command) << c.message;
  }
}

TEST(HelpText, DescribesEveryOptionTheReaderTakes) {
  // The pages are searched as one text, so an option passes when at least one page names it.
  const std::string all = HelpText("") + HelpText("call") + HelpText("list") + HelpText("batch");
  for (const char* option :
       {"--plugin", "--host-version", "--without", "--help", "--hex", "--text", "--enc", "--nil", "--version"}) {
    EXPECT_NE(all.find(option), std::string::npos) << option;
  }
  for (const char* command : {"", "call", "list", "batch"}) {
    // Unlike the options, this heading has to be on each of the four pages.
    EXPECT_NE(HelpText(command).find("Exit status:"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace zqt
