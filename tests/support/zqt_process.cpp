// Children through fork and exec (the command from child_process.h), their
// standard streams through temporary files (so that nothing blocks however
// much they write) or a pseudo-terminal, their end and peak memory through
// wait4.
#include "tests/support/zqt_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"

namespace test {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary file, removed when it goes out of scope.
struct TempFile {
  TempFile() {
    char name[] = "/tmp/zqt_process_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { unlink(path.c_str()); }
  std::string path;
};

// Waits for `pid` and fills in how it ended.
void Wait(pid_t pid, ProcessRun& run) {
  int status = 0;
  rusage usage{};
  if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.maxResidentKiB = usage.ru_maxrss;  // kibibytes on Linux
}

}  // namespace

std::string ZqtPath() { return ZQT_BINARY_DIR "/zqt"; }

ProcessRun RunZqtWith(const std::vector<std::string>& args, const ZqtStreams& streams) {
  TempFile in, out, err;
  std::ofstream(in.path, std::ios::binary) << streams.input;
  const std::string outPath = streams.outputPath.empty() ? out.path : streams.outputPath;
  std::vector<std::string> command = ProgramCommand(ZqtPath(), args);
  const std::vector<char*> argv = ExecArguments(command);
  pid_t pid = fork();
  if (pid == 0) {
    int inFd = open(streams.inputPath.empty() ? in.path.c_str() : streams.inputPath.c_str(), O_RDONLY);
    int outFd = open(outPath.c_str(), O_WRONLY | O_TRUNC);
    int errFd = open(err.path.c_str(), O_WRONLY | O_TRUNC);
    dup2(inFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd : {inFd, outFd, errFd}) {
      if (fd > 2) close(fd);
    }
    if (streams.closeInput) close(0);
    if (streams.closeOutput) close(1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProcessRun run;
  Wait(pid, run);
  if (streams.outputPath.empty()) run.out = ReadFile(out.path);
  run.err = ReadFile(err.path);
  return run;
}

ProcessRun RunZqt(const std::vector<std::string>& args, const std::string& input) {
  return RunZqtWith(args, {.input = input});
}

ProcessRun RunZqtOnTerminal(const std::vector<std::string>& args) {
  int terminal = -1;
  std::vector<std::string> command = ProgramCommand(ZqtPath(), args);
  const std::vector<char*> argv = ExecArguments(command);
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProcessRun run;
  if (pid < 0) return run;
  char buffer[4096];
  // Reading fails (EIO) once the child has closed the terminal.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  close(terminal);
  Wait(pid, run);
  for (size_t at; (at = run.out.find("\r\n")) != std::string::npos;) run.out.erase(at, 1);
  return run;
}

}  // namespace test
