// The batch protocol on several threads: the main thread reads the input,
// cuts it into groups of whole lines and keeps a window of them in flight;
// the workers answer a group each at a time with sessions of their own; the
// main thread writes the groups' answers and warnings in order as they are
// done. A request that changes the quoted-printable line length runs alone.
#include "tools/zqt/batch_jobs.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "tools/zqt/batch_progress.h"
#include "tools/zqt/file_bytes.h"

namespace zqt {

namespace {

// Whether the line may hold the name "EncodingToQuotedPrintableZQT" in a
// JSON string: its letters as they are, or some of them as escapes, which
// for an ASCII letter are "\u004X" to "\u007X" (no other escape gives a
// letter). Texts of any other language, and their escapes, pass unread.
bool MayNameTheEncoder(std::string_view line) {
  if (line.find("Printable") != std::string_view::npos) return true;
  for (size_t at = line.find("\\u00"); at != std::string_view::npos; at = line.find("\\u00", at + 1)) {
    if (at + 4 < line.size() && line[at + 4] >= '4' && line[at + 4] <= '7') return true;
  }
  return false;
}

}  // namespace

LineLengthUse LineLengthUseOf(std::string_view line, RequestReader& reader) {
  using Kind = LineLengthUse::Kind;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A line with a NUL is answered with an error, without a call.
  if (line.find('\0') != std::string_view::npos) return {};
  if (!MayNameTheEncoder(line)) return {};
  if (!reader.Read(line)) return {Kind::kUnsure, 0};
  if (reader.Method() != "EncodingToQuotedPrintableZQT") return {};
  switch (reader.ArgumentCount()) {
    case 1: return {Kind::kSets, 72};  // the one-argument form stores 72
    case 2: {
      const RequestValue& lineLen = reader.Argument(1);
      int64_t value = 0;
      if (lineLen.kind == RequestValue::Kind::kUnsigned && lineLen.unsignedValue <= INT32_MAX) {
        value = static_cast<int64_t>(lineLen.unsignedValue);
      } else if (lineLen.kind == RequestValue::Kind::kNegative && lineLen.negativeValue >= INT32_MIN) {
        value = lineLen.negativeValue;
      } else {
        return {Kind::kUnsure, 0};
      }
      if (value >= 2) return {Kind::kSets, static_cast<int32_t>(value)};
      return {Kind::kReads, 0};
    }
    default: return {};  // no overload takes that many: an error, no call
  }
}

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

namespace {

constexpr size_t kReadChunk = 1 << 20;
// A group holds lines up to about this many bytes, or this many lines.
constexpr size_t kGroupBytes = 256 * 1024;
constexpr size_t kGroupLines = 4096;
// At most this many groups per thread in flight, and this many bytes of
// requests (but always one group): enough for every thread to have one
// while the oldest is written.
constexpr size_t kGroupsPerJob = 4;
constexpr size_t kWindowBytes = size_t{64} << 20;
// How long a fault waits for the groups before its own to be done.
constexpr auto kFaultWait = std::chrono::seconds(5);

// Bytes read, shared by the groups cut from them.
using Chunk = std::shared_ptr<const std::string>;

struct Group {
  Chunk chunk;  // holds `input`, or null when `own` does
  std::string own;
  std::string_view input;  // whole lines, each with its '\n' (the last of the input may have none)
  size_t lines = 0;
  std::string out;       // the answers
  std::string warnings;  // the warning lines
  std::atomic<bool> done{false};
};

// Whether a read of `fd` would return at once (data or end of input).
bool InputWaiting(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// Where in `bytes` the lines that may name the encoder are: the starts of
// "Printable" and of escapes of ASCII letters, in order.
std::vector<size_t> EncoderHints(std::string_view bytes) {
  std::vector<size_t> hints;
  for (size_t at = bytes.find("Printable"); at != std::string_view::npos; at = bytes.find("Printable", at + 1)) {
    hints.push_back(at);
  }
  const size_t printable = hints.size();
  for (size_t at = bytes.find("\\u00"); at != std::string_view::npos; at = bytes.find("\\u00", at + 1)) {
    if (at + 4 < bytes.size() && bytes[at + 4] >= '4' && bytes[at + 4] <= '7') hints.push_back(at);
  }
  std::inplace_merge(hints.begin(), hints.begin() + static_cast<std::ptrdiff_t>(printable), hints.end());
  return hints;
}

class Jobs {
 public:
  Jobs(const Plugin& plugin, std::ostream* warnings, const BatchJobsOptions& options, int outFd)
      : plugin_(plugin),
        warnings_(warnings),
        options_(options),
        outFd_(outFd),
        main_(plugin, nullptr, options.parsing) {}

  ~Jobs() { Stop(); }

  void Start() {
    for (int i = 0; i < options_.jobs; ++i) workers_.emplace_back([this] { Work(); });
    writer_ = std::thread([this] { Write(); });
  }

  // Waits for every group to be written, then ends the threads.
  void Stop() {
    if (!writer_.joinable()) return;
    {
      std::unique_lock<std::mutex> hold(lock_);
      space_.wait(hold, [&] { return window_.empty() || failed_; });
      closing_ = true;
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& t : workers_) t.join();
    writer_.join();
    workers_.clear();
  }

  // Takes the complete lines of `chunk` up to `end` (just after a '\n'), in
  // order; they stay in `chunk`, which the groups share.
  bool AddLines(const Chunk& chunk, size_t end) {
    const std::string_view bytes = std::string_view(*chunk).substr(0, end);
    const std::vector<size_t> hints = EncoderHints(bytes);
    size_t hint = 0;
    for (size_t from = 0; from < end;) {
      const size_t lineEnd = bytes.find('\n', from) + 1;
      const std::string_view line = bytes.substr(from, lineEnd - from);
      // Only a line with a hint in it is read here.
      LineLengthUse use;
      if (hint < hints.size() && hints[hint] < lineEnd) {
        use = LineLengthUseOf(WithoutLineEnd(line), reader_);
        while (hint < hints.size() && hints[hint] < lineEnd) ++hint;
      }
      if (NeedsTurnAlone(use)) {
        if (!Submit() || !RunAlone(line, use)) return false;
      } else if (!AddToGroup(chunk, line)) {
        return false;
      }
      from = lineEnd;
    }
    return true;
  }

  // Takes a line of its own (the input's last, without '\n').
  bool AddLast(std::string line) {
    const LineLengthUse use = LineLengthUseOf(line, reader_);
    if (NeedsTurnAlone(use)) return Submit() && RunAlone(line, use);
    if (!Submit()) return false;
    current_ = std::make_unique<Group>();
    current_->own = std::move(line);
    current_->input = current_->own;
    current_->lines = 1;
    return Submit();
  }

  // Hands over the group being filled, if any, once the window has room.
  bool Submit() {
    if (!current_) return !failed();
    Group* group = current_.get();
    {
      std::unique_lock<std::mutex> hold(lock_);
      space_.wait(hold, [&] {
        return failed_ || window_.empty() ||
               (window_.size() < kGroupsPerJob * options_.jobs && windowBytes_ + group->input.size() <= kWindowBytes);
      });
      if (failed_) return false;
      windowBytes_ += group->input.size();
      window_.push_back(std::move(current_));
      queue_.push_back(group);
    }
    work_.notify_one();
    return true;
  }

  bool failed() {
    std::lock_guard<std::mutex> hold(lock_);
    return failed_;
  }
  int writeError() const { return writeError_; }
  uint64_t answered() const { return answered_.load(std::memory_order_relaxed); }

  // For the stop hook: the answers done before the faulting request, in
  // order, and the whole answers of the faulting group before it.
  void WriteWhatIsDone() {
    std::lock_guard<std::mutex> write(write_);
    const auto deadline = std::chrono::steady_clock::now() + kFaultWait;
    std::unique_lock<std::mutex> hold(lock_);
    for (auto& g : window_) {
      Group* group = g.get();
      if (group == tAnswering) {
        const size_t end = group->out.rfind('\n');
        if (end != std::string::npos) WriteAll(outFd_, std::string_view(group->out).substr(0, end + 1));
        break;
      }
      // Another thread's group: it may still finish.
      while (!group->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold.lock();
      }
      if (!group->done.load(std::memory_order_acquire)) break;
      WriteAll(outFd_, group->out);
      group->out.clear();
    }
  }

 private:
  static std::string_view WithoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
  }

  // Adds a line that follows the group's last one in `chunk`.
  bool AddToGroup(const Chunk& chunk, std::string_view line) {
    if (current_ && current_->chunk != chunk && !Submit()) return false;
    if (!current_) {
      current_ = std::make_unique<Group>();
      current_->chunk = chunk;
      current_->input = std::string_view(line.data(), 0);
    }
    current_->input = std::string_view(current_->input.data(), current_->input.size() + line.size());
    ++current_->lines;
    if (current_->input.size() >= kGroupBytes || current_->lines >= kGroupLines) return Submit();
    return true;
  }

  // A request that changes the stored line length, or one that cannot be
  // told, must not overlap any call that reads or stores it.
  bool NeedsTurnAlone(const LineLengthUse& use) const {
    using Kind = LineLengthUse::Kind;
    if (use.kind == Kind::kUnsure) return true;
    return use.kind == Kind::kSets && (!lineLength_ || *lineLength_ != use.value);
  }

  // Answers `line` on this thread once every request before it is answered,
  // before any after it starts.
  bool RunAlone(std::string_view line, const LineLengthUse& use) {
    auto owned = std::make_unique<Group>();
    Group* group = owned.get();
    group->own.assign(line);
    group->input = group->own;
    group->lines = 1;
    {
      std::unique_lock<std::mutex> hold(lock_);
      space_.wait(hold, [&] {
        return failed_ || std::all_of(window_.begin(), window_.end(), [](const auto& g) { return g->done.load(); });
      });
      if (failed_) return false;
    }
    Answer(main_, *group);
    // Answered alone: what the line length now is follows from the answer.
    if (use.kind == LineLengthUse::Kind::kUnsure) {
      lineLength_.reset();
    } else if (group->out.rfind("{\"error\"", 0) != 0) {
      lineLength_ = use.value;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      window_.push_back(std::move(owned));
    }
    done_.notify_all();
    return true;
  }

  // Answers a group with `session`, its warnings gathered with it.
  void Answer(BatchSession& session, Group& group) {
    tAnswering = &group;
    std::ostringstream warnings;
    session.SetWarnings(warnings_ ? &warnings : nullptr);
    session.AnswerLines(group.input, group.out);
    if (warnings_) group.warnings = warnings.str();
    tAnswering = nullptr;
    group.done.store(true, std::memory_order_release);
  }

  void Work() {
    BatchSession session(plugin_, nullptr, options_.parsing);
    for (;;) {
      Group* group = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock_);
        work_.wait(hold, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        group = queue_.front();
        queue_.pop_front();
      }
      Answer(session, *group);
      {
        std::lock_guard<std::mutex> hold(lock_);  // so that the writer cannot miss it
      }
      done_.notify_all();
    }
  }

