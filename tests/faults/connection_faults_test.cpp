// SPDX-License-Identifier: Apache-2.0
// kv_client when the agent goes away: while the collector waits for a
// request, while a script runs, and in the middle of a line. Each ends as a
// shutdown does: the connection is closed, the end-of-collection script
// runs and the exit code is 0; a request cut off is never served.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

enum class Drop { kClose, kReset };

struct DropCase {
  const char* name;
  std::string sentBefore;  // bytes the agent writes before it goes
  bool scriptRunning;      // the agent goes while get_epoch runs
  Drop how;
};

// Names the case in test listings.
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class ConnectionDropTest : public CollectorTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(ConnectionDropTest, EndsAsAShutdown) {
  const DropCase& drop = GetParam();
  // get_epoch holds on until the test has dropped the connection.
  install.program("get_epoch", "wait-for {calls}go 10000\nwrite {cache}epoch{1}.log a;b");
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.send(drop.sentBefore));
  if (drop.scriptRunning) {
    ASSERT_TRUE(waitForFile(install.folder.file("calls/get_epoch")));
  }
  if (drop.how == Drop::kClose) {
    agent.closeConnection();
  } else {
    agent.resetConnection();
  }
  install.folder.write("calls/go", "");

  EXPECT_EQ(collector.wait(), 0);
  EXPECT_EQ(install.calls("get_epoch"), drop.scriptRunning ? "1|\n" : "");
  EXPECT_EQ(install.calls("end_collector"), "\n");
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_TRUE(install.traced("Received CP_SHUTDOWN"));
  // After a reset the response cannot be written.
  EXPECT_EQ(install.traced("Failed to send data"), drop.scriptRunning && drop.how == Drop::kReset);
}

const std::string kRequest = "<dataRequest id=\"1\"><attrGroup name=\"Epoch_All\"/></dataRequest>";

INSTANTIATE_TEST_SUITE_P(
    Faults, ConnectionDropTest,
    ::testing::Values(DropCase{"WhileWaiting", "", false, Drop::kClose},
                      DropCase{"WhileWaitingWithReset", "", false, Drop::kReset},
                      DropCase{"WhileTheScriptRuns", kRequest + "\n", true, Drop::kClose},
                      DropCase{"WhileTheScriptRunsWithReset", kRequest + "\n", true, Drop::kReset},
                      DropCase{"InTheMiddleOfALine", kRequest.substr(0, 30), false, Drop::kClose},
                      DropCase{"AfterALineWithoutItsLineFeed", kRequest, false, Drop::kClose}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace
