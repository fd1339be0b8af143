// SPDX-License-Identifier: Apache-2.0
// The trace destination that KV_TRACE_FILE names, which must be a regular
// file of one name, opened without waiting and never through a link, and
// what became of its name; and the sleep under SVC_Sleep, alike on every
// system: whole seconds, and no sleep at all for none or fewer.
// (Records and their destination are tested through the trace library,
// foundation/trace_test.)
#include "platform/trace_output.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/path_trust.h"

#ifndef _WIN32
#include "support/account_names.h"
#endif
#include "support/system_kind.h"
#include "support/temp_folder.h"
#include "support/wine.h"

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

// What openTraceFile made of `path`: the outcome and why.
struct Opening {
  platform::TraceOpening outcome;
  std::string why;
};

Opening openAndAppend(const std::string& path, const char* text) {
  char why[platform::kTrustPathSize + 256] = "";
  platform::TraceFile file = platform::kNoTraceFile;
  platform::TraceFileIdentity identity;
  platform::TraceOpening outcome = platform::openTraceFile(path.c_str(), &file, &identity, why, sizeof why);
  EXPECT_EQ(file != platform::kNoTraceFile, outcome == platform::TraceOpening::kOpened) << path;
  if (file != platform::kNoTraceFile) {
    platform::writeTraceFile(file, text, std::strlen(text));
    platform::closeTraceFile(file);
  }
  return Opening{outcome, why};
}

bool makeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
  return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
#else
  return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}

