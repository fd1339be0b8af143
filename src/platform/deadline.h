// SPDX-License-Identifier: Apache-2.0
// A point in time that a piece of work must not outlast. A collection run's
// time limit (KV_SCRIPT_TIMEOUT) is one deadline for the whole run: every
// wait of the run (for the cache folder, for the script, for the reading of
// its cache file) takes what is left of it. The clock is monotonic, so a
// change of the wall clock moves no deadline. A deadline that is not set
// never passes.
#ifndef KV_PLATFORM_DEADLINE_H
#define KV_PLATFORM_DEADLINE_H

#include <chrono>
#include <cstdint>

namespace cpci::platform {

class Deadline {
 public:
  // Not set: never passes.
  Deadline() = default;

  // `milliseconds` from now (0 or less: already passed).
  static Deadline after(int64_t milliseconds) {
    Deadline deadline;
    deadline.set_ = true;
    deadline.end_ = Clock::now() + std::chrono::milliseconds(milliseconds);
    return deadline;
  }

  bool isSet() const { return set_; }
  bool passed() const { return set_ && Clock::now() >= end_; }

  // Whole milliseconds left, rounded up so that a wait of that length ends
  // at or after the deadline: 0 once it has passed, -1 when it is not set.
  int64_t remainingMilliseconds() const {
    if (!set_) return -1;
    auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return std::chrono::ceil<std::chrono::milliseconds>(left).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool set_ = false;
  Clock::time_point end_{};
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_DEADLINE_H
