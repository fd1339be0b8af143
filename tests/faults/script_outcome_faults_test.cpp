// SPDX-License-Identifier: Apache-2.0
// kv_client's answer tells how a script really ended, whatever the script
// or the agent that started the collector does: a script that outran
// KV_SCRIPT_TIMEOUT is a failure even when it traps SIGTERM and exits as if
// all went well; the limit holds when the collector has no descriptor left;
// an agent that starts the collector with SIGCHLD ignored still gets the
// scripts' real results; and scripts start with every signal at its default
// action and none blocked, whatever the collector inherited. All of it is
// about POSIX signals and resource limits; on Windows, where a
// script ends only through the job object at the limit, the file holds one
// test that says so.
#include <gtest/gtest.h>

#ifdef _WIN32
namespace {
TEST(ScriptOutcomeTest, IsAboutPosixSignalsAlone) {
  GTEST_SKIP() << "signals, SIGCHLD, signal masks and resource limits are POSIX; the Windows time limit is tested by "
                  "ScriptFaultTest and ScriptRunnerWindowsTest";
}
}  // namespace
#else
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/collector_session.h"
#include "fault_support.h"
#include "support/signal_state.h"

namespace {

class ScriptOutcomeTest : public CollectorTest {
 protected:
  // The collector process: the one child of this test running kv_client.
  pid_t collectorPid() const {
    std::vector<pid_t> running = childrenRunning(KV_CLIENT_PATH);
    return running.size() == 1 ? running.front() : -1;
  }
  // startServing() for a collector started by an agent that ignores and
  // blocks the given signals.
  void startServingInheriting(std::initializer_list<int> ignored, std::initializer_list<int> blocked) {
    InheritedSignals inherited(ignored, blocked);
    startServing();
  }
};

struct TrappingScript {
  const char* name;
  const char* group;
  const char* script;
  // Run by the script's SIGTERM trap: it leaves a result that would pass as
  // an answer, then exits with the status that goes with it.
  std::string (*trap)(const Installation& install);
};

// Names the case in test listings.
void PrintTo(const TrappingScript& c, std::ostream* out) { *out << c.name; }

class TrappingScriptTest : public ScriptOutcomeTest, public ::testing::WithParamInterface<TrappingScript> {};

// The limit ends the script with SIGTERM; the script catches it, leaves a
// result and exits 0 (or 1, "no epochs", for Epoch_All). It still outran
// the limit: result 5, and what it left is deleted unread.
TEST_P(TrappingScriptTest, AScriptThatOutranTheLimitIsAFailureWhateverItsStatus) {
  const TrappingScript& c = GetParam();
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  install.script(c.script, "trap \"" + c.trap(install) + "\" TERM\nsleep 30");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("t1", c.group)), errorResponse("t1", c.group, 5));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Script " + install.tolvarHome + "/pelmar6/" + c.script +
                             " exceeded the time limit of 1 seconds"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TrappingScriptTest,
    ::testing::Values(
        TrappingScript{"EpochRowsAndExitZero", "Epoch", "get_one_epoch",
                       [](const Installation& install) {
                         return "echo 'a;b;c' > " + install.cacheFileOfScript("epochdp") + "; exit 0";
                       }},
        TrappingScript{"EpochAllExitOne", "Epoch_All", "get_epoch",
                       [](const Installation&) { return std::string("exit 1"); }},
        TrappingScript{"PacketReferencesNoneAndExitZero", "Packet_References", "list_one_pkt",
                       [](const Installation& install) {
                         return "rm " + install.cacheFileOfScript("pktref") + "; exit 0";
                       }}),
    [](const ::testing::TestParamInfo<TrappingScript>& info) { return std::string(info.param.name); });

// The lowest descriptor number that `pid` has free.
int lowestFreeDescriptor(pid_t pid) {
  std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  int number = 0;
  while (std::filesystem::exists(std::filesystem::symlink_status(folder + std::to_string(number)))) ++number;
  return number;
}

