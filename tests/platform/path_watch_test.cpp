// SPDX-License-Identifier: Apache-2.0
// The watch of judged ways (Linux): a verdict is given back without a walk
// while its way is as it was, and every change that could alter it is seen
// by the very next judging: a mode or owner changed (through any name of
// the file), a folder renamed and a link planted in its place, a script
// replaced, a folder that a link leads into opened to others, a file system
// mounted on the way. What a collection run does itself (its cache files,
// its lock, its script) and what others do beside the way keep the verdict.
// Each case lays out a tree in a test folder: a/b/cache/, a/b/script. The
// cases that give a component to another user or mount need root.
#include "platform/path_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/cache_folder.h"
#include "platform/path_trust.h"
#include "platform/script_runner.h"
#include "platform/text_file.h"
#include "support/temp_folder.h"

using namespace cpci;

namespace {

using platform::Trust;

constexpr uid_t kOtherUser = 65534;

long waysWalked() { return platform::pathWatch().waysWalked(); }

platform::PathTrust judge(const std::string& path, bool isFile) {
  return isFile ? platform::verifyFilePath(path.c_str()) : platform::verifyFolderPath(path.c_str());
}

void layOut(const TempFolder& dir) {
  dir.write("a/b/cache/.keep", "");
  dir.write("a/b/script", "#!/bin/sh\n", true);
  dir.write("open/real/cache/.keep", "");
  for (const char* folder : {"a", "a/b", "open", "open/real"}) chmod(dir.file(folder).c_str(), 0755);
  chmod(dir.file("a/b/script").c_str(), 0755);
}

void setMode(const TempFolder& dir, const char* relative, mode_t mode) {
  ASSERT_EQ(chmod(dir.file(relative).c_str(), mode), 0) << relative;
}

void link(const TempFolder& dir, const std::string& target, const char* relative) {
  ASSERT_EQ(symlink(target.c_str(), dir.file(relative).c_str()), 0) << relative;
}

void rename(const TempFolder& dir, const char* from, const char* to) {
  ASSERT_EQ(std::rename(dir.file(from).c_str(), dir.file(to).c_str()), 0) << from;
}

struct ChangeCase {
  const char* name;
  bool needsRoot;
  void (*prepare)(const TempFolder& dir);  // before the way is judged and kept
  void (*change)(const TempFolder& dir);   // between two judgings
  const char* judged;
  bool isFile;
  Trust trust;            // at the judging after the change
  const char* component;  // at fault then, in the test folder
};

void nothing(const TempFolder&) {}

const ChangeCase kChanges[] = {
    {"a folder above made writable by every user", false, nothing, [](const TempFolder& d) { setMode(d, "a", 0777); },
     "a/b/cache", false, Trust::kUntrusted, "a"},
    {"a folder above given to another user", true, nothing,
     [](const TempFolder& d) { ASSERT_EQ(chown(d.file("a/b").c_str(), kOtherUser, kOtherUser), 0); }, "a/b/cache",
     false, Trust::kUntrusted, "a/b"},
    {"a folder above made writable by its group", false, nothing,
     [](const TempFolder& d) {
       if (geteuid() == 0) {
         ASSERT_EQ(chown(d.file("a").c_str(), static_cast<uid_t>(-1), kOtherUser), 0);
       }
       setMode(d, "a", 0775);
     },
     "a/b/cache", false, Trust::kGroupWritable, "a"},
    {"the script made writable by every user", false, nothing,
     [](const TempFolder& d) { setMode(d, "a/b/script", 0777); }, "a/b/script", true, Trust::kUntrusted, "a/b/script"},
    // A hard link elsewhere is another name of the same file: no event
    // reaches the script's folder, only the file itself.
    {"the script made writable through another of its names", false,
     [](const TempFolder& d) { ASSERT_EQ(::link(d.file("a/b/script").c_str(), d.file("open/twin").c_str()), 0); },
     [](const TempFolder& d) { setMode(d, "open/twin", 0777); }, "a/b/script", true, Trust::kUntrusted, "a/b/script"},
    {"the script replaced by one writable by every user", false, nothing,
     [](const TempFolder& d) {
       d.write("a/b/new", "#!/bin/sh\n", true);
       setMode(d, "a/b/new", 0777);
       rename(d, "a/b/new", "a/b/script");
     },
     "a/b/script", true, Trust::kUntrusted, "a/b/script"},
    {"a missing script made, writable by every user", false, nothing,
     [](const TempFolder& d) {
       d.write("a/b/later", "#!/bin/sh\n", true);
       setMode(d, "a/b/later", 0777);
     },
     "a/b/later", true, Trust::kUntrusted, "a/b/later"},
    // The attack: a folder on the way renamed, and a link put in its place
    // that leads below a folder open to every user.
    {"a folder renamed and a link planted in its place", false,
     [](const TempFolder& d) { setMode(d, "open", 0777); },
     [](const TempFolder& d) {
       rename(d, "a/b", "a/old");
       link(d, "../open/real", "a/b");
     },
     "a/b/cache", false, Trust::kUntrusted, "open"},
    {"the folder a link leads into made writable by every user", false,
     [](const TempFolder& d) { link(d, d.file("open/real"), "a/link"); },
     [](const TempFolder& d) { setMode(d, "open/real", 0777); }, "a/link/cache", false, Trust::kUntrusted, "open/real"},
    {"a link at the end of the way given to another user", true,
     [](const TempFolder& d) { link(d, "b/cache", "a/last"); },
     [](const TempFolder& d) { ASSERT_EQ(lchown(d.file("a/last").c_str(), kOtherUser, kOtherUser), 0); }, "a/last",
     false, Trust::kUntrusted, "a/last"},
    {"a file system mounted on the way", true, nothing,
     [](const TempFolder& d) {
       ASSERT_EQ(mount("none", d.file("a/b").c_str(), "tmpfs", 0, "mode=0777"), 0) << "mount";
     },
     "a/b/cache", false, Trust::kUntrusted, "a/b"},
};

TEST(PathWatchTest, AChangeOfTheWayIsSeenByTheNextJudging) {
  for (const ChangeCase& c : kChanges) {
    if (c.needsRoot && geteuid() != 0) {
      std::printf("not root: \"%s\" left out\n", c.name);
      continue;
    }
    TempFolder dir;
    layOut(dir);
    c.prepare(dir);
    std::string judged = dir.file(c.judged);
    ASSERT_EQ(judge(judged, c.isFile).trust, Trust::kTrusted) << c.name;
    judge(judged, c.isFile);
    c.change(dir);
    platform::PathTrust trust = judge(judged, c.isFile);
    EXPECT_EQ(trust.trust, c.trust) << c.name << ": " << trust.component << " " << trust.reason;
    EXPECT_EQ(trust.component, dir.file(c.component)) << c.name;
    umount(dir.file("a/b").c_str());
  }
}

// True when the mount table has changed since `mounts` (an open
// /proc/self/mountinfo) was opened: the watch then drops every kept
// verdict, and tests that mount file systems may run beside these.
bool mountTableChanged(int mounts) {
  pollfd polled{mounts, POLLPRI, 0};
  return poll(&polled, 1, 0) > 0 && (polled.revents & (POLLPRI | POLLERR)) != 0;
}

// The second judging of an unchanged way walks nothing; neither what a
// collection run does in the cache folder and with its script, nor files
// that others make beside the way, changes that. A mount anywhere while
// the run goes on drops the verdicts for a reason of its own: the run is
// then made again.
TEST(PathWatchTest, ARunAndItsNeighboursKeepTheVerdict) {
  TempFolder dir;
  layOut(dir);
  std::string cache = dir.file("a/b/cache");
  std::string script = dir.write("a/b/script", "#!/bin/sh\necho row > " + cache + "/byscript.log\n", true);
  judge(cache, false);
  judge(script, true);
  long walked = waysWalked();
  judge(cache, false);
  judge(script, true);
  if (waysWalked() != walked) GTEST_SKIP() << "the test folder's file system does not report its changes";

  auto runBesideTheWay = [&] {
    platform::CacheFolder folder;
    ASSERT_EQ(folder.open(cache.c_str()).outcome, platform::FileOutcome::kDone);
    char reason[platform::kReasonSize];
    ASSERT_EQ(folder.lock(platform::Deadline(), reason), platform::LockOutcome::kTaken);
    ASSERT_EQ(platform::removeFile(folder, "run.log").outcome, platform::FileOutcome::kMissing);
    ASSERT_EQ(platform::writeNewTextFile(folder, "run.log", "input").outcome, platform::FileOutcome::kDone);
    const char* argv[] = {script.c_str(), nullptr};
    ASSERT_EQ(platform::runScript(script.c_str(), argv, platform::Deadline()).status, 0);
    for (const char* name : {"run.log", "byscript.log"}) {
      ASSERT_EQ(platform::removeFile(folder, name).outcome, platform::FileOutcome::kDone) << name;
    }
    folder.close();
    dir.write("a/b/beside", "");
    dir.write("a/beside/x", "");
    dir.write("elsewhere", "");
    ASSERT_EQ(std::remove(dir.file("a/b/beside").c_str()), 0);
  };
  bool remounted = false;
  for (int attempt = 0; attempt < 5 && !HasFatalFailure(); ++attempt) {
    int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mounts, 0);
    judge(cache, false);
    judge(script, true);
    walked = waysWalked();
    runBesideTheWay();
    EXPECT_EQ(judge(cache, false).trust, Trust::kTrusted);
    EXPECT_EQ(judge(script, true).trust, Trust::kTrusted);
    remounted = mountTableChanged(mounts);
    ::close(mounts);
    if (waysWalked() == walked || !remounted) break;
  }
  if (waysWalked() != walked && remounted) GTEST_SKIP() << "the mount table changed during each of five runs";
  EXPECT_EQ(waysWalked(), walked);
}

