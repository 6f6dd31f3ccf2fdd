// zqt, the host runner: loads the plug-in into the project's host runtime and
// calls its methods the way a host program would, with the commands `list`
// (the registered declarations, in order), `call [--hex] [--text] [--enc ENC]
// METHOD ARG...` (one call; a string argument may be @PATH, - or --nil, and a
// string result goes to a pipe as its bytes), `call --help METHOD` (its
// declarations and reference), `batch` (JSON Lines requests on standard
// input, answers on standard output) and `help`; each takes --plugin PATH,
// --host-version V (0: no "REALGetRBVersion") and --without ENTRYPOINT.
// Exit status: 0 done, 1 failed, 2 a wrong command line, 3 a fault of the
// plug-in (command_line.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zqt/batch.h"
#include "tools/zqt/batch_jobs.h"
#include "tools/zqt/call_command.h"
#include "tools/zqt/command_line.h"
#include "tools/zqt/file_bytes.h"
#include "tools/zqt/install_layout.h"
#include "tools/zqt/method_reference.h"
#include "tools/zqt/plugin_loader.h"
#include "tools/zqt/text_helpers.h"

namespace {

// Messages for people go to standard error with control characters shown as
// escapes: they quote names, paths and values as given.
void Complain(std::string_view message) { zqt::WriteAll(STDERR_FILENO, zqt::EscapeForTerminal(message)); }

// Writes `text` to standard output; false, with the system's reason on
// standard error, when that fails.
bool WriteOut(std::string_view text) {
  int error = 0;
  if (zqt::WriteAll(STDOUT_FILENO, text, &error)) return true;
  Complain("zqt: cannot write to standard output: " + std::string(std::strerror(error)) + "\n");
  return false;
}

// Opens /dev/null on each of the standard descriptors that is closed, so
// that no file that zqt opens later takes its number; standard output is
// opened for reading only, so that writing it still fails. Returns whether
// standard input was open.
bool ReserveStandardDescriptors() {
  bool inputOpen = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 0) inputOpen = false;
    // The lowest free descriptor is `fd`, the ones below it being open.
    open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
  }
  return inputOpen;
}

// A file that `call` mapped was cut short while it was read (the system
// signals a read past its new end).
void OnBusError(int) {
  constexpr char kMessage[] = "zqt: a file given as an argument was cut short while it was read\n";
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(zqt::kExitFailure);
}

std::unique_ptr<zqt::Plugin> LoadOrExplain(const zqt::CommonOptions& options) {
  zqt::LoadOptions load;
  load.path = options.plugin;
  load.hostVersion = options.hostVersion;
  load.withoutEntryPoints = options.without;
  std::string error;
  std::unique_ptr<zqt::Plugin> plugin = zqt::Plugin::Load(load, &error);
  if (!plugin) {
    Complain("zqt: " + error + "\n");
    return nullptr;
  }
  for (const std::string& warning : plugin->Warnings()) Complain("zqt: " + warning + "\n");
  return plugin;
}

int RunList(const zqt::CommandLine& line) {
  auto plugin = LoadOrExplain(line.common);
  if (!plugin) return zqt::kExitFailure;
  std::string out;
  for (const zqt::Method& m : plugin->Methods()) out += m.declarationText + "\n";
  return WriteOut(out) ? zqt::kExitSuccess : zqt::kExitFailure;
}

int RunCall(const zqt::CommandLine& line, bool inputOpen) {
  auto plugin = LoadOrExplain(line.common);
  if (!plugin) return zqt::kExitFailure;
  std::ostringstream err;
  int status;
  if (line.methodHelp) {
    zqt::MethodReferenceSource reference;
    reference.candidates = zqt::MethodReferenceCandidates();
    reference.text = zqt::ReadMethodReference(reference.candidates, &reference.path);
    std::ostringstream out;
    status = zqt::RunCallHelp(*plugin, line.method, reference, out, err);
    if (!WriteOut(out.str())) status = zqt::kExitFailure;
  } else {
    zqt::CallOptions options;
    options.hex = line.hex;
    options.literalText = line.literalText;
    options.encoding = line.encoding;
    options.resultBytes = !isatty(STDOUT_FILENO);
    std::signal(SIGBUS, OnBusError);
    status = zqt::RunCall(*plugin, line.method, line.arguments, options, {inputOpen ? STDIN_FILENO : -1, STDOUT_FILENO},
                          err);
  }
  Complain(err.str());
  return status;
}

int RunBatch(const zqt::CommandLine& line, bool inputOpen) {
  if (!inputOpen) {
    Complain("zqt: standard input is closed\n");
    return zqt::kExitFailure;
  }
  auto plugin = LoadOrExplain(line.common);
  if (!plugin) return zqt::kExitFailure;
  // The progress line only where a person watches a file being worked
  // through: never into a pipe or a file, nor for input from a pipe.
  struct stat input {};
  const bool fromFile = fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode);
  std::ostream* progress = line.progress && fromFile && isatty(STDERR_FILENO) ? &std::cerr : nullptr;
  const int64_t inputBytes = fromFile ? static_cast<int64_t>(input.st_size) : 0;
  const int jobs = line.jobs.value_or(zqt::UsableProcessors());
  std::string error;
  int status = zqt::kExitSuccess;
  if (jobs == 1) {
    zqt::BatchSession session(*plugin, &std::cerr);
    zqt::ProgressLine progressLine(progress, inputBytes);
    status = zqt::RunBatch(session, STDIN_FILENO, STDOUT_FILENO, &error, &progressLine);
  } else {
    zqt::BatchJobsOptions options;
    options.jobs = jobs;
    options.progress = progress;
    options.inputBytes = inputBytes;
    status = zqt::RunBatchJobs(*plugin, &std::cerr, options, STDIN_FILENO, STDOUT_FILENO, &error);
  }
  if (status != zqt::kExitSuccess) Complain("zqt: " + error + "\n");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const bool inputOpen = ReserveStandardDescriptors();
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = zqt::ParseCommandLine(args);
  if (const auto* usage = std::get_if<zqt::UsageError>(&parsed)) {
    const std::string help = usage->command.empty() ? "zqt --help" : "zqt " + usage->command + " --help";
    Complain("zqt: " + usage->message + "\n" + help + " prints the usage\n");
    return zqt::kExitUsage;
  }
  const zqt::CommandLine& line = std::get<zqt::CommandLine>(parsed);
  switch (line.command) {
    case zqt::CommandLine::Command::kHelp:
      return WriteOut(zqt::HelpText(line.helpTopic)) ? zqt::kExitSuccess : zqt::kExitFailure;
    case zqt::CommandLine::Command::kVersion:
      return WriteOut(zqt::VersionText()) ? zqt::kExitSuccess : zqt::kExitFailure;
    case zqt::CommandLine::Command::kList: return RunList(line);
    case zqt::CommandLine::Command::kCall: return RunCall(line, inputOpen);
    case zqt::CommandLine::Command::kBatch: return RunBatch(line, inputOpen);
  }
  return zqt::kExitFailure;
}
