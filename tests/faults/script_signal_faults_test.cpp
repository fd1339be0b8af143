// SPDX-License-Identifier: Apache-2.0
// kv_client asked to end by a signal (SIGTERM, SIGINT, SIGHUP) while one of
// its scripts runs: the script and what it started are ended first, the
// run's cache file is removed, one record says so, and then the collector
// ends as the signal would have ended it, so that its parent sees the
// signal. While no script runs the signal ends it at once, as it always
// did, and a signal that the agent had the collector ignore stays ignored.
// All of it is about POSIX signals; on Windows the file holds one test
// that says so.
#include <gtest/gtest.h>

#ifdef _WIN32
namespace {
TEST(ScriptSignalTest, IsAboutPosixSignalsAlone) {
  GTEST_SKIP() << "a Windows collector is not asked to end by a signal that it could put off";
}
}  // namespace
#else
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"
#include "support/signal_state.h"

namespace {

// A script that leaves a cache file and a background child and then runs
// on; calls/ready says that it has got that far.
const char kRunningScript[] =
    "pid {calls}script\nspawn {calls}child\nwrite {cache}epoch{1}.log a;b\nwrite {calls}ready x\nsleep 30000";

class ScriptSignalTest : public CollectorTest {
 protected:
  // Sends `signal` to the collector once the script has got going, and
  // waits for the collector's end; the time that took.
  std::chrono::steady_clock::duration signalWhileScriptRuns(int signal) {
    EXPECT_TRUE(waitForFile(install.folder.file("calls/ready")));
    auto start = std::chrono::steady_clock::now();
    kill(collector.pid(), signal);
    collector.wait(10000);
    return std::chrono::steady_clock::now() - start;
  }

  // Every process of the script has ended.
  void expectScriptEnded() {
    for (const char* pidFile : {"calls/script", "calls/child"}) {
      pid_t pid = pidFromFile(install.folder.file(pidFile));
      ASSERT_GT(pid, 0) << pidFile;
      EXPECT_TRUE(waitForProcessEnd(pid, 2000)) << pidFile;
    }
  }
};

struct Interruption {
  const char* name;
  int signal;
  const char* firstStep;  // of the script
};

// Names the case in test listings.
void PrintTo(const Interruption& c, std::ostream* out) { *out << c.name; }

class InterruptedRunTest : public ScriptSignalTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedRunTest, EndsTheScriptRemovesTheCacheFileAndEndsBySignal) {
  const Interruption& c = GetParam();
  install.program("get_epoch", std::string(c.firstStep) + "\n" + kRunningScript);
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine(dataRequest("i1", "Epoch_All")));
  // Within the grace period of 2 s (and a second for a loaded machine).
  EXPECT_LT(signalWhileScriptRuns(c.signal), std::chrono::seconds(3));
  EXPECT_EQ(collector.endingSignal(), c.signal);
  expectScriptEnded();
  EXPECT_TRUE(install.cacheFiles().empty());
  char name[16];
  std::snprintf(name, sizeof name, "SIG%s", sigabbrev_np(c.signal));
  EXPECT_EQ(install.tracedCount(std::string("Received ") + name + " while script " + install.tolvarHome +
                                "/pelmar6/get_epoch ran: the script was ended, and so is the collector"),
            1);
  // No answer, and no end-of-collection script: the session did not end
  // through a shutdown.
  EXPECT_TRUE(agent.waitForClose(2000));
  EXPECT_EQ(install.calls("end_collector"), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedRunTest,
                         ::testing::Values(Interruption{"Sigterm", SIGTERM, ""}, Interruption{"Sigint", SIGINT, ""},
                                           Interruption{"Sighup", SIGHUP, ""},
                                           Interruption{"SigtermToAScriptThatIgnoresIt", SIGTERM, "ignore-term"}),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                           return std::string(info.param.name);
                         });

// The end-of-collection script is ended the same way.
TEST_F(ScriptSignalTest, TheEndOfCollectionScriptIsEndedToo) {
  install.program("end_collector", kRunningScript);
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine("<shutdown/>"));
  EXPECT_LT(signalWhileScriptRuns(SIGTERM), std::chrono::seconds(3));
  EXPECT_EQ(collector.endingSignal(), SIGTERM);
  expectScriptEnded();
  EXPECT_TRUE(install.traced("Received SIGTERM while script " + install.tolvarHome +
                             "/pelmar6/end_collector ran: the script was ended, and so is the collector"));
}

// Between requests (after a script ran, as before the first) nothing is
// held: the signal ends the collector at once, without a record, and the
// end-of-collection script does not run.
TEST_F(ScriptSignalTest, WhileNoScriptRunsTheSignalEndsTheCollectorAtOnce) {
  install.program("get_epoch", "exit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("n1", "Epoch_All")),
            dataResponse("n1", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  kill(collector.pid(), SIGTERM);
  collector.wait(5000);
  EXPECT_EQ(collector.endingSignal(), SIGTERM);
  EXPECT_EQ(install.trace().find("Received SIGTERM"), std::string::npos);
  EXPECT_EQ(install.calls("end_collector"), "");
}

// A collector that the agent started with SIGHUP ignored keeps ignoring it
// while a script runs: the script is not disturbed and its rows are
// answered.
TEST_F(ScriptSignalTest, AnIgnoredSignalStaysIgnored) {
  install.program("get_epoch", "write {cache}epoch{1}.log a;b\nwrite {calls}ready x\nwait-for {calls}go 10000");
  {
    InheritedSignals inherited({SIGHUP}, {});
    ASSERT_NO_FATAL_FAILURE(startServing());
  }
  ASSERT_TRUE(agent.sendLine(dataRequest("h1", "Epoch_All")));
  ASSERT_TRUE(waitForFile(install.folder.file("calls/ready")));
  kill(collector.pid(), SIGHUP);
  install.folder.write("calls/go", "");
  std::string response;
  ASSERT_TRUE(agent.readLine(&response));
  EXPECT_EQ(response, dataResponse("h1", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(shutDown(), 0);
}

}  // namespace
#endif
