// The timer of both sides of bench/compare.py (compare_ours and
// compare_peers), so that ours and the peers are measured alike.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace compare {

// Nanoseconds per call: three warm-up calls, a batch size grown until a batch
// takes about 5 ms, then batches until `seconds` have passed (three at
// least), the median batch.
inline double TimePerCall(const std::function<void()>& call, double seconds) {
  using Clock = std::chrono::steady_clock;
  for (int i = 0; i < 3; ++i) call();
  int64_t perBatch = 1;
  for (;;) {
    const auto start = Clock::now();
    for (int64_t i = 0; i < perBatch; ++i) call();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (ns > 5e6 || perBatch > (int64_t{1} << 40)) break;
    perBatch *= ns < 5e5 ? 10 : 2;
  }
  std::vector<double> batches;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    const auto start = Clock::now();
    for (int64_t i = 0; i < perBatch; ++i) call();
    batches.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      static_cast<double>(perBatch));
  } while (Clock::now() < end || batches.size() < 3);
  std::nth_element(batches.begin(), batches.begin() + batches.size() / 2, batches.end());
  return batches[batches.size() / 2];
}

}  // namespace compare
