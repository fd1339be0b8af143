// SPDX-License-Identifier: Apache-2.0
// The cache folder: what opens (and how the file operations answer in a
// folder that did not), and its lock, which runs of one folder take in turn,
// by whatever path they name it. A lock is held by another thread here:
// flock belongs to the open folder, but a Windows mutex to its thread.
#include "platform/cache_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/path_separator.h"
#include "support/system_kind.h"
#include "support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace cpci;

namespace {

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(CacheFolderTest, OpensAFolderAndNamesTheFilesInIt) {
  TempFolder dir;
  dir.write("cache/epoch1.log", "a;b\n");
  platform::CacheFolder folder;
  ASSERT_EQ(folder.open(dir.file("cache").c_str()).outcome, platform::FileOutcome::kDone);
  EXPECT_TRUE(folder.isOpen());
  std::string path = dir.file("cache") + KV_PATH_SEPARATOR;
  EXPECT_EQ(folder.path(), path);
  std::string file = path + "epoch1.log";
  EXPECT_STREQ(folder.nameOf(file.c_str()), "epoch1.log");
  EXPECT_EQ(folder.nameOf(dir.file("epoch1.log").c_str()), nullptr);
  EXPECT_TRUE(platform::fileExists(folder, "epoch1.log"));
  folder.close();
  EXPECT_FALSE(folder.isOpen());
  EXPECT_FALSE(platform::fileExists(folder, "epoch1.log"));
}

// In a missing folder nothing exists and nothing can be created; in a
// folder that did not open (on POSIX a file in its place; Windows finds no
// file below a file, as below a missing folder) everything fails alike.
TEST(CacheFolderTest, AFolderThatIsNotOpenAnswersAsItsOpeningDid) {
  TempFolder dir;
  dir.write("file", "");
  struct Case {
    const char* relative;
    platform::FileOutcome opening;
  } cases[] = {{"missing", platform::FileOutcome::kMissing},
               {"file", kOnWindows ? platform::FileOutcome::kMissing : platform::FileOutcome::kFailed},
               {"file" KV_PATH_SEPARATOR, kOnWindows ? platform::FileOutcome::kMissing : platform::FileOutcome::kFailed}};
  for (const Case& c : cases) {
    platform::CacheFolder folder;
    platform::FileResult opened = folder.open(dir.file(c.relative).c_str());
    EXPECT_EQ(opened.outcome, c.opening) << c.relative;
    EXPECT_STRNE(opened.description, "") << c.relative;
    EXPECT_FALSE(folder.isOpen());
    EXPECT_FALSE(platform::fileExists(folder, "x"));
    EXPECT_EQ(platform::removeFile(folder, "x").outcome, c.opening) << c.relative;
    platform::FileResult written = platform::writeNewTextFile(folder, "x", "text");
    EXPECT_EQ(written.outcome, platform::FileOutcome::kFailed) << c.relative;
    EXPECT_STREQ(written.description, opened.description) << c.relative;
    platform::TextFileReader reader;
    EXPECT_EQ(reader.open(folder, "x").outcome, c.opening) << c.relative;
    char reason[platform::kReasonSize];
    EXPECT_EQ(folder.lock(platform::Deadline(), reason), platform::LockOutcome::kTaken);
  }
}

#ifndef _WIN32
// A folder that another user could swap for another is not opened.
TEST(CacheFolderTest, AFolderBelowAnUntrustedOneIsNotOpened) {
  TempFolder dir;
  dir.write("open/cache/x", "");
  ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
  platform::CacheFolder folder;
  EXPECT_EQ(folder.open(dir.file("open/cache").c_str()).outcome, platform::FileOutcome::kFailed);
  EXPECT_FALSE(folder.isOpen());
  EXPECT_EQ(folder.trust().trust, platform::Trust::kUntrusted);
  EXPECT_EQ(folder.trust().component, dir.file("open"));
  EXPECT_FALSE(platform::fileExists(folder, "x"));
}
#endif

// Takes the lock of `path` on a thread of its own and holds it until told.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    thread_ = std::thread([this, path] {
      platform::CacheFolder folder;
      char reason[platform::kReasonSize];
      taken_ = folder.open(path.c_str()).outcome == platform::FileOutcome::kDone &&
               folder.lock(platform::Deadline(), reason) == platform::LockOutcome::kTaken;
      holding_ = true;
      while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Holder() { release(); }
  bool taken() const { return taken_; }
  void release() {
    release_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> taken_{false};
  std::atomic<bool> holding_{false};
  std::atomic<bool> release_{false};
  std::thread thread_;
};

TEST(CacheFolderTest, ALockHeldElsewhereIsWaitedForUntilTheDeadline) {
  TempFolder dir;
  dir.write("cache/.keep", "");
  Holder holder(dir.file("cache"));
  ASSERT_TRUE(holder.taken());
  platform::CacheFolder folder;
  ASSERT_EQ(folder.open(dir.file("cache").c_str()).outcome, platform::FileOutcome::kDone);
  char reason[platform::kReasonSize];
  Clock::time_point start = Clock::now();
  EXPECT_EQ(folder.lock(platform::Deadline::after(200), reason), platform::LockOutcome::kStillHeld);
  EXPECT_GE(millisecondsSince(start), 200);
  EXPECT_LT(millisecondsSince(start), 2000);
  EXPECT_EQ(folder.lock(platform::Deadline::after(0), reason), platform::LockOutcome::kStillHeld);
  holder.release();
  EXPECT_EQ(folder.lock(platform::Deadline::after(0), reason), platform::LockOutcome::kTaken);
}

// A waiter takes the lock as soon as it is given back, not at its deadline:
// runs take turns without a pause between them.
TEST(CacheFolderTest, AWaiterTakesTheLockWhenItIsGivenBack) {
  TempFolder dir;
  dir.write("cache/.keep", "");
  auto holder = std::make_unique<Holder>(dir.file("cache"));
  ASSERT_TRUE(holder->taken());
  // Timed from before the releaser's pause, so that a slow open does not
  // eat into it.
  Clock::time_point start = Clock::now();
  std::thread releaser([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->release();
  });
  platform::CacheFolder folder;
  ASSERT_EQ(folder.open(dir.file("cache").c_str()).outcome, platform::FileOutcome::kDone);
  char reason[platform::kReasonSize];
  EXPECT_EQ(folder.lock(platform::Deadline::after(20000), reason), platform::LockOutcome::kTaken);
  EXPECT_GE(millisecondsSince(start), 250);
  EXPECT_LT(millisecondsSince(start), 5000);
  releaser.join();
}

// At the end of a run the lock is given back, and the next run's open by
// the same path finds the folder that the path names then, also when the
// folder was swapped for another in between (on Linux the folder is kept
// open from one run to the next while its way is unchanged).
TEST(CacheFolderTest, AfterARunTheLockIsFreeAndTheNextOpenFindsTheFolderOfThePath) {
  TempFolder dir;
  dir.write("cache/.keep", "");
  std::string path = dir.file("cache");
  platform::CacheFolder folder;
  char reason[platform::kReasonSize];
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(folder.open(path.c_str()).outcome, platform::FileOutcome::kDone) << run;
    ASSERT_EQ(folder.lock(platform::Deadline(), reason), platform::LockOutcome::kTaken) << run;
    folder.release();
    platform::CacheFolder other;
    ASSERT_EQ(other.open(path.c_str()).outcome, platform::FileOutcome::kDone) << run;
    EXPECT_EQ(other.lock(platform::Deadline::after(0), reason), platform::LockOutcome::kTaken) << run;
  }
  std::filesystem::rename(path, dir.file("old"));
  dir.write("cache/.keep", "");
  ASSERT_EQ(folder.open(path.c_str()).outcome, platform::FileOutcome::kDone);
  ASSERT_EQ(platform::writeNewTextFile(folder, "run.log", "x").outcome, platform::FileOutcome::kDone);
  EXPECT_TRUE(dir.exists("cache/run.log"));
  EXPECT_FALSE(dir.exists("old/run.log"));
}

