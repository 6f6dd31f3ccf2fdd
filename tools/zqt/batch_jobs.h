// `zqt batch --jobs N`: the batch protocol answered on N threads, each with a
// session of its own, and written in request order, byte for byte what one
// thread writes. The input is read and cut into groups of lines, a window of
// which is in flight at a time, so that memory stays bounded however long the
// input is. The one state that the plug-in keeps between calls, the
// quoted-printable line length, keeps its order: a request that changes it
// (or might, when the line cannot be told quickly) waits for every request
// before it and runs before any after it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "tools/zqt/batch.h"
#include "tools/zqt/plugin_loader.h"
#include "tools/zqt/request_reader.h"

namespace zqt {

// How a request line bears on the quoted-printable line length, as far as the
// line alone tells.
struct LineLengthUse {
  enum class Kind {
    kNone,    // no call that sets or reads it
    kSets,    // a call that stores `value` (if the request is carried out)
    kReads,   // a call that writes with the value stored last
    kUnsure,  // a line that cannot be told without reading it in full
  };
  Kind kind = Kind::kNone;
  int32_t value = 0;
};
// Tells `line` (without its line end; a trailing '\r' is ignored) with
// `reader`, which it reads only when the line may name the encoder at all.
// Example: {"method": "EncodingToQuotedPrintableZQT", "args": [{"text": "a"}, 40]}
// sets 40; with 0 instead of 40 it reads; a line without "Printable" and
// without an escape of an ASCII letter ("\u0041") is kNone unread.
LineLengthUse LineLengthUseOf(std::string_view line, RequestReader& reader);

struct BatchJobsOptions {
  int jobs = 2;  // threads that answer (2 or more)
  RequestParsing parsing = RequestParsing::kQuick;
  // A progress line on `progress` (null: none) about the input's `inputBytes`.
  std::ostream* progress = nullptr;
  int64_t inputBytes = 0;
};

// RunBatch on `options.jobs` threads: reads requests from `inFd` until the end
// of input and writes the answers to `outFd` in request order, the same bytes
// as RunBatch; the warnings of calls that changed an argument go to
// `warnings` (may be null) in request order too. When a fault of the plug-in
// stops the process, the answers before the faulting request are written as
// far as they are done. Returns 0 at end of input, 1 when reading or writing
// fails, with `error` (may be null) set to what failed.
int RunBatchJobs(const Plugin& plugin, std::ostream* warnings, const BatchJobsOptions& options, int inFd, int outFd,
                 std::string* error = nullptr);

// The processors that this process may run on (at least 1): the default of
// --jobs.
int UsableProcessors();

}  // namespace zqt
