// zqt, the host runner: loads the plug-in into the project's host runtime and
// calls its methods the way a host program would, with the commands `list`
// (the registered declarations, in order), `call [--hex] [--text] [--enc NAME]
// METHOD ARG...` (one call; a string argument may be @PATH or -, and a string
// result goes to a pipe as its bytes), `call --help METHOD` (its declarations
// and reference) and `batch` (JSON Lines requests on standard input, answers
// on standard output); each takes --plugin PATH, --host-version V (0: no
// "REALGetRBVersion") and --without ENTRYPOINT. `zqt --version` prints the
// version and the instruction set that the kernels run, and why.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/instruction_sets.h"
#include "tools/zqt/batch.h"
#include "tools/zqt/call_command.h"
#include "tools/zqt/install_layout.h"
#include "tools/zqt/method_reference.h"
#include "tools/zqt/plugin_loader.h"
#include "tools/zqt/text_helpers.h"

namespace {

struct CommonOptions {
  std::string plugin;
  double hostVersion = 2012.0;
  std::vector<std::string> without;
};

void AddCommonOptions(CLI::App* command, CommonOptions& options) {
  command->add_option("--plugin", options.plugin,
                      "the plug-in library to load (default: zqt_string_plugin.so beside zqt, "
                      "or in the installed lib/zqt)");
  command->add_option("--host-version", options.hostVersion,
                      "the version that REALGetRBVersion returns; 0: offer no REALGetRBVersion")
      ->capture_default_str();
  // One name per --without, so that `call --without NAME METHOD ARG` keeps
  // METHOD for itself.
  command->add_option("--without", options.without,
                      "an entry point that the runtime answers null for (repeatable)")
      ->allow_extra_args(false);
}

std::unique_ptr<zqt::Plugin> LoadOrExplain(const CommonOptions& options) {
  zqt::LoadOptions load;
  load.path = options.plugin;
  load.hostVersion = options.hostVersion == 0 ? std::nullopt : std::optional(options.hostVersion);
  load.withoutEntryPoints = options.without;
  std::string error;
  std::unique_ptr<zqt::Plugin> plugin = zqt::Plugin::Load(load, &error);
  if (!plugin) {
    std::cerr << "zqt: " << error << "\n";
    return nullptr;
  }
  for (const std::string& warning : plugin->Warnings()) std::cerr << "zqt: " << warning << "\n";
  return plugin;
}

// "zqt 0.1.0" and the instruction set, as the plug-in chooses it by the same
// rule from the same environment: "instruction set: avx2 (the widest this
// processor supports)".
std::string VersionText() {
  char choice[160];
  instruction_sets::DescribeChoice(choice, sizeof choice);
  return std::string("zqt ") + ZQT_VERSION + "\ninstruction set: " + choice;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zqt: loads the string plug-in into the host runtime and calls its methods"};
  app.require_subcommand(1);
  app.set_version_flag("--version", VersionText(), "print the version and the instruction set in use");

  CommonOptions listOptions, callOptions, batchOptions;
  CLI::App* list = app.add_subcommand("list", "print the registered declarations, in order");
  AddCommonOptions(list, listOptions);

  CLI::App* call = app.add_subcommand(
      "call",
      "call one method. A string argument is a text (UTF-8), @PATH (the file's bytes) or - "
      "(standard input); @@TEXT is the text @TEXT. On a terminal a string result is printed as "
      "text; to a pipe or a file its bytes are written unchanged.");
  AddCommonOptions(call, callOptions);
  zqt::CallOptions options;
  bool help = false;
  std::string encoding = "UTF8";
  std::string method;
  std::vector<std::string> callArgs;
  call->set_help_flag();
  call->add_flag("-h,--help", help,
                 "print this help; with METHOD, its declarations and its entry in methods.md");
  call->add_flag("--hex", options.hex, "print a string result as its bytes in hex and its tag");
  call->add_flag("--text", options.literalText,
                 "take every string argument as literal text, @ and - included");
  call->add_option("--enc", encoding,
                   "the tag of the bytes of @PATH and - arguments: MacRoman, UTF16, WindowsLatin1, "
                   "ASCII, UTF8, UTF32, None or a code")
      ->capture_default_str();
  call->add_option("method", method, "the method name, e.g. EncodingToHTMLZQT");
  // Numbers such as -5 are taken as values; a text that starts with '-' goes
  // after "--".
  call->add_option("args", callArgs, "one value per parameter");

  CLI::App* batch = app.add_subcommand("batch", "answer JSON Lines requests from standard input");
  AddCommonOptions(batch, batchOptions);

  CLI11_PARSE(app, argc, argv);

  if (list->parsed()) {
    auto plugin = LoadOrExplain(listOptions);
    if (!plugin) return 1;
    for (const zqt::Method& m : plugin->Methods()) std::cout << m.declarationText << "\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (call->parsed()) {
    if (help && method.empty()) {
      std::cout << call->help();
      return 0;
    }
    if (method.empty()) return app.exit(CLI::RequiredError("method"));
    std::optional<uint32_t> tag = zqt::ParseEncodingTag(encoding);
    if (!tag) {
      std::cerr << "zqt: --enc: unknown encoding \"" << encoding
                << "\" (MacRoman, UTF16, WindowsLatin1, ASCII, UTF8, UTF32, None or a code from 0 "
                   "to 4294967295)\n";
      return 1;
    }
    options.encoding = *tag;
    options.resultBytes = !isatty(STDOUT_FILENO);
    auto plugin = LoadOrExplain(callOptions);
    if (!plugin) return 1;
    int status = help ? zqt::RunCallHelp(*plugin, method,
                                         zqt::ReadMethodReference(zqt::MethodReferenceCandidates()),
                                         std::cout, std::cerr)
                      : zqt::RunCall(*plugin, method, callArgs, options, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : 1;
  }
  auto plugin = LoadOrExplain(batchOptions);
  if (!plugin) return 1;
  zqt::BatchSession session(*plugin, &std::cerr);
  return zqt::RunBatch(session, STDIN_FILENO, STDOUT_FILENO);
}
