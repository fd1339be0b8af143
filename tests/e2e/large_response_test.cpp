// SPDX-License-Identifier: Apache-2.0
// Large cache files end to end: a hundred megabytes go out as they are read,
// in flat memory, and the time limit covers the reading of a cache file as
// it covers the script.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "large_response_session.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(LargeResponseTest, AHundredMegabyteFileGoesOutInFlatMemory) {
  if (kOnWindows) GTEST_SKIP() << "the collector's memory is read from /proc";
  expectStreamedInFlatMemory(100'000'000);
}

// A sparse file of 40 GB, which the script makes at once, would hold the
// collector for a minute: the limit ends the reading at 2 seconds from the
// script's start, and the request gets 5.
TEST_F(LargeResponseTest, ReadingTheCacheFileCountsAgainstTheTimeLimit) {
  environment["KV_SCRIPT_TIMEOUT"] = "2";
  install.program("get_epoch", "resize {cache}epoch{1}.log 40000000000");
  ASSERT_NO_FATAL_FAILURE(startServing());
  Clock::time_point sent = Clock::now();
  EXPECT_EQ(request(dataRequest("sparse", "Epoch_All"), 30000), errorResponse("sparse", "Epoch_All", 5));
  double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 4.0);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_epoch") + " exceeded the time limit of 2 seconds"));
}

}  // namespace
