// SPDX-License-Identifier: Apache-2.0
// Two collectors of one installation: two agents (each with its own agent
// home and scripts) whose collectors share the Korvane home, and so the
// cache folder. Cache file names follow the request ids alone, so requests
// with the same id meet at the same name; the collectors must take turns
// with the folder, so that each answers with its own script's rows.
#include <gtest/gtest.h>

#include <chrono>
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

// A run that waits for another's lock longer than a second says whom it
// waits for (on POSIX the process that holds it; a Windows mutex does not
// tell), and then takes its turn.
TEST_F(SharedCacheFolderTest, AWaitBeyondTheGraceNamesTheHolder) {
  install.program("get_epoch", "write " + install.cacheHome + "epoch{1}.log A;;;;;;;;;;;\nsleep 3000\nexit 0");
  other.program("get_epoch", "write " + install.cacheHome + "epoch{1}.log B;;;;;;;;;;;\nexit 0");
  ASSERT_NO_FATAL_FAILURE(startBoth());
  ASSERT_TRUE(agent.sendLine(dataRequest("w", "Epoch_All")));
  ASSERT_TRUE(waitForFile(install.cacheHome + "epochw.log"));
  ASSERT_TRUE(otherAgent.sendLine(dataRequest("w", "Epoch_All")));
  std::string mine, theirs;
  ASSERT_TRUE(agent.readLine(&mine, 20000));
  ASSERT_TRUE(otherAgent.readLine(&theirs, 20000));
  EXPECT_EQ(mine, dataResponse("w", "Epoch_All", rowOf("A")));
  EXPECT_EQ(theirs, dataResponse("w", "Epoch_All", rowOf("B")));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(shutDownOther(), 0);
  std::string waiting = "Waiting for cache folder " + install.cacheHome + ": its lock is held by ";
  std::string trace = other.trace();
  size_t at = trace.find(waiting);
  ASSERT_NE(at, std::string::npos) << trace;
  std::string holder = trace.substr(at + waiting.size(), trace.find('\n', at) - at - waiting.size());
  if (kOnWindows) {
    EXPECT_EQ(holder, "another process");
  } else {
    EXPECT_EQ(holder.rfind("process ", 0), 0u) << holder;
    EXPECT_NE(holder.find(" (kv_client)"), std::string::npos) << holder;
  }
  EXPECT_EQ(install.trace().find(waiting), std::string::npos);
}

// Waiting for the lock counts against KV_SCRIPT_TIMEOUT: a run still waiting
// at its limit is answered 5 and touches nothing; the holder's run goes on.
TEST_F(SharedCacheFolderTest, TheWaitCountsAgainstTheTimeLimit) {
  install.program("get_epoch", "write " + install.cacheHome + "epoch{1}.log A;;;;;;;;;;;\nsleep 2500\nexit 0");
  other.program("get_epoch", "write " + install.cacheHome + "epoch{1}.log B;;;;;;;;;;;\nexit 0");
  otherEnvironment["KV_SCRIPT_TIMEOUT"] = "1";
  ASSERT_NO_FATAL_FAILURE(startBoth());
  ASSERT_TRUE(agent.sendLine(dataRequest("t", "Epoch_All")));
  ASSERT_TRUE(waitForFile(install.cacheHome + "epocht.log"));
  auto start = std::chrono::steady_clock::now();
  std::string theirs;
  ASSERT_TRUE(otherAgent.sendLine(dataRequest("t", "Epoch_All")));
  ASSERT_TRUE(otherAgent.readLine(&theirs, 20000));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(theirs, errorResponse("t", "Epoch_All", 5));
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(2400));
  std::string mine;
  ASSERT_TRUE(agent.readLine(&mine, 20000));
  EXPECT_EQ(mine, dataResponse("t", "Epoch_All", rowOf("A")));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(shutDownOther(), 0);
  EXPECT_EQ(other.calls("get_epoch"), "");
  EXPECT_TRUE(other.traced("Cache folder " + install.cacheHome +
                           " was still locked by another run at the time limit of 1 seconds"));
}

}  // namespace