// Every path to the folder meets the same lock: on POSIX through a link, on
// Windows in other letter case.
TEST(CacheFolderTest, EveryPathToTheFolderMeetsTheSameLock) {
  TempFolder dir;
  dir.write("Cache/.keep", "");
#ifdef _WIN32
  std::string other = dir.file("CACHE") + KV_PATH_SEPARATOR;
#else
  ASSERT_EQ(symlink(dir.file("Cache").c_str(), dir.file("link").c_str()), 0);
  std::string other = dir.file("link") + "/";
#endif
  Holder holder(dir.file("Cache"));
  ASSERT_TRUE(holder.taken());
  platform::CacheFolder folder;
  ASSERT_EQ(folder.open(other.c_str()).outcome, platform::FileOutcome::kDone);
  char reason[platform::kReasonSize];
  EXPECT_EQ(folder.lock(platform::Deadline::after(50), reason), platform::LockOutcome::kStillHeld);
  char who[platform::kReasonSize];
#ifdef _WIN32
  EXPECT_FALSE(folder.describeLockHolder(who));
  EXPECT_STREQ(who, platform::kUnknownLockHolder);
#else
  ASSERT_TRUE(folder.describeLockHolder(who));
  EXPECT_EQ(std::string(who).rfind("process " + std::to_string(getpid()) + " (", 0), 0u) << who;
#endif
  // A holder that the system does not name is "another process" on both.
  holder.release();
  EXPECT_FALSE(folder.describeLockHolder(who));
  EXPECT_STREQ(who, platform::kUnknownLockHolder);
}

}  // namespace
