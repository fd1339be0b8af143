// SPDX-License-Identifier: Apache-2.0
#include "platform/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace cpci;

namespace {

TEST(DeadlineTest, AnUnsetDeadlineNeverPasses) {
  platform::Deadline none;
  EXPECT_FALSE(none.isSet());
  EXPECT_FALSE(none.passed());
  // An unset deadline answers -1 for its remaining time, not 0, so a caller can tell "no limit"
  // from "time is up".
  EXPECT_EQ(none.remainingMilliseconds(), -1);
}

TEST(DeadlineTest, ASetDeadlineCountsDownAndPasses) {
  platform::Deadline soon = platform::Deadline::after(60);
  EXPECT_TRUE(soon.isSet());
  EXPECT_FALSE(soon.passed());
  EXPECT_GT(soon.remainingMilliseconds(), 0);
  EXPECT_LE(soon.remainingMilliseconds(), 60);
  // Sleeping 80 ms against a 60 ms deadline leaves a 20 ms margin for timer jitter.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_TRUE(soon.passed());
  // Once passed, the remaining time stays at 0 rather than going negative.
  EXPECT_EQ(soon.remainingMilliseconds(), 0);
  // A zero or negative span counts as already passed the moment it is made.
  EXPECT_TRUE(platform::Deadline::after(0).passed());
  EXPECT_TRUE(platform::Deadline::after(-5).passed());
}

}  // namespace