  // The writer: each group, in order, once it is done.
  void Write() {
    for (;;) {
      Group* group = nullptr;
      {
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold,
                   [&] { return (closing_ && window_.empty()) || (!window_.empty() && window_.front()->done.load()); });
        if (window_.empty()) return;
        group = window_.front().get();
      }
      std::unique_ptr<Group> finished;
      {
        std::lock_guard<std::mutex> write(write_);
        bool ok = failed_ || WriteAll(outFd_, group->out, &writeError_);
        if (warnings_ && !group->warnings.empty()) {
          *warnings_ << group->warnings;
          warnings_->flush();
        }
        answered_.fetch_add(group->lines, std::memory_order_relaxed);
        std::lock_guard<std::mutex> hold(lock_);
        if (!ok) failed_ = true;
        windowBytes_ -= std::min(windowBytes_, group->input.size());
        finished = std::move(window_.front());
        window_.pop_front();
      }
      space_.notify_all();
    }
  }

  const Plugin& plugin_;
  std::ostream* warnings_;
  const BatchJobsOptions options_;
  const int outFd_;
  BatchSession main_;     // for the requests answered alone
  RequestReader reader_;  // tells the lines
  // The line length that the requests so far have stored, in order; unknown
  // at the start (the plug-in may have been called before) and after a line
  // that could not be told.
  std::optional<int32_t> lineLength_;
  std::unique_ptr<Group> current_;  // being filled

