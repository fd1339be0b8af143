// SPDX-License-Identifier: Apache-2.0
// Judging a path by who could change it (POSIX owners and modes): each case
// lays out a folder tree in a test folder, changes one component's mode or
// owner, and names the verdict, the component at fault and the fix. Cases
// that give a component to another user need root to do so, and are left
// out otherwise (with a line saying so).
#include "platform/path_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_folder.h"

using namespace cpci;

namespace {

constexpr uid_t kOtherUser = 65534;

struct TrustCase {
  const char* name;
  bool needsRoot;  // gives a component to another user
  // Changes the tree; `dir` holds a/b/cache/ and a/b/script (mode 0755).
  void (*change)(const TempFolder& dir);
  const char* judged;  // the path judged, in `dir`
  bool isFile;
  platform::Trust trust;
  const char* component;  // in `dir`; "" when trusted
  platform::TrustFix fix;
  const char* reason;  // a part of the reason
};

void setMode(const TempFolder& dir, const char* relative, mode_t mode) {
  ASSERT_EQ(chmod(dir.file(relative).c_str(), mode), 0) << relative;
}

void giveAway(const TempFolder& dir, const char* relative) {
  ASSERT_EQ(lchown(dir.file(relative).c_str(), kOtherUser, kOtherUser), 0) << relative;
}

// Makes the component writable by a group that is not root's: as root it is
// given to another group; any other user's own group is not root's.
void letGroupWrite(const TempFolder& dir, const char* relative, mode_t mode) {
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(dir.file(relative).c_str(), static_cast<uid_t>(-1), kOtherUser), 0);
  }
  setMode(dir, relative, mode);
}

void link(const TempFolder& dir, const char* target, const char* relative) {
  ASSERT_EQ(symlink(target, dir.file(relative).c_str()), 0) << relative;
}

using platform::Trust;
using platform::TrustFix;

