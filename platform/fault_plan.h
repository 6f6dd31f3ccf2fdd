// One kind of failure control for every test seam: the runtime's host calls,
// the memory blocks and the plug-in's heap all fail through a FaultSwitch
// armed with a FaultPlan. Header-only, plain C++17, so that the plug-in, the
// block library and the runtime share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The first `after` calls succeed, then `count` calls fail (count < 0: every
// later call), then calls succeed again.
struct FaultPlan {
  int after = 0;
  int count = 1;
};

// Tells, call by call, whether the armed plan makes this call fail. Calls on
// several threads may ask at once: while nothing is armed, asking is one
// plain load; while a plan is armed, the calls take their turns under a lock,
// in the order in which they get it. Counting the calls is the caller's
// business, so that a seam can count them without a shared counter.
class FaultSwitch {
 public:
  void Arm(FaultPlan plan) {
    std::lock_guard<std::mutex> hold(lock_);
    before_ = plan.after > 0 ? plan.after : 0;
    failures_ = plan.count;
    armed_.store(true, std::memory_order_relaxed);
  }
  void Disarm() {
    std::lock_guard<std::mutex> hold(lock_);
    armed_.store(false, std::memory_order_relaxed);
  }

  // True when this call is to fail.
  bool Fires() {
    if (!armed_.load(std::memory_order_relaxed)) return false;
    return FiresArmed();
  }

 private:
  [[gnu::noinline, gnu::cold]] bool FiresArmed() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!armed_.load(std::memory_order_relaxed)) return false;
    if (before_ > 0) {
      --before_;
      return false;
    }
    if (failures_ == 0) {
      armed_.store(false, std::memory_order_relaxed);
      return false;
    }
    if (failures_ > 0) --failures_;
    return true;
  }

  std::atomic<bool> armed_{false};
  std::mutex lock_;
  int before_ = 0;
  int failures_ = 0;
};