  std::mutex lock_;                            // the window, the queue and the flags
  std::condition_variable work_;               // a group to answer, or closing
  std::condition_variable done_;               // a group answered
  std::condition_variable space_;              // a group written
  std::deque<std::unique_ptr<Group>> window_;  // in flight, in order
  std::deque<Group*> queue_;                   // not yet taken by a worker
  bool closing_ = false;
  bool failed_ = false;
  size_t windowBytes_ = 0;
  std::vector<std::thread> workers_;
  std::thread writer_;

  std::mutex write_;  // the output and the warnings
  int writeError_ = 0;
  std::atomic<uint64_t> answered_{0};

  static inline thread_local Group* tAnswering = nullptr;
};

Jobs* gJobs = nullptr;

void WriteWhatIsDone() {
  if (gJobs) gJobs->WriteWhatIsDone();
}

}  // namespace

int RunBatchJobs(const Plugin& plugin, std::ostream* warnings, const BatchJobsOptions& options, int inFd, int outFd,
                 std::string* error) {
  auto fail = [&](const char* what, int reason) {
    if (error) *error = std::string(what) + ": " + std::strerror(reason);
    return 1;
  };
  Jobs jobs(plugin, warnings, options, outFd);
  jobs.Start();
  gJobs = &jobs;
  runtime::SetStopHook(&WriteWhatIsDone);
  struct Unhook {
    ~Unhook() {
      runtime::SetStopHook(nullptr);
      gJobs = nullptr;
    }
  } unhook;
  ProgressLine progress(options.progress, options.inputBytes);

  // Each read goes into a chunk of its own, after the partial line that the
  // last one ended with; the groups share the chunk's complete lines. A line
  // longer than a read doubles the room, so that it is copied a few times at
  // most.
  std::string carry;
  uint64_t bytesRead = 0;
  int readError = 0;
  for (;;) {
    auto chunk = std::make_shared<std::string>();
    chunk->resize(carry.size() + std::max(kReadChunk, carry.size()));
    std::memcpy(chunk->data(), carry.data(), carry.size());
    size_t used = carry.size();
    // A person typing gets each answer as soon as it is done.
    if (!InputWaiting(inFd) && !jobs.Submit()) break;
    ssize_t n;
    do {
      n = ::read(inFd, chunk->data() + used, chunk->size() - used);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      readError = errno;
      break;
    }
    if (n == 0) break;
    bytesRead += static_cast<uint64_t>(n);
    const size_t newFrom = used;
    used += static_cast<size_t>(n);
    const size_t lastNewline = std::string_view(*chunk).substr(newFrom, used - newFrom).rfind('\n');
    if (lastNewline == std::string_view::npos) {
      carry.assign(chunk->data(), used);
      continue;
    }
    const size_t complete = newFrom + lastNewline + 1;
    carry.assign(chunk->data() + complete, used - complete);
    chunk->resize(complete);
    if (!jobs.AddLines(chunk, complete)) break;
    progress.Update(bytesRead, jobs.answered());
  }
  if (readError == 0 && !jobs.failed() && !carry.empty()) jobs.AddLast(std::move(carry));
  if (!jobs.failed()) jobs.Submit();
  jobs.Stop();
  progress.Finish(bytesRead, jobs.answered());
  if (readError != 0) return fail("cannot read the requests", readError);
  if (jobs.failed()) return fail("cannot write the answers", jobs.writeError());
  return 0;
}

}  // namespace zqt
