// SPDX-License-Identifier: Apache-2.0
// kv_client on a shared host: a script, or the way to one or to the cache
// folder, that a user other than root and the collector's own could change.
// Such a request is a setup failure (Epoch 3, Epoch_All 2,
// Packet_References 4): an error record names the component and why, no
// script starts and nothing in the cache folder is touched. A component that
// a group may write is only named, in a detail record. The collector judges
// before every run, so a folder that changes while it serves counts from
// the next request on. The cases that give a component to another user need
// root. POSIX owners and modes: skipped on Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

#ifdef _WIN32

TEST(UntrustedPathTest, IsAboutPosixOwnersAndModes) {
  GTEST_SKIP() << "POSIX owners and modes; Windows judges access lists, in the setup check";
}

#else

#include <sys/stat.h>
#include <unistd.h>

#include "support/account_names.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

class UntrustedPathTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    for (const char* name : {"get_one_epoch", "get_epoch"}) {
      install.program(name, std::string("write {cache}") + (name[4] == 'o' ? "epochdp" : "epoch") + "{1}.log a;b\nexit 0");
    }
    install.program("list_one_pkt");
    // Left by an earlier run: a refused request must not remove it.
    install.folder.write("korvane/var/cache/global_monitor/epochdpr.log", "stale;row\n");
  }

  // Sends a data request of each group, id "r", each after its start
  // request; the answers in group order Epoch, Epoch_All, Packet_References.
  std::vector<std::string> requestAll() {
    std::vector<std::string> answers;
    startRequest("Epoch", {{"FAMUUID", kFamUuid}});
    answers.push_back(request(dataRequest("r", "Epoch")));
    answers.push_back(request(dataRequest("r", "Epoch_All")));
    startRequest("Packet_References", {{"CONCAT", "pkt"}});
    answers.push_back(request(dataRequest("r", "Packet_References")));
    return answers;
  }

  std::vector<std::string> refused() const {
    return {errorResponse("r", "Epoch", 3), errorResponse("r", "Epoch_All", 2),
            errorResponse("r", "Packet_References", 4)};
  }

  std::string path(const std::string& relative) const { return install.folder.file(relative); }

  void expectNothingRanOrWasTouched() {
    for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt"}) EXPECT_EQ(install.calls(name), "") << name;
    EXPECT_EQ(install.folder.read("korvane/var/cache/global_monitor/epochdpr.log"), "stale;row\n");
    EXPECT_EQ(install.cacheFiles(), std::vector<std::string>{"epochdpr.log"});
  }
};

