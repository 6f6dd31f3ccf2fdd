// zqt, the host runner: loads the plug-in into the project's host runtime and
// calls its methods the way a host program would, with the commands `list`
// (the registered declarations, in order), `call [--hex] METHOD ARG...` (one
// call, the result printed as text) and `batch` (JSON Lines requests on
// standard input, answers on standard output); each takes --plugin PATH,
// --host-version V (0: no "REALGetRBVersion") and --without ENTRYPOINT.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/zqt/batch.h"
#include "tools/zqt/call_command.h"
#include "tools/zqt/plugin_loader.h"

namespace {

struct CommonOptions {
  std::string plugin;
  double hostVersion = 2012.0;
  std::vector<std::string> without;
};

void AddCommonOptions(CLI::App* command, CommonOptions& options) {
  command->add_option("--plugin", options.plugin,
                      "the plug-in library to load (default: zqt_string_plugin.so beside zqt)");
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zqt: loads the string plug-in into the host runtime and calls its methods"};
  app.require_subcommand(1);

  CommonOptions listOptions, callOptions, batchOptions;
  CLI::App* list = app.add_subcommand("list", "print the registered declarations, in order");
  AddCommonOptions(list, listOptions);

  CLI::App* call = app.add_subcommand("call", "call one method; strings are taken as UTF-8 text");
  AddCommonOptions(call, callOptions);
  bool hex = false;
  std::string method;
  std::vector<std::string> callArgs;
  call->add_flag("--hex", hex, "print a string result as its bytes in hex and its tag");
  call->add_option("method", method, "the method name, e.g. EncodingToHTMLZQT")->required();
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
    auto plugin = LoadOrExplain(callOptions);
    if (!plugin) return 1;
    return zqt::RunCall(*plugin, method, callArgs, hex, std::cout, std::cerr);
  }
  auto plugin = LoadOrExplain(batchOptions);
  if (!plugin) return 1;
  zqt::BatchSession session(*plugin, &std::cerr);
  return zqt::RunBatch(session, STDIN_FILENO, STDOUT_FILENO);
}
