// The command line read by hand, so that negative numbers are values, every
// mistake gets a message of zqt's own and exit status 2, and the help says
// exactly what the reader takes. ZQT_VERSION is the project's version, from
// CMake's project().
#include "tools/zqt/command_line.h"

#include <algorithm>

#include "host/entry_points.h"
#include "platform/instruction_sets.h"
#include "runtime/icu_version.h"
#include "tools/zqt/suggestions.h"
#include "tools/zqt/text_helpers.h"

namespace zqt {
namespace {

// Turns the words after the program name into a CommandLine to run or a UsageError to report, and
// builds the texts of the help and of the version. ParseCommandLine settles help and version from
// the first word and passes the words after any other command to ParseCommand, which looks options
// up in kOptions and hands those with a value to ApplyValue. The first mistake found ends the
// reading and comes back as a value; nothing is printed here. Texts kept from the words are copied
// into the result, so it does not depend on the words staying alive.
constexpr std::string_view kCommands[] = {"list", "call", "batch", "help"};
// The same words as kCommands, for messages. The two are written separately, so a new command goes
// into both, and into the choices in ParseCommand and HelpText.
constexpr std::string_view kCommandList = "list, call, batch and help";

enum class Option { kPlugin, kHostVersion, kWithout, kHelp, kHex, kText, kEnc, kJobs, kProgress };

// The commands that take an option.
enum class Scope { kEvery, kCall, kBatch };

struct OptionSpelling {
  std::string_view name;
  Option option;
  bool takesValue;
  Scope scope;
};

// Each row needs a case in the switch that its takesValue selects: the one in ParseCommand for
// false, ApplyValue for true. A flag without a case would be accepted and do nothing. --nil has no
// row because it is an argument with a place among the others; ParseCommand takes it before the
// lookup.
constexpr OptionSpelling kOptions[] = {
    {"--plugin", Option::kPlugin, true, Scope::kEvery},   {"--host-version", Option::kHostVersion, true, Scope::kEvery},
    {"--without", Option::kWithout, true, Scope::kEvery}, {"--help", Option::kHelp, false, Scope::kEvery},
    {"-h", Option::kHelp, false, Scope::kEvery},          {"--hex", Option::kHex, false, Scope::kCall},
    {"--text", Option::kText, false, Scope::kCall},       {"--enc", Option::kEnc, true, Scope::kCall},
    {"--jobs", Option::kJobs, true, Scope::kBatch},       {"--progress", Option::kProgress, false, Scope::kBatch},
};

// The most threads that --jobs asks for.
constexpr int kMaxJobs = 1024;

bool IsCommand(std::string_view word) {
  return std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands);
}

// The empty command in the result points to zqt's own help, since there is no valid command whose
// help could explain the mistake.
UsageError UnknownCommand(std::string_view word) {
  std::vector<std::string_view> commands(std::begin(kCommands), std::end(kCommands));
  return {"unknown command \"" + std::string(word) + "\"" + DidYouMean(NearestNames(word, commands)) +
              "; the commands are " + std::string(kCommandList),
          ""};
}

// Whether a `call` argument that starts with '-' is a value: "-" (standard
// input) or a negative number, "-inf" and numbers out of range included.
bool IsValueWithDash(std::string_view word) {
  if (word == "-" || word == "-inf") return true;
  double ignored = 0;
  // Rules out just kNotANumber, so that a negative number too large for a double still counts as a
  // value and is not reported as an unknown option. "-5" is a value, "-x" is not.
  return word.size() > 1 && word[0] == '-' && ReadDecimal(word, &ignored) != DecimalReading::kNotANumber;
}

// Checks the value before storing it, so a refused one leaves `line` as it was; nullopt means
// success. When an option is repeated, the last value wins, except for --without, which collects
// them.
std::optional<UsageError> ApplyValue(Option option, std::string_view name, std::string_view value, CommandLine& line,
                                     const std::string& command) {
  auto error = [&](const std::string& message) { return UsageError{std::string(name) + ": " + message, command}; };
  switch (option) {
    case Option::kPlugin:
      // An empty path stands for the default plug-in in CommonOptions, so "--plugin=" would
      // quietly load the default if it were let through.
      if (value.empty()) return error("the path is empty");
      line.common.plugin = std::string(value);
      return std::nullopt;
    case Option::kHostVersion: {
      double version = 0;
      // Anything but kNumber is refused, so a number out of the double range gets this message
      // too.
      if (ReadDecimal(value, &version) != DecimalReading::kNumber) {
        return error("\"" + std::string(value) + "\" is not a number (0: the host reports no version)");
      }
      // Three states result: without the option the field keeps 2012.0, a value of 0 empties it,
      // and any other number replaces it.
      line.common.hostVersion = version == 0 ? std::nullopt : std::optional(version);
      return std::nullopt;
    }
    case Option::kWithout: {
      std::vector<std::string_view> names(std::begin(host_abi::kEntryPointNames), std::end(host_abi::kEntryPointNames));
      // The name must match an entry point exactly, case included.
      if (std::find(names.begin(), names.end(), value) == names.end()) {
        std::string hint = DidYouMean(NearestNames(value, names));
        // With no near name to suggest, the message lists all the entry points instead, as "; they
        // are A, B, C".
        if (hint.empty()) {
          hint = "; they are";
          for (size_t i = 0; i < names.size(); ++i) hint += (i == 0 ? " " : ", ") + std::string(names[i]);
        }
        return error("\"" + std::string(value) + "\" is no host entry point" + hint);
      }
      line.common.without.emplace_back(value);
      return std::nullopt;
    }
    case Option::kJobs: {
      std::optional<int32_t> jobs = ParseInt32(value);
      // The test for an empty result comes first because the other two read *jobs. 1 and 1024
      // pass; 0 and 1025 do not.
      if (!jobs || *jobs < 1 || *jobs > kMaxJobs) {
        return error("\"" + std::string(value) + "\" is not a number of threads from 1 to " + std::to_string(kMaxJobs));
      }
      line.jobs = *jobs;
      return std::nullopt;
    }
    case Option::kEnc: {
      std::optional<uint32_t> code = ParseEncodingTag(value);
      // Tests whether a code was read, not its value, so a code of 0 would not be taken for a
      // failure.
      if (!code) {
        return error("unknown encoding \"" + std::string(value) + "\" (a name: " + EncodingNames() +
                     ", in any case; a decimal code; or 0x and up to eight hex digits)");
      }
      line.encoding = *code;
      return std::nullopt;
    }
    // The options with a value in kOptions all have a case above, so this answers for flags, which
    // ParseCommand does not send here.
    default: return error("takes no value");
  }
}

// Reads the words in one pass, sorting each into "--", a plain word, --nil or an option. `command`
// must be "list", "call" or "batch": any word other than the first two is treated as batch. Help
// is answered after the loop, so a mistake anywhere on the line is reported first: "list --help
// --bad" complains about --bad.
std::variant<CommandLine, UsageError> ParseCommand(const std::string& command,
                                                   const std::vector<std::string_view>& args) {
  CommandLine line;
  const bool call = command == "call";
  line.command = call                ? CommandLine::Command::kCall
                 : command == "list" ? CommandLine::Command::kList
                                     : CommandLine::Command::kBatch;
  bool help = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    // Just the first "--" is dropped. A later one is a plain word, so "call StrZQT -- --" passes
    // the argument "--".
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is too short to be an option. Negative numbers are values in `call` alone: "batch
    // -5" is reported as the unknown option -5.
    const bool option = !optionsEnded && word.size() > 1 && word[0] == '-' && !(call && IsValueWithDash(word));
    if (!option) {
      if (!call) {
        return UsageError{"unexpected argument \"" + std::string(word) + "\": zqt " + command + " takes options only",
                          command};
      }
      // The first plain word is the method and later ones are its arguments, wherever options
      // stand between them.
      if (line.method.empty()) {
        line.method = std::string(word);
      } else {
        // The conversion is spelled out because CallArgument takes a std::string, and a
        // string_view does not become one implicitly.
        line.arguments.emplace_back(std::string(word));
      }
      continue;
    }
    // Pushed in its turn, so "call M a --nil b" gives a, nil, b. After "--" the word is a plain
    // word and arrives as the text "--nil".
    if (call && word == "--nil") {
      if (line.method.empty()) {
        return UsageError{"--nil stands for an argument and goes after METHOD", command};
      }
      line.arguments.push_back(CallArgument::Nil());
      continue;
    }
    // Splits at the first '=', so "--plugin=a=b" has the value "a=b". Without one, `equals` is
    // npos and substr takes the whole word.
    const size_t equals = word.find('=');
    const std::string_view name = word.substr(0, equals);
    const OptionSpelling* spelling = nullptr;
    std::vector<std::string_view> known;
    for (const OptionSpelling& o : kOptions) {
      // Options of another command are passed over as if they did not exist: "list --jobs 4" is an
      // unknown option, and --jobs is not among the names suggested for it.
      if ((o.scope == Scope::kCall && !call) ||
          (o.scope == Scope::kBatch && line.command != CommandLine::Command::kBatch)) {
        continue;
      }
      known.push_back(o.name);
      if (o.name == name) spelling = &o;
    }
    if (!spelling) {
      std::string hint = DidYouMean(NearestNames(name, known));
      // Added for `call` alone, since the other commands take no plain words and "--" would not
      // help there.
      if (call) hint += "; a text that starts with '-' goes after --";
      return UsageError{"unknown option " + std::string(name) + hint, command};
    }
    if (!spelling->takesValue) {
      // Tests for the '=' itself, so "--hex=" is refused as well as "--hex=1".
      if (equals != std::string_view::npos) {
        return UsageError{std::string(name) + " takes no value", command};
      }
      switch (spelling->option) {
        case Option::kHelp: help = true; break;
        case Option::kHex: line.hex = true; break;
        case Option::kText: line.literalText = true; break;
        case Option::kProgress: line.progress = true; break;
        default: break;
      }
      // Set whether or not the method has been seen yet, since --help may stand before or after
      // it. The check after the loop decides which help is meant.
      if (call && help) line.methodHelp = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      // May be empty, as in "--enc="; whether that is acceptable is for ApplyValue to say.
      value = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next word whatever it looks like, so that "--host-version -5" works; it also
      // means that "--plugin --hex" reads "--hex" as the path. Advancing `i` keeps the loop from
      // reading the word again.
      value = args[++i];
    } else {
      return UsageError{std::string(name) + " needs a value", command};
    }
    if (auto error = ApplyValue(spelling->option, name, value, line, command)) return *error;
  }
  // A fresh CommandLine drops the other options read so far. "call --help StrZQT" does not come in
  // here: it stays a call, with methodHelp set.
  if (help && (!call || line.method.empty())) {
    CommandLine helpLine;
    helpLine.command = CommandLine::Command::kHelp;
    helpLine.helpTopic = command;
    return helpLine;
  }
  // Has to follow the help check, because "call --help" has no method either and is no mistake.
  if (call && line.method.empty()) {
    return UsageError{"the method is missing: zqt call [OPTIONS] METHOD [ARG...]", command};
  }
  return line;
}

