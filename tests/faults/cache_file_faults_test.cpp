// SPDX-License-Identifier: Apache-2.0
// kv_client and what stands at a cache file's name. A cache file is only
// ever a regular file that the run itself made: links, hard links and stale
// files planted before a run are removed, never written through or read as
// the script's result; what a script leaves in place of a regular file (a
// FIFO, a link to a device, a folder) is answered at once with the group's
// code; a file that the collector may not open is an error, not a missing
// file; the Packet_References input file is its owner's alone. Scripts are
// the stand-in program but where a case is about what only a POSIX system
// has (symbolic links Wine cannot see, FIFOs, devices, modes, users).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/collector_session.h"
#include "fault_support.h"
#include "platform/system_error.h"
#include "support/system_kind.h"
#ifndef _WIN32
#include "support/start_as_user.h"
#endif

namespace {

// A file outside the cache folder that planted links point at; it must
// neither change nor reach the agent.
const std::string kSecret = "secret;row\n";

struct Planting {
  const char* name;
  void (*plant)(const std::string& secret, const std::string& at);
  const char* posixOnly;  // why the case does not hold on Windows; null when it does
};

constexpr const char* kNoLinksUnderWine =
    "symbolic links: Wine's CreateSymbolicLinkW makes none, and Linux links are invisible to Windows programs";

void PrintTo(const Planting& c, std::ostream* out) { *out << c.name; }

const Planting kSymbolicLink{"SymbolicLink",
                             [](const std::string& secret, const std::string& at) {
                               std::error_code ignored;
                               std::filesystem::create_symlink(secret, at, ignored);
                             },
                             kNoLinksUnderWine};
const Planting kHardLink{"HardLink",
                         [](const std::string& secret, const std::string& at) {
                           std::filesystem::create_hard_link(std::filesystem::u8path(secret),
                                                             std::filesystem::u8path(at));
                         },
                         nullptr};
// A file that an earlier run left behind (the collector ended before it
// could delete it), with the earlier run's rows.
const Planting kStaleFile{"StaleFile",
                          [](const std::string& secret, const std::string& at) {
                            std::filesystem::copy_file(std::filesystem::u8path(secret), std::filesystem::u8path(at));
                          },
                          nullptr};

// The system's words for a failure that the collector records: the POSIX
// text, or the text of a Windows error number (5: ERROR_ACCESS_DENIED).
std::string systemText(const char* posix, unsigned long windowsError) {
#ifdef _WIN32
  (void)posix;
  char text[128];
  cpci::platform::describeSystemError(windowsError, text, sizeof text);
  return text;
#else
  (void)windowsError;
  return posix;
#endif
}

class CacheFileTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    install.folder.write("secret", kSecret);
  }
  std::string secret() const { return install.folder.file("secret"); }
  std::string cacheFile(const std::string& name) const { return install.cacheHome + name; }
  bool standsAt(const std::string& path) const {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
  }
};

class PlantedInputFileTest : public CacheFileTest, public ::testing::WithParamInterface<Planting> {};

