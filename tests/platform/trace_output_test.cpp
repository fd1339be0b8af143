// SPDX-License-Identifier: Apache-2.0
// The trace destination that KV_TRACE_FILE names, which must be a regular
// file that opens without waiting, and the sleep under SVC_Sleep, alike on
// every system: whole seconds, and no sleep at all for none or fewer.
// (Records and their destination are tested through the trace library,
// foundation/trace_test.)
#include "platform/trace_output.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/system_kind.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

// How long sleepSeconds(`seconds`) took, or nothing past `bound`: a sleep
// that outlasts it is left behind in its thread rather than hang the test.
bool sleptWithin(int seconds, std::chrono::seconds bound, std::chrono::steady_clock::duration* took) {
  auto woke = std::make_shared<std::atomic<bool>>(false);
  auto start = std::chrono::steady_clock::now();
  std::thread sleeper([seconds, woke] {
    platform::sleepSeconds(seconds);
    woke->store(true);
  });
  while (!woke->load() && std::chrono::steady_clock::now() - start < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *took = std::chrono::steady_clock::now() - start;
  if (!woke->load()) {
    sleeper.detach();
    return false;
  }
  sleeper.join();
  return true;
}

// A regular file is appended to, a missing one created; anything else is
// refused at once with the reason, nothing opened that could wait.
TEST(TraceOutputTest, OnlyARegularFileTakesTheRecords) {
  TempFolder dir;
  dir.write("log", "kept\n");
  dir.write("folder/inside", "");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("read fifo").c_str(), 0600), 0);
  int reader = open(dir.file("read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
#endif
  struct Case {
    std::string path;
    std::string why;  // "" when it opens
  } cases[] = {
      {dir.file("log"), ""},
      {dir.file("new"), ""},
      {dir.file("folder"), kOnWindows ? "?" : "a folder, not a regular file"},
      {dir.file("no folder/log"), "?"},
      {device, "a character device, not a regular file"},
#ifndef _WIN32
      {dir.file("fifo"), "a FIFO, not a regular file"},
      {dir.file("read fifo"), "a FIFO, not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    char why[160] = "";
    platform::TraceFile file = platform::openTraceFile(c.path.c_str(), why, sizeof why);
    EXPECT_EQ(file != platform::kNoTraceFile, c.why.empty()) << c.path << ": " << why;
    if (c.why == "?") {
      EXPECT_STRNE(why, "") << c.path << ": the system's words";
    } else if (!c.why.empty()) {
      EXPECT_EQ(why, c.why) << c.path;
    }
    if (file == platform::kNoTraceFile) continue;
    platform::writeTraceFile(file, "added\n", 6);
    platform::closeTraceFile(file);
  }
  EXPECT_EQ(dir.read("log"), "kept\nadded\n");
  EXPECT_EQ(dir.read("new"), "added\n");
#ifndef _WIN32
  close(reader);
#endif
}

TEST(TraceOutputTest, SleepsWholeSecondsAndNotAtAllForNoneOrFewer) {
  std::chrono::steady_clock::duration took{};
  for (int seconds : {0, -1, -2147483647 - 1}) {
    EXPECT_TRUE(sleptWithin(seconds, std::chrono::seconds(5), &took)) << seconds;
  }
  ASSERT_TRUE(sleptWithin(1, std::chrono::seconds(30), &took));
  EXPECT_GE(took, std::chrono::milliseconds(990));
}

}  // namespace
