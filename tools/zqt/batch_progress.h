// The progress line of `zqt batch --progress`: how much of the input file has
// been read and how many requests answered, rewritten in place on a terminal
// a few times a second and ended with a line break.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

namespace zqt {

class ProgressLine {
 public:
  // `out`: null for no progress line. `totalBytes`: the input's size (0:
  // unknown).
  ProgressLine(std::ostream* out, int64_t totalBytes) : out_(out), total_(totalBytes) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Rewrites the line, at most every kInterval.
  void Update(uint64_t bytesRead, uint64_t answered) {
    if (!out_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < kInterval) return;
    last_ = now;
    shown_ = true;
    Show(bytesRead, answered);
  }

  // Shows the last figures and ends the line, if one was shown.
  void Finish(uint64_t bytesRead, uint64_t answered) {
    if (!out_ || !shown_) return;
    Show(bytesRead, answered);
    *out_ << '\n';
    out_->flush();
  }

  // "12.5 MiB", "3.0 GiB", "512 B".
  static std::string Size(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof *kUnits) {
      value /= 1024;
      ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
    return text;
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{200};

  void Show(uint64_t bytesRead, uint64_t answered) {
    std::string line = "\rzqt batch: ";
    if (total_ > 0) {
      const double share = 100.0 * static_cast<double>(bytesRead) / static_cast<double>(total_);
      char percent[16];
      std::snprintf(percent, sizeof percent, "%3.0f%%", share > 100 ? 100.0 : share);
      line += std::string(percent) + " of " + Size(static_cast<uint64_t>(total_)) + " read, ";
    } else {
      line += Size(bytesRead) + " read, ";
    }
    line += std::to_string(answered) + (answered == 1 ? " request" : " requests") + " answered";
    // Spaces over what a longer line before left.
    if (line.size() < width_) line.append(width_ - line.size(), ' ');
    width_ = line.size();
    *out_ << line;
    out_->flush();
  }

  std::ostream* out_;
  int64_t total_;
  bool shown_ = false;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace zqt