// The judgings of one round (a run's script, then its cache folder) look
// once at what was reported, at the first: a change made after that look
// reaches the round's later judgings only at the next look, which the first
// judging after the round makes, and every one after it. Another thread's
// judgings look as usual.
TEST(PathWatchTest, ARoundLooksOnceAndTheJudgingAfterItSeesEveryChange) {
  TempFolder dir;
  layOut(dir);
  std::string cache = dir.file("a/b/cache");
  std::string script = dir.file("a/b/script");
  judge(cache, false);
  judge(script, true);
  long walked = waysWalked();
  judge(cache, false);
  if (waysWalked() != walked) GTEST_SKIP() << "the test folder's file system does not report its changes";

  platform::JudgingRound round;
  EXPECT_EQ(judge(script, true).trust, Trust::kTrusted);
  setMode(dir, "a", 0777);
  EXPECT_EQ(judge(cache, false).trust, Trust::kTrusted);
  round.end();
  EXPECT_EQ(judge(cache, false).trust, Trust::kUntrusted);
  setMode(dir, "a", 0755);
  EXPECT_EQ(judge(cache, false).trust, Trust::kTrusted);

  platform::JudgingRound secondRound;
  EXPECT_EQ(judge(script, true).trust, Trust::kTrusted);
  setMode(dir, "a", 0777);
  Trust seenByAnotherThread = Trust::kTrusted;
  std::thread([&] { seenByAnotherThread = judge(cache, false).trust; }).join();
  EXPECT_EQ(seenByAnotherThread, Trust::kUntrusted);
}

// A child made by fork shares the watch's descriptors with its parent: what
// it takes in of a change must not be lost to the parent.
TEST(PathWatchTest, AChildOfForkLeavesTheParentsReportsAlone) {
  TempFolder dir;
  layOut(dir);
  std::string cache = dir.file("a/b/cache");
  judge(cache, false);
  judge(cache, false);
  setMode(dir, "a", 0777);
  pid_t child = fork();
  if (child == 0) _exit(judge(cache, false).trust == Trust::kUntrusted ? 0 : 1);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(judge(cache, false).trust, Trust::kUntrusted);
}

// A relative path hangs on the working folder, and a file system that does
// not report its changes (procfs here) could change unseen: such ways are
// walked at every judging.
TEST(PathWatchTest, AWayThatCannotBeWatchedIsWalkedEveryTime) {
  TempFolder dir;
  layOut(dir);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.file("a").c_str()), 0);
  for (const char* path : {"b/cache", "/proc/self/fd"}) {
    judge(path, false);
    long walked = waysWalked();
    judge(path, false);
    judge(path, false);
    EXPECT_EQ(waysWalked(), walked + 2) << path;
  }
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