// The collector writes the agent's CONCAT value into pktref<id>.log: a link
// planted there must not carry it into the file it points at.
TEST_P(PlantedInputFileTest, TheLinksTargetIsUntouched) {
  if (kOnWindows && GetParam().posixOnly != nullptr) GTEST_SKIP() << GetParam().posixOnly;
  std::string planted = cacheFile("pktrefp1.log");
  GetParam().plant(secret(), planted);
  install.program("list_one_pkt", "copy {cache}pktref{1}.log {calls}input");
  ASSERT_NO_FATAL_FAILURE(startServing());
  // Invalid input runs no script and touches nothing in the cache folder.
  startRequest("Packet_References", {{"CONCAT", ""}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References")), errorResponse("p1", "Packet_References", 6));
  EXPECT_TRUE(standsAt(planted));

  startRequest("Packet_References", {{"CONCAT", "pkt"}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References")), dataResponse("p1", "Packet_References", ""));
  EXPECT_EQ(install.folder.read("calls/input"), "pkt");
  EXPECT_EQ(install.folder.read("secret"), kSecret);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Removed stale cache " + planted));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedInputFileTest, ::testing::Values(kSymbolicLink, kHardLink),
                         [](const ::testing::TestParamInfo<Planting>& info) { return std::string(info.param.name); });

struct PlantedResult {
  Planting planting;
  const char* group;
  const char* prefix;  // of the cache file name
  const char* script;
};

void PrintTo(const PlantedResult& c, std::ostream* out) { *out << c.planting.name << c.group; }

class PlantedResultTest : public CacheFileTest, public ::testing::WithParamInterface<PlantedResult> {};

// What stands at the cache file's name before the script runs is not the
// script's result: a script that writes nothing has left no cache file.
TEST_P(PlantedResultTest, IsNotAnsweredAsTheScriptsResult) {
  const PlantedResult& c = GetParam();
  if (kOnWindows && c.planting.posixOnly != nullptr) GTEST_SKIP() << c.planting.posixOnly;
  std::string planted = cacheFile(std::string(c.prefix) + "r1.log");
  c.planting.plant(secret(), planted);
  install.program(c.script);
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("r1", c.group)), errorResponse("r1", c.group, 1));
  EXPECT_EQ(install.calls(c.script), std::string(c.script) == "get_epoch" ? "r1|\n" : "r1|" + kFamUuid + "|unknown|\n");
  EXPECT_EQ(install.folder.read("secret"), kSecret);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("Cache " + planted + " not found", "kv_client::setValsFromCache"));
}

INSTANTIATE_TEST_SUITE_P(Faults, PlantedResultTest,
                         ::testing::Values(PlantedResult{kSymbolicLink, "Epoch", "epochdp", "get_one_epoch"},
                                           PlantedResult{kHardLink, "Epoch", "epochdp", "get_one_epoch"},
                                           PlantedResult{kStaleFile, "Epoch_All", "epoch", "get_epoch"},
                                           PlantedResult{kSymbolicLink, "Epoch_All", "epoch", "get_epoch"}),
                         [](const ::testing::TestParamInfo<PlantedResult>& info) {
                           return std::string(info.param.planting.name) + info.param.group;
                         });

// The three groups, each with the code that a cache file it will not read
// gets.
struct GroupCase {
  const char* group;
  const char* script;
  const char* prefix;
  int code;
};
const GroupCase kGroups[] = {{"Epoch", "get_one_epoch", "epochdp", 3},
                             {"Epoch_All", "get_epoch", "epoch", 2},
                             {"Packet_References", "list_one_pkt", "pktref", 4}};

struct LeftInPlace {
  const char* name;
  const char* make;  // stand-in steps that make it at {f}, or shell text that makes it at "$f"
  bool shell;        // `make` is shell text (POSIX only)
  const char* what;  // as the error record names it
  bool remains;      // the collector cannot delete it (a folder)
};

void PrintTo(const LeftInPlace& c, std::ostream* out) { *out << c.name; }

class LeftInPlaceTest : public CacheFileTest, public ::testing::WithParamInterface<LeftInPlace> {};

// A script that leaves something other than a regular file at its cache
// file's name: not read, answered at once with the group's code, and deleted
// when it is no folder.
TEST_P(LeftInPlaceTest, IsNotReadAndAnsweredAtOnce) {
  const LeftInPlace& c = GetParam();
  if (kOnWindows && c.shell) GTEST_SKIP() << "FIFOs and symbolic links: POSIX only here";
  // Error records only: a collector that read /dev/zero would otherwise fill
  // the trace file with records of empty lines.
  environment["KV_TRACE"] = "error";
  for (const GroupCase& group : kGroups) {
    if (c.shell) {
      install.script(group.script, std::string("f=") + install.cacheFileOfScript(group.prefix) +
                                       "\nrm -f \"$f\"\n" + c.make + "\nexit 0");
    } else {
      std::string steps = std::string("remove {f}\n") + c.make;
      std::string file = "{cache}" + std::string(group.prefix) + "{1}.log";
      for (size_t at = steps.find("{f}"); at != std::string::npos; at = steps.find("{f}", at)) {
        steps.replace(at, 3, file);
      }
      install.program(group.script, steps);
    }
  }
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  std::vector<std::string> left;
  for (const GroupCase& group : kGroups) {
    SCOPED_TRACE(group.group);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(request(dataRequest("x", group.group), 5000), errorResponse("x", group.group, group.code));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    std::string path = cacheFile(std::string(group.prefix) + "x.log");
    EXPECT_TRUE(install.traced("Cache " + path + " is " + c.what + ", not a regular file",
                               "kv_client::setValsFromCache"));
    if (c.remains) left.push_back(std::string(group.prefix) + "x.log");
  }
  std::vector<std::string> files = install.cacheFiles();
  std::sort(files.begin(), files.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(files, left);
  EXPECT_EQ(shutDown(), 0);
  EXPECT_FALSE(install.traced("Cache " + cacheFile("pktrefx.log") + " not found", "kv_client::setValsFromCache"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LeftInPlaceTest,
    ::testing::Values(LeftInPlace{"Fifo", "mkfifo \"$f\"", true, "a FIFO", false},
                      LeftInPlace{"LinkToDevZero", "ln -s /dev/zero \"$f\"", true, "a symbolic link", false},
                      LeftInPlace{"LinkToAFile", "ln -s \"$(dirname \"$f\")/../../../../secret\" \"$f\"", true,
                                  "a symbolic link", false},
                      LeftInPlace{"Folder", "mkdir {f}", false, "a folder", true}),
    [](const ::testing::TestParamInfo<LeftInPlace>& info) { return std::string(info.param.name); });

// A folder at a cache file's name before the run cannot be removed: the
// request is answered with the group's code and its script does not run
// (it could not leave its result there).
TEST_F(CacheFileTest, AFolderAtTheNameBeforeTheRunIsAnErrorAndNoScriptRuns) {
  for (const GroupCase& group : kGroups) {
    install.program(group.script, "write {cache}" + std::string(group.prefix) + "{1}.log a;b\\n");
    std::filesystem::create_directory(std::filesystem::u8path(cacheFile(std::string(group.prefix) + "d.log")));
  }
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  for (const GroupCase& group : kGroups) {
    EXPECT_EQ(request(dataRequest("d", group.group)), errorResponse("d", group.group, group.code));
  }
  EXPECT_EQ(shutDown(), 0);
  for (const GroupCase& group : kGroups) {
    std::string path = cacheFile(std::string(group.prefix) + "d.log");
    EXPECT_EQ(install.calls(group.script), "") << group.script;
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(path)));
    EXPECT_TRUE(install.traced("Could not remove stale cache " + path + ": " +
                               systemText("Is a directory", 5)))
        << path;
  }
  EXPECT_TRUE(install.traced("Could not write cache " + cacheFile("pktrefd.log")));
}

class ImmutableStaleFileTest : public CacheFileTest {
 protected:
  void TearDown() override { setImmutable(stale, false); }
  std::string stale = install.cacheHome + "epochdpi1.log";
};

// A stale file that cannot be deleted (immutable) is not answered as fresh.
TEST_F(ImmutableStaleFileTest, IsAnErrorAndNoScriptRuns) {
  install.folder.write("korvane/var/cache/global_monitor/epochdpi1.log", kSecret);
  if (!setImmutable(stale, true)) GTEST_SKIP() << "chattr +i does not work here";
  install.script("get_one_epoch", "echo 'a;b' > " + install.cacheFileOfScript("epochdp") + "\nexit 0");
  ASSERT_NO_FATAL_FAILURE(startServing());
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("i1", "Epoch")), errorResponse("i1", "Epoch", 3));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("get_one_epoch"), "");
  EXPECT_EQ(install.folder.read("korvane/var/cache/global_monitor/epochdpi1.log"), kSecret);
  EXPECT_TRUE(install.traced("Could not remove stale cache " + stale + ": Operation not permitted"));
}

