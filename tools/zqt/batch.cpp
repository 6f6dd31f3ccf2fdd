// The batch session: a request line read (by the request reader, or by
// nlohmann-json for the lines it gives up), its method found and called, the
// answer written straight into one output buffer; and the read/answer/write
// loop over file descriptors.
#include "tools/zqt/batch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

#include "tools/zqt/file_bytes.h"
#include "tools/zqt/json_values.h"

namespace zqt {
namespace {

using nlohmann::json;

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kOutputFlushSize = 1 << 20;

void AppendError(std::string& out, std::string_view message) {
  out += "{\"error\": ";
  AppendJsonString(out, message);
  out += "}\n";
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string_view WithoutExceptionTag(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return what;
}

// Writes and empties `buffer`; false, with `*error` set to errno, when a
// write fails.
bool Flush(int fd, std::string& buffer, int* error = nullptr) {
  if (!WriteAll(fd, buffer, error)) return false;
  buffer.clear();
  return true;
}

// Whether a read of `fd` would return at once (data or end of input).
bool InputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// The fields after "result": ", "exception": ..., "leaked": N}\n".
void AppendEffects(std::string& out, const CallEffects& effects) {
  out += ", \"exception\": ";
  AppendJsonException(out, effects.exception);
  out += ", \"leaked\": ";
  out += std::to_string(effects.leaked);
  if (effects.argumentsChanged) out += ", \"argumentsChanged\": true";
  out += "}\n";
}

}  // namespace

void AppendAnswer(std::string& out, const Outcome& outcome) {
  out += "{\"result\": ";
  AppendJsonResult(out, outcome.result);
  AppendEffects(out, outcome);
}

BatchSession::BatchSession(const Plugin& plugin, std::ostream* warnings, RequestParsing parsing)
    : plugin_(plugin), warnings_(warnings), parsing_(parsing) {}

void BatchSession::Answer(std::string_view line, std::string& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // JSON has no raw NUL, and the full parser would take one for the end of
  // the input, reading the line as far as it and dropping the rest.
  if (size_t nul = line.find('\0'); nul != std::string_view::npos) {
    AppendError(out, "not JSON: a NUL byte at column " + std::to_string(nul + 1) +
                         " (a request line holds none; in a JSON string it is written \\u0000)");
    return;
  }
  if (parsing_ == RequestParsing::kQuick && AnswerRead(line, out)) return;
  AnswerParsed(line, out);
}

void BatchSession::WarnIfChanged(const Method& method, const CallEffects& effects) {
  if (effects.argumentsChanged && warnings_) {
    *warnings_ << "zqt: warning: " << method.declarationText
               << " changed a string argument (bytes, tag or reference count)\n";
  }
}

bool BatchSession::AnswerRead(std::string_view line, std::string& out) {
  if (!reader_.Read(line)) return false;
  // The line is a well-formed request object, so the full parser would get
  // this far too and say the same about the method.
  std::string why;
  const Method* method = plugin_.Find(reader_.Method(), reader_.ArgumentCount(), &why);
  if (!method) {
    AppendError(out, why);
    return true;
  }
  const std::vector<Parameter>& parameters = method->declaration->parameters;
  Arguments arguments;
  for (size_t i = 0; i < reader_.ArgumentCount(); ++i) {
    if (!AddReadArgument(arguments, reader_, reader_.Argument(i), parameters[i], scratch_)) {
      return false;  // the full parser words the error
    }
  }
  for (size_t i = reader_.ArgumentCount(); i < parameters.size(); ++i) {
    arguments.AddDefault(parameters[i]);
  }

  out += "{\"result\": ";
  const std::optional<Type> resultType = method->declaration->result;
  CallEffects effects =
      InvokeReading(*method, arguments, [&](const RawResult& raw) { AppendJsonRawResult(out, resultType, raw); });
  AppendEffects(out, effects);
  WarnIfChanged(*method, effects);
  return true;
}

void BatchSession::AnswerParsed(std::string_view line, std::string& out) {
  json request;
  try {
    request = json::parse(line);
  } catch (const json::out_of_range& e) {
    // A number beyond the double range ("number overflow parsing '1e400'").
    const std::string_view what = e.what();
    const size_t open = what.find('\''), close = what.rfind('\'');
    if (e.id == 406 && open != std::string_view::npos && close > open) {
      AppendError(out,
                  "the number " + std::string(what.substr(open + 1, close - open - 1)) + " is out of the double range");
    } else {
      AppendError(out, "not JSON: " + std::string(WithoutExceptionTag(what)));
    }
    return;
  } catch (const json::exception& e) {
    AppendError(out, "not JSON: " + std::string(WithoutExceptionTag(e.what())));
    return;
  }
  try {
    if (!request.is_object()) throw RequestError{"a request must be a JSON object"};
    // Every key is known: a misspelt "args" would otherwise call the method
    // without its arguments.
    for (auto it = request.begin(); it != request.end(); ++it) {
      if (it.key() != "method" && it.key() != "args") {
        throw RequestError{"unknown key \"" + it.key() + "\" in the request (a request takes \"method\" and \"args\")"};
      }
    }
    auto methodField = request.find("method");
    if (methodField == request.end() || !methodField->is_string()) {
      throw RequestError{"a request needs \"method\": the method name as a string"};
    }
    const std::string& name = methodField->get_ref<const std::string&>();
    static const json kNoArguments = json::array();
    const json* args = &kNoArguments;
    if (auto argsField = request.find("args"); argsField != request.end()) {
      if (!argsField->is_array()) throw RequestError{"\"args\" must be an array"};
      args = &*argsField;
    }

    std::string why;
    const Method* method = plugin_.Find(name, args->size(), &why);
    if (!method) throw RequestError{why};

    const std::vector<Parameter>& parameters = method->declaration->parameters;
    Arguments arguments;
    for (size_t i = 0; i < args->size(); ++i) {
      AddJsonArgument(arguments, (*args)[i], i, parameters[i]);
    }
    for (size_t i = args->size(); i < parameters.size(); ++i) arguments.AddDefault(parameters[i]);

    Outcome outcome = Invoke(*method, arguments);
    WarnIfChanged(*method, outcome);
    AppendAnswer(out, outcome);
  } catch (const RequestError& e) {
    AppendError(out, e.message);
  } catch (const json::exception& e) {
    AppendError(out, WithoutExceptionTag(e.what()));
  }
}

void BatchSession::AnswerLines(std::string_view input, std::string& out) {
  while (!input.empty()) {
    size_t end = input.find('\n');
    if (end == std::string_view::npos) {
      Answer(input, out);
      return;
    }
    Answer(input.substr(0, end), out);
    input.remove_prefix(end + 1);
  }
}

namespace {

// The answers not yet written, for the runtime's stop hook: when a fault of
// the plug-in stops the process, the answers to earlier requests still reach
// the reader. The answer being written when it stopped (its "result" may be
// written already) is left out: only whole lines are written.
std::string* gUnwritten = nullptr;
int gUnwrittenFd = -1;

void WriteUnwrittenAnswers() {
  if (!gUnwritten) return;
  size_t lastLineEnd = gUnwritten->rfind('\n');
  gUnwritten->resize(lastLineEnd == std::string::npos ? 0 : lastLineEnd + 1);
  Flush(gUnwrittenFd, *gUnwritten);
}

struct UnwrittenAnswers {
  UnwrittenAnswers(std::string& out, int fd) {
    gUnwritten = &out;
    gUnwrittenFd = fd;
    runtime::SetStopHook(&WriteUnwrittenAnswers);
  }
  ~UnwrittenAnswers() {
    runtime::SetStopHook(nullptr);
    gUnwritten = nullptr;
  }
};

}  // namespace

int RunBatch(BatchSession& session, int inFd, int outFd, std::string* error, ProgressLine* progress) {
  std::string pending;  // input not yet answered: at most one partial line
  std::string out;
  out.reserve(kOutputFlushSize + kReadChunk);
  UnwrittenAnswers unwritten(out, outFd);
  std::string chunk(kReadChunk, '\0');
  auto fail = [&](const char* what, int reason) {
    if (error) *error = std::string(what) + ": " + std::strerror(reason);
    return 1;
  };
  int reason = 0;
  uint64_t bytesRead = 0;
  uint64_t answered = 0;
  while (true) {
    if (!out.empty() && (out.size() >= kOutputFlushSize || !InputWaiting(inFd))) {
      if (!Flush(outFd, out, &reason)) return fail("cannot write the answers", reason);
    }
    ssize_t n = ::read(inFd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read the requests", errno);
    }
    if (n == 0) break;
    bytesRead += static_cast<uint64_t>(n);
    // Only the new chunk is searched for a line end, so that a line read in
    // many chunks costs time in proportion to its length.
    size_t chunkNewline = std::string_view(chunk.data(), static_cast<size_t>(n)).rfind('\n');
    size_t lastNewline = chunkNewline == std::string_view::npos ? std::string::npos : pending.size() + chunkNewline;
    pending.append(chunk.data(), static_cast<size_t>(n));
    if (lastNewline == std::string::npos) continue;
    const std::string_view lines = std::string_view(pending).substr(0, lastNewline + 1);
    session.AnswerLines(lines, out);
    if (progress) {
      answered += static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
      progress->Update(bytesRead, answered);
    }
    pending.erase(0, lastNewline + 1);
  }
  if (!pending.empty()) {
    session.AnswerLines(pending, out);
    ++answered;
  }
  if (progress) progress->Finish(bytesRead, answered);
  return Flush(outFd, out, &reason) ? 0 : fail("cannot write the answers", reason);
}

}  // namespace zqt
