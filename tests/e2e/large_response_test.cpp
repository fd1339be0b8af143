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

// Once a piece of a response has gone out, the response cannot become an
// error: when the limit passes after it (here the agent holds off reading
// for longer than the limit), the response is cut and the connection shut
// down, so that the agent never takes it for a whole answer; the collector
// then ends as after a dropped connection.
TEST_F(LargeResponseTest, AResponseThatOutrunsTheLimitAfterItsFirstPieceIsCut) {
  environment["KV_SCRIPT_TIMEOUT"] = "2";
  install.content("rows", "a;b;c;d;e;f;g;h;i;j;k;l\n");
  install.program("get_epoch", "fill {cache}epoch{1}.log 50000000 {content}rows");
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine(dataRequest("cut", "Epoch_All")));
  size_t received = 0;
  LineConnection::Wait wait = agent.readLinePieces(60000, [&](const char*, size_t length) {
    if (received == 0) std::this_thread::sleep_for(std::chrono::seconds(3));
    received += length;
  });
  EXPECT_EQ(wait, LineConnection::Wait::kClosed);
  EXPECT_GT(received, 0u);
  EXPECT_LT(received, 50000000u);
  EXPECT_EQ(collector.wait(), 0);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_epoch") + " exceeded the time limit of 2 seconds"));
  // Cut by the abandoned stream, or by the piece that the agent did not
  // take before the limit, whichever came first.
  EXPECT_NE(install.trace().find("Data response for id cut cut after "), std::string::npos);
}

// An agent that stops reading altogether holds the run no longer than its
// limit: the response's sends wait for the agent only until then, the
// response is cut and the connection shut down, the cache file goes and the
// folder's lock with it, and the collector ends as after a dropped
// connection.
TEST_F(LargeResponseTest, AnAgentThatStopsReadingDoesNotHoldTheRun) {
  environment["KV_SCRIPT_TIMEOUT"] = "2";
  install.content("rows", "a;b;c;d;e;f;g;h;i;j;k;l\n");
  install.program("get_epoch", "fill {cache}epoch{1}.log 56000000 {content}rows");
  ASSERT_NO_FATAL_FAILURE(startServing());
  Clock::time_point sent = Clock::now();
  ASSERT_TRUE(agent.sendLine(dataRequest("stuck", "Epoch_All")));
  EXPECT_EQ(collector.wait(30000), 0) << "the collector still waits for the agent";
  double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_epoch") + " exceeded the time limit of 2 seconds"));
  EXPECT_NE(install.trace().find("Data response for id stuck cut after "), std::string::npos);
  EXPECT_NE(install.trace().find(" bytes: its time limit passed; the connection is shut down"), std::string::npos);
}

}  // namespace
