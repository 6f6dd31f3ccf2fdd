// One kind of failure control for every test seam: the runtime's host calls,
// the memory blocks and the plug-in's heap all fail through a FaultSwitch
// armed with a FaultPlan. Header-only, plain C++17, so that the plug-in, the
// block library and the runtime share it.
#pragma once

#include <cstdint>

// The first `after` calls succeed, then `count` calls fail (count < 0: every
// later call), then calls succeed again.
struct FaultPlan {
  int after = 0;
  int count = 1;
};

// Counts the calls of one operation and tells, call by call, whether the
// armed plan makes this one fail.
class FaultSwitch {
 public:
  void Arm(FaultPlan plan) {
    armed_ = true;
    before_ = plan.after > 0 ? plan.after : 0;
    failures_ = plan.count;
  }
  void Disarm() { armed_ = false; }
  // Disarms and forgets the calls counted so far.
  void Reset() {
    armed_ = false;
    calls_ = 0;
  }

  // Counts this call; true when it is to fail.
  bool Fires() {
    ++calls_;
    if (!armed_) return false;
    if (before_ > 0) {
      --before_;
      return false;
    }
    if (failures_ == 0) {
      armed_ = false;
      return false;
    }
    if (failures_ > 0) --failures_;
    return true;
  }

  // Calls since the last Reset, failed ones included.
  int64_t calls() const { return calls_; }

 private:
  bool armed_ = false;
  int before_ = 0;
  int failures_ = 0;
  int64_t calls_ = 0;
};