// The default version repeats the initial value of CommonOptions::hostVersion, so the two change
// together.
constexpr std::string_view kCommonOptions =
    "Options of every command:\n"
    "  --plugin PATH       the plug-in to load (default: zqt_string_plugin.so beside\n"
    "                      zqt, or in the installed lib/zqt/)\n"
    "  --host-version V    the version that REALGetRBVersion reports (default 2012.0;\n"
    "                      0: the host offers no REALGetRBVersion)\n"
    "  --without NAME      the runtime answers nil for the host entry point NAME, such\n"
    "                      as PluginGetStringData (repeatable)\n"
    "  -h, --help          the command's help\n";

// Describes the kExit constants of the header in prose; a change of their meaning has to be made
// here too.
constexpr std::string_view kExitStatuses =
    "Exit status:\n"
    "  0  done (a call whose method raised an exception is done too)\n"
    "  1  the request failed: an unknown method, a wrong number of arguments, a value\n"
    "     that does not fit its parameter, a file that cannot be read, a plug-in that\n"
    "     cannot be loaded, output that cannot be written\n"
    "  2  the command line is wrong: an unknown command or option, no method name, an\n"
    "     option without its value or with a bad one\n"
    "  3  a fault of the plug-in: the call left something alive or changed an argument\n";

// Joined by the compiler as adjacent literals, so ZQT_VERSION must be defined as a quoted string.
std::string Version() { return "zqt " ZQT_VERSION; }

}  // namespace