// A script may leave its cache file read-only (attrib +r). It is read and
// removed all the same, so that it is not met again as a stale file that
// cannot go, which would fail every later request of its id.
TEST_F(CacheFileTest, AReadOnlyCacheFileIsRemovedAfterItWasRead) {
  if (!kOnWindows) {
    GTEST_SKIP() << "the read-only attribute is Windows'; on POSIX a file's mode does not keep its name from going";
  }
  std::string cache = install.cacheHome + "epoch%~1.log";
  install.folder.write("tolvar/pelmar6/get_epoch.bat", "@echo off\r\n"
                                                       ">\"" + cache + "\" echo row;%~1\r\n"
                                                       "attrib +r \"" + cache + "\"\r\n");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> values(12, "");
  values.front() = "row";
  values.back() = "r";  // the last column keeps one character
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(request(dataRequest("r1", "Epoch_All")), dataResponse("r1", "Epoch_All", row(values))) << i;
    EXPECT_TRUE(install.cacheFiles().empty()) << i;
  }
  EXPECT_EQ(shutDown(), 0);
  EXPECT_FALSE(install.traced("Could not remove cache " + cacheFile("epochr1.log")));
}

// The input file is readable and writable by its owner alone, whatever the
// umask that the collector inherits.
TEST_F(CacheFileTest, TheInputFileIsTheOwnersAloneUnderUmaskZero) {
#ifdef _WIN32
  GTEST_SKIP() << "a POSIX mode; Windows gives the input file an access list (text_file_windows_test)";
#else
  install.script("list_one_pkt", "stat -c %a " + install.cacheFileOfScript("pktref") + " > '" +
                                     install.folder.file("calls/mode") + "'");
  mode_t saved = umask(0);
  startServing();
  umask(saved);
  ASSERT_FALSE(HasFatalFailure());
  startRequest("Packet_References", {{"CONCAT", "pkt"}});
  EXPECT_EQ(request(dataRequest("m", "Packet_References")), dataResponse("m", "Packet_References", ""));
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.folder.read("calls/mode"), "600\n");
#endif
}

