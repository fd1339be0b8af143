// SPDX-License-Identifier: Apache-2.0
// Judging a path by who could change it (POSIX owners, modes and access
// lists): each case lays out a folder tree in a test folder, changes one
// component's mode, owner or access list, and names the verdict, the
// component at fault and the fix. Cases that give a component to another
// user need root to do so, and are left out otherwise (with a line saying
// so); cases of access lists need setfacl.
#include "platform/path_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/account_names.h"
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
  // The home named in the way judged, in `dir` ("" for none): its owner is
  // trusted for the folders from it down.
  const char* home = "";
  const char* operand = "";  // the fix's operand, when the case names one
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

// Gives the component an access list entry (setfacl -m).
void addEntry(const TempFolder& dir, const char* relative, const char* entry) {
  std::string command = std::string("setfacl -m ") + entry + " '" + dir.file(relative) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool haveSetfacl() { return std::system("setfacl --version >/dev/null 2>&1") == 0; }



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
     Trust::kUntrusted, "a/b", TrustFix::kChangeOwner, "belongs to @u, neither root nor this user"},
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
     "a/b/script", true, Trust::kGroupWritable, "a/b/script", TrustFix::kRemoveGroupWrite, "writable by its group @g (mode 0775)"},
    {"a script in a folder writable by every user", false, [](const TempFolder& d) { setMode(d, "a/b", 0777); },
     "a/b/script", true, Trust::kUntrusted, "a/b", TrustFix::kRemoveOthersWrite, "no sticky bit"},
    {"a script of another user's", true, [](const TempFolder& d) { giveAway(d, "a/b/script"); }, "a/b/script", true,
     Trust::kUntrusted, "a/b/script", TrustFix::kChangeOwner, "belongs to @u, neither root nor this user"},
    {"a script behind a link of another user's", true,
     [](const TempFolder& d) {
       link(d, "script", "a/b/get_epoch");
       giveAway(d, "a/b/get_epoch");
     },
     "a/b/get_epoch", true, Trust::kUntrusted, "a/b/get_epoch", TrustFix::kChangeLinkOwner, "symbolic link"},
    // What is not there cannot be used: judged as far as it goes.
    {"a missing script", false, [](const TempFolder&) {}, "a/b/none/script", true, Trust::kTrusted, "",
     TrustFix::kNone, ""},
    // A walk that cannot finish is a refusal: what it could not judge
    // might be anyone's.
    {"a loop of links", false,
     [](const TempFolder& d) {
       link(d, "loop2", "a/loop1");
       link(d, "loop1", "a/loop2");
     },
     "a/loop1/cache", false, Trust::kUntrusted, "a/loop1", TrustFix::kShortenWay, "beyond the 40"},
    // The system still follows it: a way it resolves but the walk cannot hold.
    {"a link whose target and the rest pass the room of a way", false,
     [](const TempFolder& d) { link(d, (std::string(4000, '/') + d.file("a/b")).c_str(), "a/long"); },
     "a/long/yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy/cache", false, Trust::kUntrusted, "a/long", TrustFix::kShortenWay,
     "pass 4095 bytes"},
    // Access lists count as modes do.
    {"a script that a named user may write", true,
     [](const TempFolder& d) { addEntry(d, "a/b/script", "u:65534:rwx"); }, "a/b/script", true, Trust::kUntrusted,
     "a/b/script", TrustFix::kRemoveAccessEntries, "lets @u write to it through its access list", "", "u:@u"},
    {"a folder above that a named user may write", true,
     [](const TempFolder& d) { addEntry(d, "a", "u:65534:rwx"); }, "a/b/cache", false, Trust::kUntrusted, "a",
     TrustFix::kRemoveAccessEntries, "lets @u write to it through its access list", "", "u:@u"},
    {"a named user whose write the mask takes away", true,
     [](const TempFolder& d) {
       addEntry(d, "a/b/script", "u:65534:rwx");
       addEntry(d, "a/b/script", "m::r-x");
     },
     "a/b/script", true, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a named user of a sticky folder", true,
     [](const TempFolder& d) {
       addEntry(d, "a", "u:65534:rwx");
       setMode(d, "a", 01775);
     },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"a named group that may write a folder above", true,
     [](const TempFolder& d) { addEntry(d, "a/b", "g:65534:rwx"); }, "a/b/cache", false, Trust::kGroupWritable,
     "a/b", TrustFix::kRemoveAccessEntries, "writable by the group @g through its access list", "", "g:@g"},
    // The mode's group bits show the mask: the owning group's own entry
    // decides whether it may write.
    {"a mask that lets write but an owning group that may not", true,
     [](const TempFolder& d) {
       addEntry(d, "a/b/script", "u:0:rwx");
       addEntry(d, "a/b/script", "g::r-x");
     },
     "a/b/script", true, Trust::kTrusted, "", TrustFix::kNone, ""},
    {"the cache folder itself that a named user may write", true,
     [](const TempFolder& d) { addEntry(d, "a/b/cache", "u:65534:rwx"); }, "a/b/cache", false, Trust::kTrusted, "",
     TrustFix::kNone, ""},
    // A home that belongs to its product's account: that owner is trusted
    // for the folders from the home down, not for links there nor above.
    {"a home of another account's", true, [](const TempFolder& d) { giveAway(d, "a"); }, "a/b/cache", false,
     Trust::kTrusted, "", TrustFix::kNone, "", "a"},
    {"a folder below a home of its owner's", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       giveAway(d, "a/b");
     },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, "", "a"},
    {"a folder below a home that its owner may write through the access list", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       addEntry(d, "a/b", "u:65534:rwx");
     },
     "a/b/cache", false, Trust::kTrusted, "", TrustFix::kNone, "", "a"},
    {"a home of another account's writable by every user", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       setMode(d, "a", 0777);
     },
     "a/b/cache", false, Trust::kUntrusted, "a", TrustFix::kRemoveOthersWrite, "mode 0777", "a"},
    {"a link of the home's owner below the home", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       ASSERT_EQ(rename(d.file("a/b").c_str(), d.file("a/real").c_str()), 0);
       link(d, "real", "a/b");
       giveAway(d, "a/b");
     },
     "a/b/cache", false, Trust::kUntrusted, "a/b", TrustFix::kChangeLinkOwner, "symbolic link that belongs to @u",
     "a"},
    {"a folder above the home of the home's owner", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       giveAway(d, "a/b");
     },
     "a/b/cache", false, Trust::kUntrusted, "a", TrustFix::kChangeOwner, "belongs to @u, neither root nor this user",
     "a/b", "root"},
    // A third account below the home: the least change gives the folder to
    // the home's owner, so that the product keeps its own folder.
    {"a folder below the home of a third account's", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       ASSERT_EQ(lchown(d.file("a/b").c_str(), 65533, 65533), 0);
     },
     "a/b/cache", false, Trust::kUntrusted, "a/b", TrustFix::kChangeOwner, "neither root, this user nor @u", "a",
     "@u"},
    // A way that leaves the home is judged as any other there.
    {"a link out of the home to a folder of the home's owner", true,
     [](const TempFolder& d) {
       giveAway(d, "a");
       d.write("out/cache/.keep", "");
       giveAway(d, "out");
       link(d, d.file("out").c_str(), "a/b/away");
     },
     "a/b/away/cache", false, Trust::kUntrusted, "out", TrustFix::kChangeOwner, "neither root nor this user", "a",
     "root"},
};

