// The `zqt batch` protocol: JSON Lines in, JSON Lines out, one answer for each
// request line, in order. A request names a method and gives one JSON value per
// parameter; the answer carries the result, the exception raised and the count
// of what the call left alive, or an "error" saying why the request could not
// be carried out. The field names and forms are a contract with scripts.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "tools/zqt/batch_progress.h"
#include "tools/zqt/invocation.h"
#include "tools/zqt/plugin_loader.h"
#include "tools/zqt/request_reader.h"

namespace zqt {

// Appends the answer line for `outcome`, '\n' included:
// {"result": ..., "exception": ..., "leaked": N}, plus "argumentsChanged": true
// when the call changed a string argument.
void AppendAnswer(std::string& out, const Outcome& outcome);

// How a session reads request lines.
enum class RequestParsing {
  // The request reader first, the full JSON parser for the lines it gives up
  // (and for every error but an unknown method or argument count).
  kQuick,
  // The full JSON parser for every line: the plain reference for kQuick.
  kDocument,
};

class BatchSession {
 public:
  // `warnings` (may be null) gets a line for every call that changed a string
  // argument, in addition to the answer's "argumentsChanged".
  explicit BatchSession(const Plugin& plugin, std::ostream* warnings = nullptr,
                        RequestParsing parsing = RequestParsing::kQuick);

  // Appends the answer to one request line (given without its line end; a
  // trailing '\r' is ignored) to `out`, '\n' included. Never throws for a bad
  // request: that gets {"error": "..."}; so does a line holding a NUL byte,
  // all of it (no JSON holds a raw NUL). Both ways of parsing give the same
  // answer, byte for byte.
  void Answer(std::string_view line, std::string& out);

  // Answers every line of `input`: each line ended by '\n', and a last line
  // without one when it is not empty.
  void AnswerLines(std::string_view input, std::string& out);

  // Where the warnings go from now on (null: nowhere).
  void SetWarnings(std::ostream* warnings) { warnings_ = warnings; }

 private:
  // Answers a line that the request reader takes; false, with nothing
  // written and nothing called, when it gives the line up.
  bool AnswerRead(std::string_view line, std::string& out);
  // Answers any line through the full JSON parser.
  void AnswerParsed(std::string_view line, std::string& out);
  void WarnIfChanged(const Method& method, const CallEffects& effects);

  const Plugin& plugin_;
  std::ostream* warnings_;
  RequestParsing parsing_;
  RequestReader reader_;
  std::string scratch_;  // decoded "hex" bytes
};

// Reads requests from `inFd` until end of input and writes the answers to
// `outFd`. Answers are gathered in a large buffer and written whenever no
// more input is waiting (so that a person typing sees each answer at once) or
// the buffer is full. Returns 0 at end of input, 1 when reading or writing
// fails, with `error` (may be null) set to what failed and the system's
// reason ("cannot write the answers: No space left on device"). `progress`
// (may be null) is kept up to date.
int RunBatch(BatchSession& session, int inFd, int outFd, std::string* error = nullptr,
             ProgressLine* progress = nullptr);

}  // namespace zqt