// A regular file of one name is appended to, a missing one created;
// anything else is refused at once with the reason, nothing opened that
// could wait and nothing written through a link: a process that may run as
// root must not append its records to a file of someone else's choosing.
TEST(TraceOutputTest, OnlyARegularFileOfOneNameTakesTheRecords) {
  TempFolder dir;
  dir.write("log", "kept\n");
  dir.write("folder/inside", "");
  dir.write("linked", "kept\n");
  ASSERT_TRUE(makeHardLink(dir.file("linked"), dir.file("second name")));
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.file("read fifo").c_str(), 0600), 0);
  int reader = open(dir.file("read fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(symlink(dir.file("log").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("made through a link").c_str(), dir.file("dangling").c_str()), 0);
#endif
  using platform::TraceOpening;
  struct Case {
    std::string path;
    TraceOpening outcome;
    std::string why;  // "" when it opens; "?" for the system's words
  } cases[] = {
      {dir.file("log"), TraceOpening::kOpened, ""},
      {dir.file("new"), TraceOpening::kOpened, ""},
      {dir.file("folder"), kOnWindows ? TraceOpening::kFailed : TraceOpening::kRefused,
       kOnWindows ? "?" : "a folder, not a regular file"},
      {dir.file("no folder/log"), TraceOpening::kFailed, "?"},
      {device, TraceOpening::kRefused, "a character device, not a regular file"},
      {dir.file("second name"), TraceOpening::kRefused, "it has 2 names (hard links), and another may be anyone's"},
#ifndef _WIN32
      {dir.file("fifo"), TraceOpening::kRefused, "a FIFO, not a regular file"},
      {dir.file("read fifo"), TraceOpening::kRefused, "a FIFO, not a regular file"},
      {dir.file("link"), TraceOpening::kRefused, "a symbolic link, not a regular file"},
      {dir.file("dangling"), TraceOpening::kRefused, "a symbolic link, not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    Opening opening = openAndAppend(c.path, "added\n");
    EXPECT_EQ(opening.outcome, c.outcome) << c.path << ": " << opening.why;
    if (c.why == "?") {
      EXPECT_NE(opening.why, "") << c.path << ": the system's words";
    } else {
      EXPECT_EQ(opening.why, c.why) << c.path;
    }
  }
  EXPECT_EQ(dir.read("log"), "kept\nadded\n");
  EXPECT_EQ(dir.read("new"), "added\n");
  EXPECT_EQ(dir.read("linked"), "kept\n");
  EXPECT_FALSE(dir.exists("made through a link"));
#ifndef _WIN32
  close(reader);
#endif
}

#ifndef _WIN32
// Root may write anywhere: a file that another user owns, or one below a
// folder that another user could rename or fill (and so put a link or their
// own file where the trace file was), is refused. The trace file's own
// folder is judged as the cache folder is: it may be anyone's, since what is
// opened in it is never a link, another user's file or a second name.
TEST(TraceOutputTest, AFileOrWayOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give a file or folder to another user";
  constexpr uid_t kOtherUser = 65534;
  TempFolder dir;
  dir.write("theirs", "kept\n");
  dir.write("their way/logs/log", "kept\n");
  dir.write("their logs/log", "kept\n");
  for (const char* theirs : {"theirs", "their way", "their logs"}) {
    ASSERT_EQ(chown(dir.file(theirs).c_str(), kOtherUser, kOtherUser), 0) << theirs;
  }
  const std::string wayRefused =
      "another user could change the way to it: " + dir.file("their way") + " belongs to " + userNameOf(65534) + ", neither root nor this user";
  struct Case {
    std::string path;
    std::string why;  // "" when it opens
  } cases[] = {
      {dir.file("theirs"), "it belongs to " + userNameOf(65534) + ", neither root nor this user"},
      {dir.file("their way/logs/log"), wayRefused},
      {dir.file("their way/logs/new"), wayRefused},
      {dir.file("their logs/log"), ""},
  };
  for (const Case& c : cases) {
    Opening opening = openAndAppend(c.path, "added\n");
    EXPECT_EQ(opening.outcome, c.why.empty() ? platform::TraceOpening::kOpened : platform::TraceOpening::kRefused)
        << c.path;
    EXPECT_EQ(opening.why, c.why) << c.path;
  }
  EXPECT_EQ(dir.read("theirs"), "kept\n");
  EXPECT_EQ(dir.read("their way/logs/log"), "kept\n");
  EXPECT_FALSE(dir.exists("their way/logs/new"));
  EXPECT_EQ(dir.read("their logs/log"), "kept\nadded\n");
}
#endif

bool renameFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileA(from.c_str(), to.c_str()) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// What logrotate does to a file that is open: renamed (and a new file made
// in its place), or removed. The open file is still named, renamed while it
// keeps a name, and removed once it has none.
TEST(TraceOutputTest, TellsWhatBecameOfTheFilesName) {
  using platform::TraceFileFate;
  TempFolder dir;
  const std::string path = dir.file("trace.log");
  char why[platform::kTrustPathSize + 256] = "";
  platform::TraceFile file = platform::kNoTraceFile;
  platform::TraceFileIdentity identity;
  ASSERT_EQ(platform::openTraceFile(path.c_str(), &file, &identity, why, sizeof why), platform::TraceOpening::kOpened)
      << why;
  EXPECT_EQ(platform::traceFileFate(path.c_str(), file, identity), TraceFileFate::kNamed);
  ASSERT_TRUE(renameFile(path, dir.file("trace.log.1")));
  EXPECT_EQ(platform::traceFileFate(path.c_str(), file, identity), TraceFileFate::kRenamed);
  dir.write("trace.log", "");
  EXPECT_EQ(platform::traceFileFate(path.c_str(), file, identity), TraceFileFate::kRenamed);
  ASSERT_TRUE(std::filesystem::remove(dir.file("trace.log.1")));
#ifdef _WIN32
  // Windows tells a deleted file that is still open by its pending deletion.
  if (runningUnderWine()) {
    platform::closeTraceFile(file);
    GTEST_SKIP() << "Wine does not report the pending deletion of a file that is open";
  }
#endif
  EXPECT_EQ(platform::traceFileFate(path.c_str(), file, identity), TraceFileFate::kRemoved);
  platform::writeTraceFile(file, "lost\n", 5);
  platform::closeTraceFile(file);
  EXPECT_EQ(dir.read("trace.log"), "");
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