// The command has to be the first word; options before it are refused. The checks run from special
// words to ordinary commands, so ParseCommand never sees "help".
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string_view>& args) {
  if (args.empty()) {
    return UsageError{"no command given; the commands are " + std::string(kCommandList), ""};
  }
  const std::string_view first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    CommandLine line;
    line.command = CommandLine::Command::kHelp;
    if (first == "help" && args.size() > 1) {
      if (!IsCommand(args[1])) return UnknownCommand(args[1]);
      // "help help" leaves the topic empty and so shows zqt's own help.
      if (args[1] != "help") line.helpTopic = std::string(args[1]);
    }
    // "help" may be followed by one topic, --help and -h by nothing: "help list" passes, "--help
    // list" does not. The topic is checked before this, so "help foo bar" complains about foo.
    if (args.size() > (first == "help" ? 2u : 1u)) {
      return UsageError{"unexpected argument \"" + std::string(args.back()) + "\" after " + std::string(first), ""};
    }
    return line;
  }
  if (first == "--version") {
    if (args.size() > 1) {
      return UsageError{"unexpected argument \"" + std::string(args[1]) + "\" after --version", ""};
    }
    CommandLine line;
    line.command = CommandLine::Command::kVersion;
    return line;
  }
  // The test for an empty word protects first[0]. An empty first word goes on to be reported as an
  // unknown command.
  if (!first.empty() && first[0] == '-') {
    return UsageError{"unknown option " + std::string(first) + " (a command comes first: " + std::string(kCommandList) +
                          "; or --help, --version)",
                      ""};
  }
  if (!IsCommand(first)) return UnknownCommand(first);
  return ParseCommand(std::string(first), std::vector<std::string_view>(args.begin() + 1, args.end()));
}