TEST_F(UntrustedPathTest, AFolderAboveTheCacheFolderWritableByEveryUser) {
  ASSERT_EQ(chmod(install.korvaneHome.c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(requestAll(), refused());
  EXPECT_EQ(shutDown(), 0);
  expectNothingRanOrWasTouched();
  EXPECT_EQ(install.tracedCount("Cache folder " + install.cacheHome + " not used: " + install.korvaneHome +
                                " is writable by every user (mode 0777) and has no sticky bit"),
            3);
}

// The attack: the user who owns var/cache renames the cache folder and puts
// a link of theirs in its place, to a folder they chose.
TEST_F(UntrustedPathTest, ACacheFolderSwappedForAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give var/cache to another user";
  fs::rename(install.cacheHome, path("chosen"));
  ASSERT_EQ(symlink(path("chosen").c_str(), path("korvane/var/cache/global_monitor").c_str()), 0);
  ASSERT_EQ(lchown(path("korvane/var/cache/global_monitor").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chown(path("korvane/var/cache").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(requestAll(), refused());
  EXPECT_EQ(shutDown(), 0);
  expectNothingRanOrWasTouched();
  EXPECT_TRUE(install.traced("Cache folder " + install.cacheHome + " not used: " + path("korvane/var/cache") +
                             " belongs to " + userNameOf(kOtherUser) + ", neither root nor this user"));
}

TEST_F(UntrustedPathTest, AScriptWritableByEveryUserDoesNotRunAndTheOthersServe) {
  ASSERT_EQ(chmod(install.scriptPath("get_epoch").c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> answers = requestAll();
  EXPECT_EQ(answers[0], dataResponse("r", "Epoch", row({"a", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(answers[1], errorResponse("r", "Epoch_All", 2));
  // list_one_pkt leaves its input, which holds no ";": no rows.
  EXPECT_EQ(answers[2], dataResponse("r", "Packet_References", ""));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_epoch"), "");
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("get_epoch") + " not run: " +
                             install.scriptPath("get_epoch") + " is writable by every user (mode 0777)"));
}

TEST_F(UntrustedPathTest, AScriptFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give the script folder to another user";
  ASSERT_EQ(chown(path("tolvar/pelmar6").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(requestAll(), refused());
  EXPECT_EQ(shutDown(), 0);
  expectNothingRanOrWasTouched();
  EXPECT_EQ(install.calls("end_collector"), "");
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("end_collector") + " not run: " + path("tolvar/pelmar6") +
                             " belongs to " + userNameOf(kOtherUser) + ", neither root nor this user"));
}

// A Korvane home that belongs to the product's own account, as a package
// lays it out: that account already controls the product's data, so it is
// trusted for the folders from the home down to the cache folder, and the
// requests are served.
TEST_F(UntrustedPathTest, AHomeOfTheProductsOwnAccountServes) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give the Korvane home to another user";
  for (const char* folder : {"korvane", "korvane/var", "korvane/var/cache", "korvane/var/cache/global_monitor"}) {
    ASSERT_EQ(chown(path(folder).c_str(), kOtherUser, kOtherUser), 0) << folder;
  }
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("h", "Epoch_All")),
            dataResponse("h", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_FALSE(install.traced("not used"));
}

// But not for a link of its own on that way, which could send the
// collector's removals anywhere.
TEST_F(UntrustedPathTest, ALinkOfTheHomesOwnerIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give the Korvane home to another user";
  ASSERT_EQ(chown(path("korvane").c_str(), kOtherUser, kOtherUser), 0);
  fs::rename(path("korvane/var/cache"), path("korvane/var/real"));
  ASSERT_EQ(symlink("real", path("korvane/var/cache").c_str()), 0);
  ASSERT_EQ(lchown(path("korvane/var/cache").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(requestAll(), refused());
  EXPECT_EQ(shutDown(), 0);
  expectNothingRanOrWasTouched();
  EXPECT_TRUE(install.traced("Cache folder " + install.cacheHome + " not used: " + path("korvane/var/cache") +
                             " is a symbolic link that belongs to " + userNameOf(kOtherUser) +
                             ", neither root nor this user"));
}

// Access lists count as modes do: a named user who may write a script
// could replace what runs.
TEST_F(UntrustedPathTest, AScriptThatANamedUserMayWriteDoesNotRun) {
  if (std::system("setfacl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setfacl here";
  std::string script = install.scriptPath("get_epoch");
  ASSERT_EQ(std::system(("setfacl -m u:65534:rwx '" + script + "'").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")), errorResponse("r", "Epoch_All", 2));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_epoch"), "");
  EXPECT_TRUE(install.traced("Script " + script + " not run: " + script + " lets " + userNameOf(kOtherUser) +
                             " write to it through its access list"));
}

// A walk that cannot finish refuses: here a link whose target and the rest
// of the way pass the room a way is judged in, which the system still
// resolves.
TEST_F(UntrustedPathTest, AWayThatCannotBeWalkedToItsEndIsRefused) {
  std::string real = path("korvane/var/real");
  fs::rename(path("korvane/var/cache"), real);
  ASSERT_EQ(symlink((std::string(4090 - real.size(), '/') + real).c_str(), path("korvane/var/cache").c_str()), 0);
  ASSERT_TRUE(fs::is_directory(install.cacheHome));
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(requestAll(), refused());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Cache folder " + install.cacheHome + " not used: " + path("korvane/var/cache") +
                             " is a symbolic link whose target and the rest of the way pass 4095 bytes: the way cannot be judged"));
}

// Administrators' groups are common: a group that may write is named in a
// warning, and the requests are served. (As root the folders are given to another group:
// root's own holds the administrator alone and is not named.)
TEST_F(UntrustedPathTest, AGroupWritableWayIsServedAndNamed) {
  gid_t group = geteuid() == 0 ? kOtherUser : getegid();
  for (const std::string& folder : {path("tolvar/pelmar6"), install.korvaneHome}) {
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0775), 0);
  }
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("g", "Epoch")), dataResponse("g", "Epoch", row({"a", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(shutDown(), 0);
  std::string writable = " is writable by its group " + groupNameOf(group) + " (mode 0775)";
  // Warnings, at the default level: the run survives, an administrator may fix it.
  EXPECT_EQ(install.tracedSeverity("Script " + install.scriptPath("get_one_epoch") + ": " + path("tolvar/pelmar6") +
                                   writable),
            "warning")
      << install.trace();
  EXPECT_EQ(install.tracedSeverity("Cache folder " + install.cacheHome + ": " + install.korvaneHome + writable),
            "warning");
}

// Folders can change while the collector lives: each run judges anew.
TEST_F(UntrustedPathTest, EachRunJudgesTheWayAnew) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string served = dataResponse("r", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"}));
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")), served);
  ASSERT_EQ(chmod(path("korvane/var").c_str(), 0777), 0);
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")), errorResponse("r", "Epoch_All", 2));
  ASSERT_EQ(chmod(path("korvane/var").c_str(), 0755), 0);
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")), served);
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_epoch"), "r|\nr|\n");
}

// The collector keeps a verdict while nothing on the way changes: whatever
// changes between two requests, the very next one is judged on the change.
struct ChangeBetweenRequests {
  const char* name;
  bool needsRoot;
  void (*change)(const Installation& install);
};

// Names the case in test listings.
void PrintTo(const ChangeBetweenRequests& c, std::ostream* out) { *out << c.name; }

class ChangeBetweenRequestsTest : public UntrustedPathTest,
                                  public ::testing::WithParamInterface<ChangeBetweenRequests> {};

TEST_P(ChangeBetweenRequestsTest, TheNextRequestIsRefused) {
  const ChangeBetweenRequests& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "not root: cannot give a component to another user";
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")),
            dataResponse("r", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"})));
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")),
            dataResponse("r", "Epoch_All", row({"a", "", "", "", "", "", "", "", "", "", "", "b"})));
  ASSERT_NO_FATAL_FAILURE(c.change(install));
  EXPECT_EQ(request(dataRequest("r", "Epoch_All")), errorResponse("r", "Epoch_All", 2));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_epoch"), "r|\nr|\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChangeBetweenRequestsTest,
    ::testing::Values(
        ChangeBetweenRequests{"ScriptFolderMadeWritableByEveryUser", false,
                              [](const Installation& i) {
                                ASSERT_EQ(chmod(i.folder.file("tolvar/pelmar6").c_str(), 0777), 0);
                              }},
        ChangeBetweenRequests{"ScriptFolderGivenToAnotherUser", true,
                              [](const Installation& i) {
                                ASSERT_EQ(chown(i.folder.file("tolvar/pelmar6").c_str(), kOtherUser, kOtherUser), 0);
                              }},
        // The cache folder renamed and a link put in its place, to a folder
        // below one that every user may write.
        ChangeBetweenRequests{"CacheFolderSwappedForALink", false,
                              [](const Installation& i) {
                                i.folder.write("open/chosen/.keep", "");
                                ASSERT_EQ(chmod(i.folder.file("open").c_str(), 0777), 0);
                                fs::rename(i.cacheHome, i.folder.file("moved"));
                                ASSERT_EQ(symlink(i.folder.file("open/chosen").c_str(),
                                                  i.folder.file("korvane/var/cache/global_monitor").c_str()),
                                          0);
                              }},
        ChangeBetweenRequests{"ScriptReplacedByOneWritableByEveryUser", false,
                              [](const Installation& i) {
                                std::string replacement = i.folder.write("tolvar/pelmar6/new", "#!/bin/sh\n", true);
                                ASSERT_EQ(chmod(replacement.c_str(), 0777), 0);
                                fs::rename(replacement, i.scriptPath("get_epoch"));
                              }},
        // A hard link is another name of the script, in another folder.
        ChangeBetweenRequests{"ScriptMadeWritableThroughAnotherName", false,
                              [](const Installation& i) {
                                ASSERT_EQ(link(i.scriptPath("get_epoch").c_str(), i.folder.file("twin").c_str()), 0);
                                ASSERT_EQ(chmod(i.folder.file("twin").c_str(), 0777), 0);
                              }}),
    [](const ::testing::TestParamInfo<ChangeBetweenRequests>& info) { return std::string(info.param.name); });

TEST_F(UntrustedPathTest, AnEndCollectorWritableByEveryUserDoesNotRun) {
  ASSERT_EQ(chmod(install.scriptPath("end_collector").c_str(), 0777), 0);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("end_collector"), "");
  EXPECT_TRUE(install.traced("Script " + install.scriptPath("end_collector") + " not run: " +
                             install.scriptPath("end_collector") + " is writable by every user (mode 0777)"));
  EXPECT_FALSE(install.traced("Executing command " + install.scriptPath("end_collector")));
}

}  // namespace

#endif