// A collector that has no descriptor left once it holds the cache folder
// still keeps the limit: the script, which would sleep for 15 s, is ended
// and answered 5 within the 10 s that request() waits.
TEST_F(ScriptOutcomeTest, TheLimitHoldsWithNoDescriptorLeft) {
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  // The script is started under the collector's descriptor limit: bash
  // copes with that where sh does not, and raises its own limit again.
  // Request w0 gets the fixed row at once.
  install.folder.write("tolvar/pelmar6/get_epoch",
                       "#!/bin/bash\nulimit -n 1024\n[ \"$1\" = w0 ] && exit 1\nsleep 15\n", true);
  ASSERT_NO_FATAL_FAILURE(startServing());
  // A first request while descriptors are free: the sanitizer builds need
  // some for their own checks the first time each path runs.
  EXPECT_EQ(request(dataRequest("w0", "Epoch_All")),
            dataResponse("w0", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  pid_t pid = collectorPid();
  ASSERT_GT(pid, 0);
  rlimit original{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0);
  // One descriptor is left: the run's cache folder takes it, and none is
  // left while the script runs.
  rlimit full = original;
  full.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor(pid)) + 1;
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &full, nullptr), 0);

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request(dataRequest("p1", "Epoch_All")), errorResponse("p1", "Epoch_All", 5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Script " + install.tolvarHome + "/pelmar6/get_epoch exceeded the time limit of 1 seconds"));
}

// A background child that starts a session of its own has left the
// script's process group: it is ended with the script at the limit all the
// same, within the grace period, and the error trace says so.
TEST_F(ScriptOutcomeTest, AChildInASessionOfItsOwnIsEndedWithTheScript) {
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  install.program("get_epoch", "spawn-session {calls}session\nsleep 30000");
  ASSERT_NO_FATAL_FAILURE(startServing());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request(dataRequest("e1", "Epoch_All")), errorResponse("e1", "Epoch_All", 5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  pid_t session = pidFromFile(install.folder.file("calls/session"));
  ASSERT_GT(session, 0);
  EXPECT_TRUE(waitForProcessEnd(session, 2000));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Script " + install.tolvarHome +
                             "/pelmar6/get_epoch: 1 of its processes had left its process group; they were "
                             "signalled too, not waited for"));
}

// A descriptor that the agent handed down to the collector open (not
// close-on-exec) does not reach the scripts; nor does any of the
// collector's own (the connection, the trace file).
TEST_F(ScriptOutcomeTest, ScriptsInheritTheStandardStreamsAlone) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(dup2(ends[1], 100), 100);
  install.program("get_epoch", "list-descriptors {calls}open");
  startServing();
  for (int descriptor : {ends[0], ends[1], 100}) close(descriptor);
  if (HasFatalFailure()) return;
  EXPECT_EQ(request(dataRequest("f1", "Epoch_All")), errorResponse("f1", "Epoch_All", 1));
  EXPECT_EQ(install.folder.read("calls/open"), "0 1 2 ");
  EXPECT_EQ(shutDown(), 0);
}

class IgnoredChildSignalTest : public ScriptOutcomeTest, public ::testing::WithParamInterface<const char*> {};

// With SIGCHLD ignored the system reaps the collector's scripts itself and
// no wait could report a status; the collector restores the default action
// at start-up, so every script's real result is answered, with the time
// limit and without it, and the end-of-collection script runs.
TEST_P(IgnoredChildSignalTest, ScriptResultsAreAnsweredAsUsual) {
  if (*GetParam() != '\0') environment["KV_SCRIPT_TIMEOUT"] = GetParam();
  install.script("get_epoch", "echo 'a;b' > " + install.cacheFileOfScript("epoch"));
  install.script("get_one_epoch", "exit 1");
  ASSERT_NO_FATAL_FAILURE(startServingInheriting({SIGCHLD}, {}));
  std::vector<std::string> values(12, "");
  values.front() = "a";
  values.back() = "b";
  EXPECT_EQ(request(dataRequest("c1", "Epoch_All")), dataResponse("c1", "Epoch_All", row(values)));
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("c2", "Epoch")), errorResponse("c2", "Epoch", 5));
  EXPECT_TRUE(install.traced("\nCommand returned with status 1"));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("end_collector"), "\n");
}

INSTANTIATE_TEST_SUITE_P(Faults, IgnoredChildSignalTest, ::testing::Values("", "30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param != '\0' ? "WithTimeLimit" : "WithoutTimeLimit");
                         });

// What the collector inherits is not handed on: a script starts with no
// signal ignored and none blocked.
TEST_F(ScriptOutcomeTest, ScriptsStartWithDefaultSignalsAndAnEmptyMask) {
  install.folder.write("tolvar/pelmar6/get_epoch", statusCopyingScript(install.folder.file("calls/status"), 0), true);
  ASSERT_NO_FATAL_FAILURE(
      startServingInheriting({SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGPIPE}, {SIGUSR2, SIGTERM, SIGALRM}));
  EXPECT_EQ(request(dataRequest("d1", "Epoch_All")), errorResponse("d1", "Epoch_All", 1));
  std::string status = install.folder.read("calls/status");
  EXPECT_EQ(signalSet(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(signalSet(status, "SigIgn") & kStandardSignals, 0u) << status;
  EXPECT_EQ(shutDown(), 0);
}

}  // namespace
#endif