// Each branch sets the part of its own command and ends it with a blank line; the common options
// and exit statuses are then appended for all. Any word without a branch, the empty one included,
// gets zqt's own help.
std::string HelpText(std::string_view command) {
  std::string text;
  if (command == "list") {
    text =
        "Usage: zqt list [OPTIONS]\n\n"
        "Loads the plug-in and prints the declarations it registered, one a line, in\n"
        "registration order, exactly as registered.\n\n";
  } else if (command == "call") {
    // The encoding names come from EncodingNames(), as in the error for a bad --enc, so help and
    // error list the same ones.
    text =
        "Usage: zqt call [OPTIONS] METHOD [ARG...]\n"
        "       zqt call --help METHOD\n\n"
        "Calls one method, choosing the overload by the number of ARGs (left-out\n"
        "parameters with defaults take them). Each ARG is read for its parameter:\n"
        "  string   a text (UTF-8, converted to --enc when that is given); @PATH: the\n"
        "           bytes of the file PATH; -: the bytes of standard input (read once,\n"
        "           for every -); @@TEXT: the text @TEXT; --nil: the nil string\n"
        "  integer  a decimal in the signed 32-bit range\n"
        "  boolean  true or false, in any case\n"
        "  double   a decimal number (beyond the double range is an error, below it\n"
        "           reads as 0), or inf, -inf, nan\n"
        "Negative numbers need no --; a text that starts with '-' goes after --.\n\n"
        "A string result goes to a pipe or a file as its bytes, unchanged, with nothing\n"
        "added. On a terminal it is printed as a line of text, with control characters\n"
        "shown as escapes (\\x1b, \\0) and the nil string as the line \"nil\"; bytes that\n"
        "cannot be read in the result's encoding are printed as with --hex. Numbers and\n"
        "booleans are printed as a line. An exception that the method raised, and\n"
        "anything it left alive, is reported on standard error.\n\n"
        "Options:\n"
        "  --hex         print a string result as its bytes in hex and its tag (\"nil\"\n"
        "                for the nil string)\n"
        "  --text        take every string argument as written, @ and - included\n"
        "  --enc ENC     the encoding of the string arguments: the bytes of @PATH and -\n"
        "                are tagged ENC, texts are converted to it. A name (" +
        EncodingNames() +
        ",\n"
        "                in any case), a decimal code or 0x and hex digits (0x00000500);\n"
        "                default UTF8\n"
        "  --nil         (among the ARGs) the nil string\n"
        "  --help        this help; with METHOD, its declarations and its entry in the\n"
        "                method reference\n\n";
  } else if (command == "batch") {
    // The limit of 1024 threads is written out here and has to follow kMaxJobs.
    text =
        "Usage: zqt batch [OPTIONS] [--jobs N] [--progress]\n\n"
        "Reads one JSON request a line from standard input, such as\n"
        "  {\"method\": \"EncodingToURLZQT\", \"args\": [{\"text\": \"a b+c\"}, 1]}\n"
        "and answers each with one line on standard output, in order:\n"
        "  {\"result\": ..., \"exception\": null, \"leaked\": 0}, or {\"error\": \"...\"}.\n"
        "The protocol is docs/batch-protocol.md (installed in share/doc/zqt/). Exit\n"
        "status 0 at the end of the input; a request that cannot be carried out gets\n"
        "an error line and the run goes on.\n\n"
        "  --jobs N      answer on N threads (1 to 1024; default: the processors zqt\n"
        "                may use); the answers are the same, byte for byte, and in\n"
        "                the same order, whatever N\n"
        "  --progress    a progress line on standard error, when it is a terminal and\n"
        "                the requests come from a file\n\n";
  } else {
    text = Version() +
           ": loads the string plug-in into the host runtime and calls its methods.\n\n"
           "Usage:\n"
           "  zqt list [OPTIONS]                   the registered declarations, in order\n"
           "  zqt call [OPTIONS] METHOD [ARG...]   call one method\n"
           "  zqt call --help METHOD               a method's declarations and reference\n"
           "  zqt batch [OPTIONS]                  JSON Lines requests on standard input\n"
           "  zqt help [COMMAND]                   this help, or a command's\n"
           "  zqt --version                        the version, instruction set and ICU\n\n";
  }
  return text + std::string(kCommonOptions) + "\n" + std::string(kExitStatuses);
}

std::string VersionText() {
  char choice[160];
  // The buffer is read below as a C string, so the text must end with a null within the size
  // passed.
  instruction_sets::DescribeChoice(choice, sizeof choice);
  return Version() + "\ninstruction set: " + choice + "\nICU " + runtime::IcuVersion() + "\n";
}

}  // namespace zqt