const TrustCase kCases[] = {
    {"a plain tree", false, [](const TempFolder&) {}, "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a folder above writable by every user", false, [](const TempFolder& d) { setMode(d, "a", 0777); }, "a/b/cache",
     false, Trust::kUntrusted, "a", TrustFix::kRemoveOthersWrite, "writable by every user (mode 0777)"},
    {"a folder above writable by every user but sticky", false, [](const TempFolder& d) { setMode(d, "a", 01777); },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a folder above writable by its group", false, [](const TempFolder& d) { letGroupWrite(d, "a/b", 0775); },
     "a/b/cache", false, Trust::kGroupWritable, "a/b", TrustFix::kRemoveGroupWrite, "writable by its group"},
    // Root's group holds the administrator alone.
    {"a folder above writable by root's group", true,
     [](const TempFolder& d) {
       ASSERT_EQ(chown(d.file("a/b").c_str(), static_cast<uid_t>(-1), 0), 0);
       setMode(d, "a/b", 0775);
     },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a group-writable folder above a breach", false,
     [](const TempFolder& d) {
       letGroupWrite(d, "a", 0775);
       setMode(d, "a/b", 0757);
     },
     "a/b/cache", false, Trust::kUntrusted, "a/b", TrustFix::kRemoveOthersWrite, "mode 0757"},
    {"the cache folder itself writable by every user", false,
     [](const TempFolder& d) { setMode(d, "a/b/cache", 0777); }, "a/b/cache/", false, Trust::kTrusted, "",
     TrustFix::kNone, ""},
    {"a folder above another user's", true, [](const TempFolder& d) { giveAway(d, "a/b"); }, "a/b/cache", false,
     Trust::kUntrusted, "a/b", TrustFix::kChangeOwner, "belongs to uid 65534"},
    {"a sticky folder above another user's", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       setMode(d, "a", 01777);
     },
     "a/b/cache", false, Trust::kUntrusted, "a", TrustFix::kChangeOwner, "neither root nor this user"},
    {"the cache folder itself another user's", true, [](const TempFolder& d) { giveAway(d, "a/b/cache"); },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    // The attack: a user who may write a folder above renames the cache
    // folder and puts a link in its place, to a folder of their own.
    {"the cache folder a link of another user's", true,
     [](const TempFolder& d) {
       ASSERT_EQ(rename(d.file("a/b/cache").c_str(), d.file("a/b/moved").c_str()), 0);
       link(d, "moved", "a/b/cache");
       giveAway(d, "a/b/cache");
     },
     "a/b/cache", false, Trust::kUntrusted, "a/b/cache", TrustFix::kChangeLinkOwner, "symbolic link"},
    // A link is followed: the folders its target lies in are judged too.
    {"a link to a folder below an open one", false,
     [](const TempFolder& d) {
       d.write("open/real/cache/x", "");
       setMode(d, "open", 0777);
       link(d, "../open/real", "a/link");
     },
     "a/link/cache", false, Trust::kUntrusted, "open", TrustFix::kRemoveOthersWrite, "no sticky bit"},
    {"an absolute link to a plain folder", false, [](const TempFolder& d) { link(d, d.file("a/b").c_str(), "a/abs"); },
     "a/abs/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"dots on the way", false, [](const TempFolder& d) { setMode(d, "a/b/cache", 0777); }, "a/./b/../b/cache/.",
     false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a script writable by every user", false, [](const TempFolder& d) { setMode(d, "a/b/script", 0777); },
     "a/b/script", true, Trust::kUntrusted, "a/b/script", TrustFix::kRemoveOthersWrite,
     "writable by every user (mode 0777)"},
    {"a script writable by its group", false, [](const TempFolder& d) { letGroupWrite(d, "a/b/script", 0775); },
     "a/b/script", true, Trust::kGroupWritable, "a/b/script", TrustFix::kRemoveGroupWrite, "(gid "},
    {"a script in a folder writable by every user", false, [](const TempFolder& d) { setMode(d, "a/b", 0777); },
     "a/b/script", true, Trust::kUntrusted, "a/b", TrustFix::kRemoveOthersWrite, "no sticky bit"},
    {"a script of another user's", true, [](const TempFolder& d) { giveAway(d, "a/b/script"); }, "a/b/script", true,
     Trust::kUntrusted, "a/b/script", TrustFix::kChangeOwner, "belongs to uid 65534"},
    {"a script behind a link of another user's", true,
     [](const TempFolder& d) {
       link(d, "script", "a/b/get_epoch");
       giveAway(d, "a/b/get_epoch");
     },
     "a/b/get_epoch", true, Trust::kUntrusted, "a/b/get_epoch", TrustFix::kChangeLinkOwner, "symbolic link"},
    // What is not there cannot be used: judged as far as it goes.
    {"a missing script", false, [](const TempFolder&) {}, "a/b/none/script", true, Trust::kTrusted, "",
     TrustFix::kNone, ""},
    {"a loop of links", false,
     [](const TempFolder& d) {
       link(d, "loop2", "a/loop1");
       link(d, "loop1", "a/loop2");
     },
     "a/loop1/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
};

TEST(PathTrustTest, JudgesEveryComponentOnTheWay) {
  for (const TrustCase& c : kCases) {
    if (c.needsRoot && geteuid() != 0) {
      std::printf("not root: cannot give a component to another user; \"%s\" left out\n", c.name);
      continue;
    }
    TempFolder dir;
    dir.write("a/b/cache/.keep", "");
    dir.write("a/b/script", "#!/bin/sh\n", true);
    setMode(dir, "a", 0755);
    setMode(dir, "a/b", 0755);
    setMode(dir, "a/b/script", 0755);
    c.change(dir);
    std::string judged = dir.file(c.judged);
    platform::PathTrust trust =
        c.isFile ? platform::verifyFilePath(judged.c_str()) : platform::verifyFolderPath(judged.c_str());
    EXPECT_EQ(trust.trust, c.trust) << c.name << ": " << trust.component << " " << trust.reason;
    EXPECT_EQ(trust.fix, c.fix) << c.name;
    EXPECT_EQ(trust.component, c.component[0] == '\0' ? "" : dir.file(c.component)) << c.name;
    EXPECT_NE(std::string(trust.reason).find(c.reason), std::string::npos) << c.name << ": " << trust.reason;
  }
}

// A relative path lies below the working folder, whose own way is judged.
TEST(PathTrustTest, ARelativePathIsJudgedFromTheWorkingFolder) {
  TempFolder dir;
  dir.write("a/b/cache/.keep", "");
  setMode(dir, "a", 0777);
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.file("a/b").c_str()), 0);
  platform::PathTrust trust = platform::verifyFolderPath("cache");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(trust.trust, Trust::kUntrusted);
  EXPECT_EQ(trust.component, dir.file("a"));
}

}  // namespace
