// SPDX-License-Identifier: Apache-2.0
#include "platform/script_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_side/child_process.h"
#include "platform/script_runner_control.h"
#include "support/signal_state.h"
#include "support/standin.h"
#include "support/temp_folder.h"

using namespace cpci;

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

// A script that a signal ended names it; one that cannot start says why.
TEST(ScriptRunnerTest, StatusIsExitCodeOr128PlusSignalOr127) {
  TempFolder dir;
  struct Case {
    std::string body;
    int status;
    int endSignal;
  } cases[] = {{"exit 0", 0, 0},
               {"exit 1", 1, 0},
               {"exit 255", 255, 0},
               {"exit 143", 143, 0},
               {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
               {"kill -SEGV $$", 128 + SIGSEGV, SIGSEGV},
               {"kill -KILL $$", 128 + SIGKILL, SIGKILL}};
  for (const Case& c : cases) {
    dir.write("s", "#!/bin/sh\n" + c.body + "\n", true);
    std::string script = dir.file("s");
    platform::ScriptOutcome outcome = run(script);
    EXPECT_EQ(outcome.status, c.status) << c.body;
    EXPECT_EQ(outcome.endSignal, c.endSignal) << c.body;
    EXPECT_STREQ(outcome.startFailure, "") << c.body;
  }
  platform::ScriptOutcome missing = run(dir.file("missing"));
  EXPECT_EQ(missing.status, 127);
  EXPECT_STREQ(missing.startFailure, "No such file or directory");
  dir.write("plain", "#!/bin/sh\nexit 0\n", false);
  platform::ScriptOutcome plain = run(dir.file("plain"));
  EXPECT_EQ(plain.status, 127);
  EXPECT_STREQ(plain.startFailure, "Permission denied");
}

// Close-on-exec covers what the process opened itself, not what its parent
// handed down open: a script still gets the standard streams alone.
TEST(ScriptRunnerTest, AScriptInheritsTheStandardStreamsAlone) {
  TempFolder dir;
  dir.write("held", "");
  int file = open(dir.file("held").c_str(), O_RDONLY);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int high = dup2(ends[0], 200);
  ASSERT_GE(file, 3);
  ASSERT_EQ(high, 200);
  std::string script = placeStandIn(dir, "s", "list-descriptors " + dir.file("open"));
  EXPECT_EQ(run(script).status, 0);
  EXPECT_EQ(dir.read("open"), "0 1 2 ");
  for (int descriptor : {file, ends[0], ends[1], high}) close(descriptor);
}

// The script leads a session and a process group of its own (/proc/<pid>/stat:
// "pid (name) state ppid pgrp session ..."), so that it and all it starts can
// be ended together and a terminal's signals reach it only through the caller.
TEST(ScriptRunnerTest, AScriptLeadsASessionOfItsOwn) {
  TempFolder dir;
  dir.write("s", "#!/bin/sh\necho $$ > " + dir.file("pid") + "\ncat /proc/$$/stat > " + dir.file("stat") + "\n", true);
  ASSERT_EQ(run(dir.file("s")).status, 0);
  long pid = std::stol(dir.read("pid"));
  std::string stat = dir.read("stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  EXPECT_EQ(parent, static_cast<long>(getpid())) << stat;
  EXPECT_EQ(group, pid) << stat;
  EXPECT_EQ(session, pid) << stat;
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
  // The caller's own mask is given back whole after each run.
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal = 1; signal < 32; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    EXPECT_EQ(sigismember(&after, signal), signal == SIGUSR2 || sigismember(&previousMask, signal) == 1 ? 1 : 0)
        << "signal " << signal;
  }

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

// The script's end comes as SIGCHLD, or, where that never comes, is learnt
// by asking for the script's status at short intervals; the limit holds
// either way.
class TimeLimitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { script_runner_control::setChildSignalIgnored(GetParam()); }
  void TearDown() override { script_runner_control::setChildSignalIgnored(false); }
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

  // The grandchild was signalled too. Init reaps it, whenever it next runs:
  // a zombie counts as ended.
  EXPECT_TRUE(waitForProcessEnd(std::stoi(dir.read("grandchild")), 2000));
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

struct EscapingScript {
  const char* name;
  const char* steps;  // before the script sleeps for 30 s
  int status;
  int outsideGroup;  // processes found outside the script's group
};

// Names the case in test listings.
void PrintTo(const EscapingScript& c, std::ostream* out) { *out << c.name; }

class EscapingScriptTest : public ::testing::TestWithParam<EscapingScript> {};

// However a script tries to slip away, it and every process it started are
// ended, and the outcome comes within the grace period of 2 s after the
// limit (and a second for a loaded machine). A background child that starts a session of its own has left the
// script's group: it is ended all the same, and counted.
TEST_P(EscapingScriptTest, EndsEveryProcessWithinTheGracePeriod) {
  const EscapingScript& c = GetParam();
  TempFolder dir;
  std::string script = placeStandIn(dir, "s",
                                    "let dir " + dir.file("") + "\nspawn {dir}child\n" + c.steps +
                                        "\nwrite {dir}ready x\nsleep 30000");
  std::vector<const char*> argv{script.c_str(), nullptr};
  auto start = std::chrono::steady_clock::now();
  platform::ScriptOutcome outcome = platform::runScript(script.c_str(), argv.data(), platform::Deadline::after(1000));
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(dir.exists("ready"));
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.endSignal, 0);
  EXPECT_EQ(outcome.processesOutsideGroup, c.outsideGroup);
  EXPECT_LT(elapsed, std::chrono::seconds(4));
  for (const char* pidFile : {"child", "session"}) {
    if (!dir.exists(pidFile)) continue;
    EXPECT_TRUE(waitForProcessEnd(std::stoi(dir.read(pidFile)), 2000)) << pidFile;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Platform, EscapingScriptTest,
    ::testing::Values(EscapingScript{"LeavesItsGroup", "leave-group", 128 + SIGTERM, 0},
                      EscapingScript{"LeavesItsGroupIgnoringSigterm", "ignore-term\nleave-group", 128 + SIGKILL, 0},
                      EscapingScript{"ChildInASessionOfItsOwn", "spawn-session {dir}session", 128 + SIGTERM, 1}),
    [](const ::testing::TestParamInfo<EscapingScript>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Platform, TimeLimitTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "AskingAtIntervals" : "BySigchld");
});

}  // namespace