#ifndef _WIN32
// kv_client started as an unprivileged user, whom permission bits stop (the
// tests run as root, whom they do not).
class UnprivilegedCollector {
 public:
  explicit UnprivilegedCollector(uid_t uid) : uid_(uid) {}
  ~UnprivilegedCollector() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  UnprivilegedCollector(const UnprivilegedCollector&) = delete;
  UnprivilegedCollector& operator=(const UnprivilegedCollector&) = delete;

  bool start(const std::map<std::string, std::string>& environment) {
    pid_ = startAsUser(uid_, {KV_CLIENT_PATH}, environment);
    return pid_ > 0;
  }
  // The exit status, or -1 when it did not end normally within ten seconds.
  int wait() {
    int status = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  uid_t uid_;
  pid_t pid_ = -1;
};

// Lets every user into the installation, as a collector of its own user
// would have it: every folder may be searched and read, the scripts run; the
// cache folder, the scripts' record of their calls and the trace file may be
// written. The folders above the cache folder and the scripts stay root's
// alone to change, or the collector would refuse them.
void openToEveryone(const Installation& install) {
  namespace fs = std::filesystem;
  const fs::perms readable = fs::perms::others_read | fs::perms::group_read;
  const fs::perms searchable = readable | fs::perms::others_exec | fs::perms::group_exec;
  fs::permissions(install.folder.path(), searchable, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(install.folder.path())) {
    bool runs = entry.is_directory() || (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(entry.path(), runs ? searchable : readable, fs::perm_options::add);
  }
  fs::permissions(install.cacheHome, fs::perms::all, fs::perm_options::add);
  fs::permissions(install.folder.file("calls"), fs::perms::all, fs::perm_options::add);
  install.folder.write("trace.log", "");
  fs::permissions(install.traceFile, fs::perms::others_write, fs::perm_options::add);
}
#endif

// A cache file that the collector may not open is an error with the system's
// reason, not a missing file: no result 1, no "none" row for
// Packet_References, and the file is deleted.
TEST_F(CacheFileTest, AFileThatCannotBeOpenedIsAnErrorNotAMissingFile) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX users and modes; Wine gives a Windows program no file it may not open";
#else
  const uid_t kNobody = 65534;
  const std::string unreadable = "\necho 'a;b' > \"$f\"\nchmod 000 \"$f\"";
  install.script("get_one_epoch", "f=" + install.cacheFileOfScript("epochdp") + unreadable);
  install.script("list_one_pkt", "f=" + install.cacheFileOfScript("pktref") + unreadable);
  openToEveryone(install);
  UnprivilegedCollector unprivileged(kNobody);
  ASSERT_TRUE(unprivileged.start(environment));
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  ASSERT_TRUE(agent.readLine(&registration, 10000));
  startRequest("Epoch", {{"FAMUUID", kFamUuid}});
  EXPECT_EQ(request(dataRequest("u", "Epoch")), errorResponse("u", "Epoch", 3));
  startRequest("Packet_References", {{"CONCAT", "pkt"}});
  EXPECT_EQ(request(dataRequest("u", "Packet_References")), errorResponse("u", "Packet_References", 4));
  EXPECT_TRUE(install.cacheFiles().empty());
  agent.sendLine("<shutdown/>");
  EXPECT_EQ(unprivileged.wait(), 0);
  EXPECT_EQ(install.calls("get_one_epoch"), "u|" + kFamUuid + "|unknown|\n");
  EXPECT_EQ(install.calls("list_one_pkt"), "u|\n");
  for (const char* name : {"epochdpu.log", "pktrefu.log"}) {
    EXPECT_TRUE(install.traced("Could not open cache " + cacheFile(name) + ": Permission denied",
                               "kv_client::setValsFromCache"))
        << name;
  }
#endif
}

}  // namespace