// The names of 65534 in a case's texts: "@u" the user's, "@g" the group's.
std::string named(std::string text) {
  for (size_t at; (at = text.find("@u")) != std::string::npos;) text.replace(at, 2, userNameOf(kOtherUser));
  for (size_t at; (at = text.find("@g")) != std::string::npos;) text.replace(at, 2, groupNameOf(kOtherUser));
  return text;
}

TEST(PathTrustTest, JudgesEveryComponentOnTheWay) {
  for (const TrustCase& c : kCases) {
    if (c.needsRoot && geteuid() != 0) {
      std::printf("not root: cannot give a component to another user; \"%s\" left out\n", c.name);
      continue;
    }
    if (std::strstr(c.name, "named") != nullptr || std::strstr(c.name, "access list") != nullptr ||
        std::strstr(c.name, "mask") != nullptr) {
      if (!haveSetfacl()) {
        std::printf("no setfacl: \"%s\" left out\n", c.name);
        continue;
      }
    }
    TempFolder dir;
    dir.write("a/b/cache/.keep", "");
    dir.write("a/b/script", "#!/bin/sh\n", true);
    setMode(dir, "a", 0755);
    setMode(dir, "a/b", 0755);
    setMode(dir, "a/b/script", 0755);
    c.change(dir);
    std::string judged = dir.file(c.judged);
    size_t homeLength = c.home[0] == '\0' ? 0 : dir.file(c.home).size();
    platform::PathTrust trust = c.isFile ? platform::verifyFilePath(judged.c_str())
                                         : platform::verifyFolderPath(judged.c_str(), homeLength);
    EXPECT_EQ(trust.trust, c.trust) << c.name << ": " << trust.component << " " << trust.reason;
    EXPECT_EQ(trust.fix, c.fix) << c.name;
    EXPECT_EQ(trust.component, c.component[0] == '\0' ? "" : dir.file(c.component)) << c.name;
    EXPECT_NE(std::string(trust.reason).find(named(c.reason)), std::string::npos) << c.name << ": " << trust.reason;
    if (c.operand[0] != '\0') {
      EXPECT_EQ(trust.fixOperand, named(c.operand)) << c.name;
    }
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

// A folder this user may not search hides what lies below it: the walk
// cannot finish, and what it could not judge is refused, not trusted as far
// as it went. Judged as user 65534 in a child, whom the mode stops.
TEST(PathTrustTest, AComponentThatCannotBeLookedAtIsARefusal) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can judge a way as another user";
  TempFolder dir;
  dir.write("a/b/cache/.keep", "");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  setMode(dir, "a", 0755);
  setMode(dir, "a/b", 0700);
  std::string judged = dir.file("a/b/cache");
  int verdict[2];
  ASSERT_EQ(pipe(verdict), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(126);
    platform::PathTrust trust = platform::verifyFolderPath(judged.c_str());
    std::string said = std::to_string(static_cast<int>(trust.trust)) + " " + std::to_string(static_cast<int>(trust.fix)) +
                       " " + trust.component + ": " + trust.reason;
    _exit(write(verdict[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(verdict[1]);
  char said[8192] = {};
  ssize_t got = read(verdict[0], said, sizeof said - 1);
  close(verdict[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot become uid 65534";
  ASSERT_GT(got, 0);
  std::string expected = std::to_string(static_cast<int>(Trust::kUntrusted)) + " " +
                         std::to_string(static_cast<int>(TrustFix::kLetSearch)) + " " + dir.file("a/b/cache") +
                         ": cannot be looked at: Permission denied";
  EXPECT_EQ(std::string(said), expected);
}

}  // namespace
