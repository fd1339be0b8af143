// SPDX-License-Identifier: Apache-2.0
#include "platform/script_runner.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/script_runner_control.h"
#include "support/signal_state.h"
#include "support/temp_folder.h"

namespace {

platform::ScriptOutcome run(const std::string& path, std::initializer_list<const char*> args = {},
                            int timeoutSeconds = 0) {
  std::vector<const char*> argv{path.c_str()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  platform::Deadline deadline = timeoutSeconds > 0 ? platform::Deadline::after(timeoutSeconds * 1000) : platform::Deadline();
  return platform::runScript(path.c_str(), argv.data(), deadline);
}

TEST(ScriptRunnerTest, ArgumentsReachTheScriptUnchangedWithoutAShell) {
  TempFolder dir;
  std::string out = dir.file("args");
  dir.write("s", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + out + "\n", true);
  std::string script = dir.file("s");
  platform::ScriptOutcome outcome = run(script, {"a b", "$(touch " "/tmp/kv_never)", "x;y", "", "'q'"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(dir.read("args"), "[a b][$(touch /tmp/kv_never)][x;y][]['q']");
}

TEST(ScriptRunnerTest, StatusIsExitCodeOr128PlusSignalOr127) {
  TempFolder dir;
  struct Case {
    std::string body;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM},
               {"kill -KILL $$", 128 + SIGKILL}};
  for (const Case& c : cases) {
    dir.write("s", "#!/bin/sh\n" + c.body + "\n", true);
    std::string script = dir.file("s");
    EXPECT_EQ(run(script).status, c.status) << c.body;
  }
  EXPECT_EQ(run(dir.file("missing")).status, 127);
  dir.write("plain", "#!/bin/sh\nexit 0\n", false);
  EXPECT_EQ(run(dir.file("plain")).status, 127);
}

// A caller that ignores SIGCHLD cannot learn its scripts' status until
// prepareForScripts() restores the default action; whatever else the caller
// ignores or blocks, the script starts with default actions and no signal
// blocked (the C library's own signals 32 and 33 aside).
TEST(ScriptRunnerTest, StatusAndDefaultSignalsWhateverTheCallerInherited) {
  TempFolder dir;
  dir.write("s", statusCopyingScript(dir.file("status"), 3), true);
  std::string script = dir.file("s");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction childAction {}, hangUpAction {};
  sigaction(SIGCHLD, &ignore, &childAction);
  sigaction(SIGHUP, &ignore, &hangUpAction);
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);

  EXPECT_EQ(run(script).status, 127);
  platform::prepareForScripts();
  EXPECT_EQ(run(script).status, 3);
  EXPECT_EQ(run(script, {}, 5).status, 3);
  std::string status = dir.read("status");
  EXPECT_EQ(signalSet(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(signalSet(status, "SigIgn") & kStandardSignals, 0u) << status;

  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  sigaction(SIGHUP, &hangUpAction, nullptr);
  sigaction(SIGCHLD, &childAction, nullptr);
}

// A run whose deadline has passed before the script would start (the time
// went on waiting for something else) starts nothing.
TEST(ScriptRunnerTest, APassedDeadlineStartsNothing) {
  TempFolder dir;
  dir.write("s", "#!/bin/sh\ntouch " + dir.file("ran") + "\n", true);
  std::string script = dir.file("s");
  const char* argv[] = {script.c_str(), nullptr};
  platform::ScriptOutcome outcome = platform::runScript(script.c_str(), argv, platform::Deadline::after(0));
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_FALSE(dir.exists("ran"));
}

// The limit is watched through a pidfd, or, where none can be had, by
// asking for the script's status at short intervals; it holds either way.
class TimeLimitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { script_runner_control::setPidfdRefused(GetParam()); }
  void TearDown() override { script_runner_control::setPidfdRefused(false); }
};

TEST_P(TimeLimitTest, EndsTheWholeProcessGroup) {
  TempFolder dir;
  std::string pidFile = dir.file("grandchild");
  dir.write("s", "#!/bin/sh\nsleep 60 &\necho $! > " + pidFile + "\nsleep 60\n", true);
  std::string script = dir.file("s");
  auto start = std::chrono::steady_clock::now();
  platform::ScriptOutcome outcome = run(script, {}, 1);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
  EXPECT_LT(elapsed, std::chrono::seconds(10));

  pid_t grandchild = std::stoi(dir.read("grandchild"));
  // The grandchild was signalled too; it is reaped by init, so wait briefly.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(grandchild, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

// A script that ignores SIGTERM is killed after the grace period. (It
// gives up by itself after about 30 s, so that a lapsed limit fails the test
// without leaving it behind.)
TEST_P(TimeLimitTest, IgnoringSigtermOnlyDelaysTheEnd) {
  TempFolder dir;
  dir.write("s", "#!/bin/sh\ntrap '' TERM\ni=0\nwhile [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n", true);
  std::string script = dir.file("s");
  auto start = std::chrono::steady_clock::now();
  platform::ScriptOutcome outcome = run(script, {}, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.status, 128 + SIGKILL);
}

// A script that ends within the limit is reported as it ended, soon after
// its end, not at the limit.
TEST_P(TimeLimitTest, ScriptWithinTheLimitIsNotDisturbed) {
  TempFolder dir;
  dir.write("s", "#!/bin/sh\nsleep 0.2\nexit 3\n", true);
  std::string script = dir.file("s");
  auto start = std::chrono::steady_clock::now();
  platform::ScriptOutcome outcome = run(script, {}, 30);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.timedOut);
}

INSTANTIATE_TEST_SUITE_P(Platform, TimeLimitTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "WithoutPidfd" : "WithPidfd");
});

}  // namespace
