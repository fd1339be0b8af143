// SPDX-License-Identifier: Apache-2.0
// Two collectors of one installation: two agents (each with its own agent
// home and scripts) whose collectors share the Korvane home, and so the
// cache folder. Cache file names follow the request ids alone, so requests
// with the same id meet at the same name; the collectors must take turns
// with the folder, so that each answers with its own script's rows.
#include <gtest/gtest.h>

#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

// The Epoch_All row that the script of collector `who` writes.
std::string rowOf(const std::string& who) { return row({who, "", "", "", "", "", "", "", "", "", "", ""}); }

class SharedCacheFolderTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(otherAgent.listening());
    otherEnvironment = other.collectorEnvironment(otherAgent.port());
    otherEnvironment["KV_TRACE"] = "all";
    // The other agent's collector finds the same Korvane home (on Windows
    // the registry value is the machine's one, which `install` set).
    if (!kOnWindows) otherEnvironment["KV_REGISTRY_DIR"] = install.registryRoot;
    other.program("end_collector");
  }

  // Gets the script of each collector to leave its own row in the shared
  // folder, and to stay a while after writing it: long enough for the other
  // collector's run of the same id to start meanwhile.
  void writeScripts(int holdMs) {
    for (Installation* each : {&install, &other}) {
      std::string who = each == &install ? "A" : "B";
      each->program("get_epoch", "write " + install.cacheHome + "epoch{1}.log " + who + ";;;;;;;;;;;\nsleep " +
                                     std::to_string(holdMs) + "\nexit 0");
    }
  }

  void startBoth() {
    ASSERT_NO_FATAL_FAILURE(startServing());
    ASSERT_TRUE(otherCollector.start(otherEnvironment));
    ASSERT_TRUE(otherAgent.accept(10000));
    std::string registration;
    ASSERT_TRUE(otherAgent.readLine(&registration, 10000));
  }

  int shutDownOther() {
    otherAgent.sendLine("<shutdown/>");
    return otherCollector.wait();
  }

  Installation other{TempInstallation::Registry::kUntouched};
  TestAgent otherAgent;
  CollectorProcess otherCollector;
  std::map<std::string, std::string> otherEnvironment;
};

TEST_F(SharedCacheFolderTest, RunsOfOneIdTakeTurnsAndEachAnswersWithItsOwnRows) {
  writeScripts(100);
  ASSERT_NO_FATAL_FAILURE(startBoth());
  constexpr int kRounds = 10;
  int wrong = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string id = "r" + std::to_string(round);
    // Both requests are out before either answer is read: the runs overlap.
    ASSERT_TRUE(agent.sendLine(dataRequest(id, "Epoch_All")));
    ASSERT_TRUE(otherAgent.sendLine(dataRequest(id, "Epoch_All")));
    std::string mine, theirs;
    ASSERT_TRUE(agent.readLine(&mine, 20000)) << id;
    ASSERT_TRUE(otherAgent.readLine(&theirs, 20000)) << id;
    bool right = mine == dataResponse(id, "Epoch_All", rowOf("A")) &&
                 theirs == dataResponse(id, "Epoch_All", rowOf("B"));
    EXPECT_TRUE(right) << "round " << round << "\nA: " << mine << "\nB: " << theirs;
    wrong += right ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0) << "of " << kRounds << " rounds";
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(shutDownOther(), 0);
  EXPECT_TRUE(install.cacheFiles().empty());
}

}  // namespace
