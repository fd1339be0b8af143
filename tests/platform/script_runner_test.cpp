#include "platform/script_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace {

platform::ScriptOutcome run(const std::string& path, std::initializer_list<const char*> args = {},
                            int timeoutSeconds = 0) {
  std::vector<const char*> argv{path.c_str()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(nullptr);
  return platform::runScript(path.c_str(), argv.data(), timeoutSeconds);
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

TEST(ScriptRunnerTest, TimeLimitEndsTheWholeProcessGroup) {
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

TEST(ScriptRunnerTest, ScriptWithinTheLimitIsNotDisturbed) {
  TempFolder dir;
  dir.write("s", "#!/bin/sh\nexit 3\n", true);
  std::string script = dir.file("s");
  platform::ScriptOutcome outcome = run(script, {}, 5);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_FALSE(outcome.timedOut);
}

}  // namespace
