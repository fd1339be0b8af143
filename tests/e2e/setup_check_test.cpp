// SPDX-License-Identifier: Apache-2.0
// kv_client with arguments: the setup check (--check) on a good installation
// and on each broken item, --version, --help and wrong use. Each broken item
// must be named on its own line with the fix and, where data requests would
// suffer, the result code they would get; where a table below runs the
// collector on the same setup, the codes its runs answer must be those, and
// the printed fix, pasted into a shell, must mend the item. The check must
// connect to nothing, run no script and leave the cache folder as it found
// it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>

#include "collector_session.h"
#include "platform/cache_folder.h"
#include "support/account_names.h"
#include "support/start_as_user.h"

using namespace cpci;

namespace {

namespace fs = std::filesystem;

// The uid and gid of the check run as a user without privileges.
constexpr uid_t kOtherUser = 65534;

// `text` with "@u" standing for that user's name, "@t" for the user before it.
std::string withNames(std::string text) {
  for (size_t at; (at = text.find("@u")) != std::string::npos;) text.replace(at, 2, userNameOf(kOtherUser));
  for (size_t at; (at = text.find("@t")) != std::string::npos;) text.replace(at, 2, userNameOf(kOtherUser - 1));
  return text;
}

struct CheckRun {
  int exitCode = -1;  // -1: killed or not started
  std::string out;
  std::string err;

  // The line that starts with `start`; "" when none does.
  std::string line(const std::string& start) const {
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
      if (text.rfind(start, 0) == 0) return text;
    }
    return "";
  }
  int count(const std::string& start) const {
    std::istringstream lines(out);
    int found = 0;
    for (std::string text; std::getline(lines, text);) found += text.rfind(start, 0) == 0 ? 1 : 0;
    return found;
  }
};

// Reads both pipes to their end, whichever fills first.
void drain(int outFd, int errFd, CheckRun* run) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&run->out, &run->err};
  int open = 2;
  while (open > 0 && poll(fds, 2, 10000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
}

// Runs kv_client with `arguments` and exactly `environment`, as this user
// or, with `asOtherUser`, as an unprivileged one.
CheckRun runKvClient(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                     bool asOtherUser = false) {
  std::vector<std::string> command{KV_CLIENT_PATH};
  command.insert(command.end(), arguments.begin(), arguments.end());
  CheckRun run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  pid_t pid = startAsUser(asOtherUser ? kOtherUser : kThisUser, command, environment, out[1], err[1]);
  close(out[1]);
  close(err[1]);
  drain(out[0], err[0], &run);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

class SetupCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(agent.listening());
    for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt", "end_collector"}) install.script(name);
    environment = {{"CP_PORT", std::to_string(agent.port())},
                   {"TOLVAR_HOME", install.tolvarHome},
                   {"KV_REGISTRY_DIR", install.registryRoot},
                   {"KV_TRACE_FILE", install.traceFile}};
  }
  CheckRun check(bool asOtherUser = false) { return runKvClient({"--check"}, environment, asOtherUser); }
  std::string script(const std::string& name) const { return install.tolvarHome + "/pelmar6/" + name; }
  std::string cacheFolder() const { return install.cacheHome.substr(0, install.cacheHome.size() - 1); }

  Installation install;
  TestAgent agent;
  std::map<std::string, std::string> environment;
};

TEST_F(SetupCheckTest, GoodInstallationIsReportedItemByItemAndLeftAsItWas) {
  install.folder.write("korvane/var/cache/global_monitor/epochdp7.log", "left;by;a;run\n");
  // A trial file that an earlier check could not delete is no obstacle.
  install.folder.write("korvane/var/cache/global_monitor/kv_client-check.1.tmp", "");
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  for (const std::string& item : std::vector<std::string>{
           "ok    CP_PORT: " + std::to_string(agent.port()), "ok    TOLVAR_HOME: " + install.tolvarHome,
           "ok    script folder: " + install.tolvarHome + "/pelmar6/",
           "ok    script get_one_epoch: " + script("get_one_epoch"), "ok    script get_epoch: " + script("get_epoch"),
           "ok    script list_one_pkt: " + script("list_one_pkt"),
           "ok    script end_collector: " + script("end_collector"), "ok    registry value: " + install.registryRoot,
           "ok    Korvane home: " + install.korvaneHome, "ok    cache folder: " + install.cacheHome,
           "ok    KV_TRACE: not set", "ok    KV_TRACE_FILE: records are appended to " + install.traceFile,
           "info  KV_SCRIPT_TIMEOUT: not set: scripts run without a time limit: a script that hangs holds every "
           "later request of the agent.",
           "ok    CDP_CPCI_INITIAL_SIZE: not set: 4096 bytes", "ok    KV_REGISTRY_DIR: " + install.registryRoot}) {
    EXPECT_NE(run.line(item), "") << item << "\n" << run.out;
  }
  EXPECT_NE(run.line("ok    registry value:").find("names the Korvane home \"" + install.korvaneHome + "\""),
            std::string::npos);
  EXPECT_EQ(run.count("FAIL"), 0) << run.out;
  EXPECT_EQ(run.count("WARN"), 0) << run.out;
  EXPECT_EQ(run.count("group "), 3);
  EXPECT_EQ(run.count("group Epoch: could be served"), 1);
  EXPECT_EQ(run.line("Every group could be served"), "Every group could be served (0 warnings).");
  EXPECT_EQ(run.err, "");
  std::string header = run.out.substr(0, run.out.find('\n'));
  EXPECT_EQ(header.rfind(std::string("kv_client ") + KV_VERSION + ": checking the setup as ", 0), 0u) << header;
  EXPECT_NE(header.find("(uid " + std::to_string(geteuid()) + ")"), std::string::npos) << header;

  // Nothing connected, no script ran, nothing traced, the cache folder as before.
  EXPECT_FALSE(agent.accept(200));
  for (const char* name : {"get_one_epoch", "get_epoch", "list_one_pkt", "end_collector"}) {
    EXPECT_EQ(install.calls(name), "") << name;
  }
  EXPECT_FALSE(fs::exists(install.traceFile));
  std::vector<std::string> left = install.cacheFiles();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"epochdp7.log", "kv_client-check.1.tmp"}));
  EXPECT_EQ(install.folder.read("korvane/var/cache/global_monitor/epochdp7.log"), "left;by;a;run\n");
}

struct BrokenItem {
  const char* name;
  std::function<void(SetupCheckTest&)> breakIt;
  const char* line;  // the start of the item's line
  const char* finding;
  const char* fix;     // in the line after "To fix: "
  const char* effect;  // "" when the groups are served all the same
  int exitCode;
  int failures = 1;  // FAIL lines in all
};

void PrintTo(const BrokenItem& c, std::ostream* out) { *out << c.name; }

class SetupCheckBrokenTest : public SetupCheckTest, public ::testing::WithParamInterface<BrokenItem> {};

TEST_P(SetupCheckBrokenTest, NamesTheItemTheFixAndTheAnswer) {
  const BrokenItem& c = GetParam();
  c.breakIt(*this);
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
  std::string line = run.line(c.line);
  ASSERT_NE(line, "") << run.out;
  EXPECT_NE(line.find(c.finding), std::string::npos) << line;
  EXPECT_NE(line.find(std::string("To fix: ") + c.fix), std::string::npos) << line;
  EXPECT_NE(line.find(c.effect), std::string::npos) << line;
  EXPECT_EQ(run.count("FAIL"), c.line[0] == 'F' ? c.failures : 0) << run.out;
  EXPECT_EQ(run.err, "");
}

std::string longText(size_t length) { return "/" + std::string(length - 1, 'x'); }

const BrokenItem kBrokenItems[] = {
    {"TOLVAR_HOME not set", [](SetupCheckTest& t) { t.environment.erase("TOLVAR_HOME"); },
     "FAIL  TOLVAR_HOME:", "not set", "set TOLVAR_HOME to the agent's home",
     "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4", 1},
    {"CP_PORT not a number", [](SetupCheckTest& t) { t.environment["CP_PORT"] = "agent"; },
     "FAIL  CP_PORT:", "\"agent\" is not a port number", "set CP_PORT to the agent's port", "exit 254", 1},
    {"script missing", [](SetupCheckTest& t) { fs::remove(t.script("get_epoch")); }, "FAIL  script get_epoch:",
     "is not found", "install the script as", "Data requests for Epoch_All would be answered 5", 1},
    {"script not executable",
     [](SetupCheckTest& t) {
       fs::permissions(t.script("list_one_pkt"), fs::perms::owner_read | fs::perms::owner_write);
     },
     "FAIL  script list_one_pkt:", "is not executable by this user", "chmod +x",
     "Data requests for Packet_References would be answered 5", 1},
    {"script without #! line",
     [](SetupCheckTest& t) { t.install.folder.write("tolvar/pelmar6/get_epoch", "exit 0\n", true); },
     "FAIL  script get_epoch:", "cannot be started directly: it is no program and has no #! line", "begin ",
     "Data requests for Epoch_All would be answered 5", 1},
    {"script a folder",
     [](SetupCheckTest& t) {
       fs::remove(t.script("get_one_epoch"));
       fs::create_directory(t.script("get_one_epoch"));
     },
     "FAIL  script get_one_epoch:", "is a folder, not a regular file", "install the script as",
     "Data requests for Epoch would be answered 5", 1},
    {"script folder missing", [](SetupCheckTest& t) { fs::remove_all(t.install.tolvarHome + "/pelmar6"); },
     "FAIL  script folder:", "does not exist", "mkdir -p '", "Every data request would be answered 5", 1},
    {"end_collector missing", [](SetupCheckTest& t) { fs::remove(t.script("end_collector")); },
     "WARN  script end_collector:", "is not found", "install the script as",
     "end_collector would not run after a shutdown", 0},
    {"no registry value",
     [](SetupCheckTest& t) {
       fs::remove(t.install.registryRoot + "/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome");
     },
     "FAIL  registry value:", "ProductHome cannot be read: No such file or directory", "mkdir -p '",
     "Data requests for Epoch would be answered 3", 1},
    {"no registry key", [](SetupCheckTest& t) { fs::remove_all(t.install.registryRoot + "/HKEY_LOCAL_MACHINE"); },
     "FAIL  registry value:", "cannot be opened: No such file or directory", "mkdir -p '",
     "for Packet_References 4", 1},
    {"Korvane home missing", [](SetupCheckTest& t) { fs::remove_all(t.install.korvaneHome); },
     "FAIL  Korvane home:", "does not exist", "printf '%s\\n' <Korvane home> > '", "", 1, 2},
    {"cache folder missing", [](SetupCheckTest& t) { fs::remove(t.cacheFolder()); }, "FAIL  cache folder:",
     "does not exist", "mkdir -p '", "Data requests for Packet_References would be answered 4", 1},
    {"cache folder a file",
     [](SetupCheckTest& t) {
       fs::remove(t.cacheFolder());
       t.install.folder.write("korvane/var/cache/global_monitor", "");
     },
     "FAIL  cache folder:", "is a file, not a folder", "move '",
     "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4: no cache file could "
     "be cleared before a run",
     1},
    // The least change that serves: the mode alone, the folder left to its owner.
    {"cache folder writable by others", [](SetupCheckTest& t) { fs::permissions(t.cacheFolder(), fs::perms::all); },
     "WARN  cache folder:", "mode 0777 lets every user write to it", "chmod go-w '", "global_monitor/'.", 0},
    // Files made in it take its default access list.
    {"cache folder whose files a named user may write",
     [](SetupCheckTest& t) {
       ASSERT_EQ(std::system(("setfacl -d -m u:65534:rw '" + t.cacheFolder() + "'").c_str()), 0);
     },
     "WARN  cache folder:", "its default access list lets ", "setfacl -x 'd:u:", "global_monitor/'.", 0},
    {"script paths too long", [](SetupCheckTest& t) { t.environment["TOLVAR_HOME"] = longText(1020); },
     "FAIL  script paths:", "would be longer than 1023 characters", "install the agent under a shorter folder",
     "Data requests for Epoch would be answered 3", 1},
    {"cache path too long",
     [](SetupCheckTest& t) {
       t.install.folder.write("registry/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome", longText(1000));
     },
     "FAIL  cache folder:", "would be longer than 1023 characters", "install Korvane under a shorter folder",
     "Data requests for Epoch would be answered 3", 1, 2},
    {"KV_TRACE not flags", [](SetupCheckTest& t) { t.environment["KV_TRACE"] = "error,verbose, Detail,0x1q,"; },
     "WARN  KV_TRACE:",
     "\"error,verbose, Detail,0x1q,\" not used: \"verbose\", \"0x1q\" are no flag names; in force: flags 0x80 "
     "(error), the default",
     "use error, flow, detail, all or none, comma-separated, or a number", "a warning that says so", 0},
    {"KV_TRACE empty", [](SetupCheckTest& t) { t.environment["KV_TRACE"] = ""; }, "WARN  KV_TRACE:",
     "\"\" not used: it is empty; in force: flags 0x80 (error), the default", "use error, flow",
     "none or 0 silences the trace", 0},
    {"TOLVAR_HOME relative",
     [](SetupCheckTest& t) {
       t.environment["TOLVAR_HOME"] = fs::relative(t.install.tolvarHome, fs::current_path()).string();
     },
     "WARN  TOLVAR_HOME:", "is a relative path: the collector would resolve it against whatever folder the agent",
     "set TOLVAR_HOME to the agent's home as an absolute path", "", 0},
    {"ProductHome relative",
     [](SetupCheckTest& t) {
       t.install.setProductHome(fs::relative(t.install.korvaneHome, fs::current_path()).string());
     },
     "WARN  Korvane home:", "is a relative path: the collector would resolve it against whatever folder the agent",
     "store the Korvane home as an absolute path in ", "", 0},
    {"KV_SCRIPT_TIMEOUT capped", [](SetupCheckTest& t) { t.environment["KV_SCRIPT_TIMEOUT"] = "99999999"; },
     "WARN  KV_SCRIPT_TIMEOUT:",
     "99999999 seconds is beyond the longest limit the collector can watch: 2147483 seconds are in force",
     "set it to at most 2147483", "", 0},
    {"KV_TRACE_FILE not writable",
     [](SetupCheckTest& t) { t.environment["KV_TRACE_FILE"] = t.install.folder.file("no/such/folder/trace.log"); },
     "WARN  KV_TRACE_FILE:", "cannot be appended to (cannot create it: No such file or directory)",
     "let this user write that regular file", "records would go to standard error instead", 0},
    {"KV_TRACE_FILE a FIFO",
     [](SetupCheckTest& t) {
       t.environment["KV_TRACE_FILE"] = t.install.folder.file("trace.fifo");
       ASSERT_EQ(mkfifo(t.environment["KV_TRACE_FILE"].c_str(), 0600), 0);
     },
     "WARN  KV_TRACE_FILE:", "must not take the records (a FIFO, not a regular file)",
     "name a regular file of root or this user", "records would go to standard error instead", 0},
    {"KV_TRACE_FILE a device", [](SetupCheckTest& t) { t.environment["KV_TRACE_FILE"] = "/dev/null"; },
     "WARN  KV_TRACE_FILE:", "/dev/null must not take the records (a character device, not a regular file)",
     "name a regular file of root or this user", "records would go to standard error instead", 0},
    {"KV_TRACE_FILE a link",
     [](SetupCheckTest& t) {
       t.environment["KV_TRACE_FILE"] = t.install.folder.file("trace link");
       fs::create_symlink(t.install.traceFile, t.environment["KV_TRACE_FILE"]);
     },
     "WARN  KV_TRACE_FILE:", "trace link must not take the records (a symbolic link, not a regular file)",
     "name a regular file of root or this user", "records would go to standard error instead", 0},
    {"KV_TRACE_FILE a second name of a file",
     [](SetupCheckTest& t) {
       t.environment["KV_TRACE_FILE"] = t.install.folder.file("trace link");
       t.install.folder.write("elsewhere", "");
       fs::create_hard_link(t.install.folder.file("elsewhere"), t.environment["KV_TRACE_FILE"]);
     },
     "WARN  KV_TRACE_FILE:", "trace link must not take the records (it has 2 names (hard links)",
     "name a regular file of root or this user", "records would go to standard error instead", 0},
    {"KV_SCRIPT_TIMEOUT not a number", [](SetupCheckTest& t) { t.environment["KV_SCRIPT_TIMEOUT"] = "ten"; },
     "WARN  KV_SCRIPT_TIMEOUT:", "not a whole number of seconds: scripts run without a time limit",
     "set it to a whole number", "", 0},
};

INSTANTIATE_TEST_SUITE_P(Items, SetupCheckBrokenTest, ::testing::ValuesIn(kBrokenItems));

// Run by hand, the check has no agent to take CP_PORT from; without a time
// limit a hanging script holds the collector. Both are worth knowing, and
// neither stops a group.
TEST_F(SetupCheckTest, WhatAnOperatorShouldKnowIsAnInfoLine) {
  environment.erase("CP_PORT");
  environment["KV_SCRIPT_TIMEOUT"] = "0";
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.line("info  CP_PORT:"),
            "info  CP_PORT: not set: set by the agent when it starts the collector (started without it, the "
            "collector exits 255 at once, registering no group).");
  EXPECT_EQ(run.line("info  KV_SCRIPT_TIMEOUT:"),
            "info  KV_SCRIPT_TIMEOUT: 0: scripts run without a time limit: a script that hangs holds every later "
            "request of the agent.");
  EXPECT_EQ(run.count("group Epoch"), 2);
  EXPECT_EQ(run.count("group "), 3);
  EXPECT_EQ(run.line("Every group"), "Every group could be served (0 warnings).");
}

TEST_F(SetupCheckTest, CountsAreSingularOrPlural) {
  environment["KV_TRACE"] = "loud";
  fs::remove(script("get_epoch"));
  CheckRun one = check();
  EXPECT_EQ(one.line("1 of 3 groups"), "1 of 3 groups could not be served (1 failure, 1 warning).") << one.out;
  environment["KV_SCRIPT_TIMEOUT"] = "soon";
  fs::remove(script("get_one_epoch"));
  CheckRun two = check();
  EXPECT_EQ(two.line("2 of 3 groups"), "2 of 3 groups could not be served (2 failures, 2 warnings).") << two.out;
  fs::remove(script("get_one_epoch"));
  environment.erase("KV_SCRIPT_TIMEOUT");
  install.script("get_one_epoch");
  install.script("get_epoch");
  EXPECT_EQ(check().line("Every group"), "Every group could be served (1 warning).");
}

// A value with control characters (a registry value stored with CR LF, a
// variable with an escape sequence) cannot break a line or drive the
// terminal: it is shown as the trace shows it.
TEST_F(SetupCheckTest, ControlCharactersInValuesAreEscapedAsInTheTrace) {
  // Stored as echo stores it: the home read back ends with CR LF.
  install.setProductHome(install.korvaneHome + "\r\n");
  environment["TOLVAR_HOME"] = install.tolvarHome + "\x1b[2J";
  environment["KV_TRACE"] = "error\nflow";
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out.find_first_of("\r\x1b"), std::string::npos) << run.out;
  std::istringstream lines(run.out);
  for (std::string text; std::getline(lines, text);) {
    bool known = false;
    for (const char* start : {"ok    ", "info  ", "WARN  ", "FAIL  ", "--    ", "group ", "kv_client ", "3 of 3 groups"}) {
      known = known || text.rfind(start, 0) == 0;
    }
    EXPECT_TRUE(known) << "a line of its own: " << text;
  }
  EXPECT_EQ(run.line("ok    TOLVAR_HOME:"), "ok    TOLVAR_HOME: " + install.tolvarHome + "\\x1b[2J.");
  EXPECT_NE(run.line("FAIL  Korvane home:").find("\"" + install.korvaneHome + "\\r\\n\" does not exist"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.line("WARN  KV_TRACE:").find("\"error\\nflow\" is no flag name"), std::string::npos) << run.out;
  // In a fix the value is a word of the shell, which takes it as it is.
  EXPECT_NE(run.line("FAIL  cache folder:").find("mkdir -p $'" + install.korvaneHome + "\\r\\n/var/cache/global_monitor/'"),
            std::string::npos)
      << run.out;
}

TEST_F(SetupCheckTest, TheKorvaneHomeMissingAlsoFailsTheCacheFolder) {
  fs::remove_all(install.korvaneHome);
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.line("FAIL  cache folder:").find("mkdir -p '" + install.cacheHome + "'"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.line("group Epoch: "), "group Epoch: data requests would be answered 5");
  EXPECT_EQ(run.line("group Packet_References: "), "group Packet_References: data requests would be answered 4");
}

// Where a file stands on the way, the cache folder cannot be made until it
// is moved away: the check names it, and a run answers as for any folder
// that does not open.
TEST_F(SetupCheckTest, AFileOnTheWayToTheCacheFolderIsNamed) {
  std::string file = install.korvaneHome + "/var/cache";
  fs::remove_all(file);
  install.folder.write("korvane/var/cache", "");
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.line("FAIL  cache folder:"),
            "FAIL  cache folder: " + install.cacheHome + " cannot be made: " + file +
                " is a file, not a folder. To fix: move '" + file + "' away, then mkdir -p '" + install.cacheHome +
                "'. Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4: no "
                "cache file could be cleared before a run.")
      << run.out;
  ASSERT_EQ(std::system(("mv '" + file + "' '" + file + ".moved' && mkdir -p '" + install.cacheHome + "'").c_str()), 0);
  EXPECT_EQ(check().exitCode, 0);
}

TEST_F(SetupCheckTest, SetupFailureCodesStandAboveOtherFaults) {
  environment.erase("TOLVAR_HOME");
  fs::remove(cacheFolder());
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.line("group Epoch: "), "group Epoch: data requests would be answered 3: the setup is incomplete");
  EXPECT_EQ(run.line("group Epoch_All: "),
            "group Epoch_All: data requests would be answered 2: the setup is incomplete");
  EXPECT_EQ(run.line("--    script get_epoch:"), "--    script get_epoch: not looked at: there is no script folder.");
}

// A fix is pasted into a shell as it stands: a path with blanks, quotes and
// "$" is one quoted word there.
TEST_F(SetupCheckTest, FixesPasteIntoAShell) {
  std::string home = install.folder.file("kv home's $HOME `x`");
  install.setProductHome(home);
  fs::permissions(script("get_epoch"), fs::perms::owner_read | fs::perms::owner_write);
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1);
  std::string cacheFolder = home + "/var/cache/global_monitor/";
  std::string quoted = "'" + install.folder.file("kv home'\\''s $HOME `x`") + "/var/cache/global_monitor/'";
  std::string mkdir = "mkdir -p " + quoted;
  EXPECT_NE(run.line("FAIL  cache folder:").find("To fix: " + mkdir + "."), std::string::npos) << run.out;
  std::string chmod = "chmod +x '" + script("get_epoch") + "'";
  EXPECT_NE(run.line("FAIL  script get_epoch:").find("To fix: " + chmod + "."), std::string::npos) << run.out;
  ASSERT_EQ(std::system((mkdir + " && " + chmod).c_str()), 0);
  EXPECT_TRUE(fs::is_directory(cacheFolder));
  EXPECT_EQ(check().exitCode, 0);
}

// The first fault of a new installation, a registry value that is missing
// or cannot be read, gets a fix that pastes: left as printed it is refused
// by the shell whole (its placeholder reads as redirections), so nothing is
// made or stored; with the placeholder replaced by the Korvane home it
// mends the value. A FIFO or a device in the value's place holds nothing.
TEST_F(SetupCheckTest, TheRegistryValuesFixIsRefusedAsPrintedAndMendsOnceFilledIn) {
  const std::string value = install.registryRoot + "/HKEY_LOCAL_MACHINE/SOFTWARE/BELTROX/KORVANE/2.0/ProductHome";
  struct Case {
    const char* name;
    std::function<void(const std::string& value)> breakIt;
    const char* finding;  // after the value's path
  } cases[] = {
      {"no key", [&](const std::string&) { fs::remove_all(install.registryRoot + "/HKEY_LOCAL_MACHINE"); }, ""},
      {"no value", [](const std::string& v) { fs::remove(v); }, " cannot be read: No such file or directory"},
      {"a FIFO", [](const std::string& v) { fs::remove(v), mkfifo(v.c_str(), 0600); },
       " cannot be read: a FIFO, not a regular file"},
      {"a link to /dev/zero", [](const std::string& v) { fs::remove(v), fs::create_symlink("/dev/zero", v); },
       " cannot be read: a character device, not a regular file"},
      {"too large", [](const std::string& v) { fs::resize_file(v, 1 << 20); },
       " cannot be read: it holds more than 65536 bytes"},
  };
  for (const Case& c : cases) {
    install.setProductHome(install.korvaneHome);
    c.breakIt(value);
    CheckRun run = check();
    EXPECT_EQ(run.exitCode, 1) << c.name;
    std::string line = run.line("FAIL  registry value: ");
    EXPECT_NE(line.find(value + c.finding), std::string::npos) << c.name << ": " << line;
    size_t at = line.find("To fix: ");
    size_t end = line.find(". Data requests");
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << line;
    std::string fix = line.substr(at + 8, end - at - 8);
    // What stands at the value's name, without opening a FIFO.
    auto standing = [&value]() {
      std::error_code ignored;
      fs::file_status status = fs::symlink_status(value, ignored);
      return std::to_string(static_cast<int>(status.type())) + " " +
             (fs::is_regular_file(status) ? std::to_string(fs::file_size(value)) : "");
    };
    std::string before = standing();
    EXPECT_NE(std::system((fix + " 2>/dev/null").c_str()), 0) << c.name << ": " << fix;
    EXPECT_EQ(standing(), before) << c.name;
    std::string filled = fix;
    filled.replace(filled.find("<Korvane home>"), 14, "'" + install.korvaneHome + "'");
    EXPECT_EQ(std::system(filled.c_str()), 0) << c.name << ": " << filled;
    CheckRun mended = check();
    EXPECT_EQ(mended.exitCode, 0) << c.name << ": " << mended.out;
    for (const std::string& left : {value + ".moved"}) fs::remove(left);
  }
}

// A cache folder in which files cannot be made, for each reason the system
// gives: a read-only file system (EROFS), missing permission (EACCES, as an
// unprivileged user, whom permission bits stop), the immutable and the
// append-only attribute (EPERM). Each is its own finding with its own fix,
// which pastes into a shell and mends it; and what the check predicts for
// each group is what a collector, serving the example scripts, answers.
struct CacheFolderRefusal {
  const char* name;
  // Makes the folder refuse; false (with `why`) where this host cannot.
  std::function<bool(const std::string& folder, std::string* why)> refuse;
  std::function<void(const std::string& folder)> restore;
  bool asOtherUser;
  const char* finding;  // after "<folder>: " in the line
  std::function<std::string(const std::string& word)> fix;  // of the folder's shell word
  int sameIdAgain;  // what Packet_References answers when a request id comes again; 0: not tried
};

void PrintTo(const CacheFolderRefusal& c, std::ostream* out) { *out << c.name; }

bool chattr(const std::string& flags, const std::string& folder, std::string* why) {
  if (std::system(("chattr " + flags + " '" + folder + "' 2>/dev/null").c_str()) == 0) return true;
  *why = "chattr " + flags + " does not work here";
  return false;
}

// The folder mounted over itself with `flags` (MS_RDONLY, MS_NOEXEC), in a
// mount namespace of this test process's own (which the check and the
// collector inherit), so that nothing outside the test sees it. False, with
// the reason, where this process may not mount.
bool remountOver(const std::string& folder, unsigned long flags, std::string* why) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | flags, nullptr) != 0) {
    *why = std::string("cannot mount a folder over itself here: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool mountReadOnly(const std::string& folder, std::string* why) { return remountOver(folder, MS_RDONLY, why); }

// A check and a collector on the same installation, to compare what the
// check predicts with what a run answers.
class PredictionTest : public SetupCheckTest {
 protected:
  // The example scripts and their catalogue in place of the test's scripts.
  void useExampleScripts() {
    const fs::path examples = fs::path(EXAMPLES_PATH) / "installation";
    const auto overwrite = fs::copy_options::overwrite_existing | fs::copy_options::recursive;
    fs::copy(examples / "tolvar" / "pelmar6", install.tolvarHome + "/pelmar6", overwrite);
    fs::copy(examples / "korvane" / "var" / "lib", install.korvaneHome + "/var/lib", overwrite);
  }
  // The installation readable and its programs executable for every user;
  // the cache folder stays root's, mode 0755.
  void openToOtherUsers() {
    fs::permissions(install.folder.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(install.folder.path())) {
      bool searchable =
          entry.is_directory() || (fs::status(entry).permissions() & fs::perms::owner_exec) != fs::perms::none;
      fs::permissions(entry, fs::perms::others_read | (searchable ? fs::perms::others_exec : fs::perms::none),
                      fs::perm_options::add);
    }
  }

  // Each group's answer as the check's closing lines predict it: "served"
  // or the result code.
  static std::map<std::string, std::string> predicted(const CheckRun& run) {
    std::map<std::string, std::string> answers;
    for (const char* group : {"Epoch", "Epoch_All", "Packet_References"}) {
      std::string line = run.line(std::string("group ") + group + ": ");
      const std::string answered = "data requests would be answered ";
      size_t at = line.find(answered);
      answers[group] = at == std::string::npos ? line.substr(line.find(": ") + 2)
                                               : line.substr(at + answered.size(), 1);
      if (answers[group] == "could be served") answers[group] = "served";
    }
    return answers;
  }

  // A data request's answer: "served" or the result code; "" when none came.
  std::string answer(const std::string& id, const std::string& group) {
    std::string response;
    if (!agent.sendLine(dataRequest(id, group)) || !agent.readLine(&response, 30000)) return "";
    size_t at = response.find("<error rc=\"");
    return at == std::string::npos ? "served" : response.substr(at + 11, 1);
  }

  // A collector serving one data request of each group, with the start
  // requests that the example catalogue answers.
  std::map<std::string, std::string> served(bool asOtherUser, int* sameIdAgain) {
    std::map<std::string, std::string> answers;
    pid_t pid = startServing(asOtherUser);
    const std::string family = "6f1c2a9e4b7d4e0f9a3c5d8e7b1f2a40";
    answers["Epoch_All"] = answer("r1", "Epoch_All");
    agent.sendLine("<startRequestInfo ag=\"Epoch\" requestStartedID=\"s1\"><requestInfo name=\"FAMUUID\" value=\"" +
                   family + "\"/><requestInfo name=\"REPUUID\" value=\"r-0001\"/></startRequestInfo>");
    answers["Epoch"] = answer("r2", "Epoch");
    agent.sendLine("<startRequestInfo ag=\"Packet_References\" requestStartedID=\"s2\"><requestInfo name=\"CONCAT\" "
                   "value=\"" + family + ":42\"/></startRequestInfo>");
    answers["Packet_References"] = answer("r3", "Packet_References");
    if (sameIdAgain != nullptr) *sameIdAgain = std::atoi(answer("r3", "Packet_References").c_str());
    shutDown(pid);
    return answers;
  }

  // A collector started and registered, as this user or another one; its pid.
  pid_t startServing(bool asOtherUser) {
    pid_t pid = startAsUser(asOtherUser ? kOtherUser : kThisUser, {KV_CLIENT_PATH}, environment);
    std::string registration;
    EXPECT_TRUE(agent.accept(10000) && agent.readLine(&registration, 10000));
    return pid;
  }
  void shutDown(pid_t pid) {
    agent.sendLine("<shutdown/>");
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
  }
};

class CacheFolderRefusalTest : public PredictionTest, public ::testing::WithParamInterface<CacheFolderRefusal> {};

TEST_P(CacheFolderRefusalTest, IsAFindingOfItsOwnWhoseFixWorksAndWhosePredictionARunMeets) {
  const CacheFolderRefusal& c = GetParam();
  if (c.asOtherUser && geteuid() != 0) GTEST_SKIP() << "only root can run the collector as another user";
  useExampleScripts();
  if (c.asOtherUser) openToOtherUsers();
  environment.erase("KV_TRACE_FILE");
  // Without a refusal every group is served, as predicted.
  EXPECT_EQ(predicted(check(c.asOtherUser)), served(c.asOtherUser, nullptr));
  fs::permissions(cacheFolder(), fs::perms::others_write, fs::perm_options::remove);

  std::string folder = cacheFolder();
  std::string why;
  if (!c.refuse(folder, &why)) GTEST_SKIP() << why;
  // Restored however the test ends, so that the folder can be removed.
  std::unique_ptr<const std::string, std::function<void(const std::string*)>> restore(
      &folder, [&c](const std::string* f) { c.restore(*f); });
  CheckRun run = check(c.asOtherUser);
  ASSERT_NE(run.exitCode, 126) << "cannot become uid " << kOtherUser;
  EXPECT_EQ(run.exitCode, 1) << run.out;
  std::string line = run.line("FAIL  cache folder:");
  std::string fix = c.fix("'" + folder + "/'");
  EXPECT_EQ(line.rfind("FAIL  cache folder: " + folder + "/: ", 0), 0u) << run.out;
  EXPECT_NE(line.find(c.finding), std::string::npos) << run.out;
  EXPECT_NE(line.find("To fix: " + fix + "."), std::string::npos) << line;

  int sameIdAgain = 0;
  std::map<std::string, std::string> answers = served(c.asOtherUser, c.sameIdAgain != 0 ? &sameIdAgain : nullptr);
  EXPECT_EQ(predicted(run), answers) << run.out;
  EXPECT_EQ(sameIdAgain, c.sameIdAgain);

  EXPECT_EQ(std::system(fix.c_str()), 0) << fix;
  CheckRun mended = check(c.asOtherUser);
  EXPECT_NE(mended.line("ok    cache folder:"), "") << mended.out;
}

const CacheFolderRefusal kCacheFolderRefusals[] = {
    {"read-only file system", mountReadOnly, [](const std::string& f) { umount2(f.c_str(), MNT_DETACH); }, false,
     "cannot create a file in it: Read-only file system: its file system, mounted at ",
     [](const std::string& word) { return "mount -o remount,rw " + word.substr(0, word.size() - 2) + "'"; }, 0},
    {"no permission", [](const std::string&, std::string*) { return true; }, [](const std::string&) {}, true,
     "cannot create a file in it: Permission denied.",
     [](const std::string& word) { return "chown 'nobody' " + word + " && chmod u+rwx " + word; }, 0},
    {"immutable attribute", [](const std::string& f, std::string* why) { return chattr("+i", f, why); },
     [](const std::string& f) { std::string ignored; chattr("-i", f, &ignored); }, false,
     "cannot create a file in it: Operation not permitted: it has the immutable attribute",
     [](const std::string& word) { return "chattr -i " + word; }, 0},
    {"append-only attribute", [](const std::string& f, std::string* why) { return chattr("+a", f, why); },
     [](const std::string& f) { std::string ignored; chattr("-a", f, &ignored); }, false,
     "but cannot delete it: Operation not permitted: it has the append-only attribute",
     [](const std::string& word) { return "chattr -a " + word; }, 4},
};

INSTANTIATE_TEST_SUITE_P(Refusals, CacheFolderRefusalTest, ::testing::ValuesIn(kCacheFolderRefusals));

// Findings that meet in one installation. A run stops at the first refusal
// it meets, in its order: the script's way, the cache file's name, the way
// to the cache folder and the folder's opening, the clearing of a stale
// cache file's name and Packet_References' input file, the script's start
// and its run. What the check predicts for each group must be what that
// first refusal answers, as a collector serving the example scripts shows.
struct MetFindings {
  const char* name;
  bool asOtherUser;
  // Changes the installation; false (with `why`) where this host cannot.
  std::function<bool(SetupCheckTest&, std::string* why)> change;
  // Undoes what would keep the installation from being removed; may be null.
  std::function<void(SetupCheckTest&)> restore;
  std::map<std::string, std::string> answers;  // "served" or the code, by group
};

void PrintTo(const MetFindings& c, std::ostream* out) { *out << c.name; }

class MetFindingsTest : public PredictionTest, public ::testing::WithParamInterface<MetFindings> {};

TEST_P(MetFindingsTest, ThePredictionOfEachGroupIsWhatARunAnswers) {
  const MetFindings& c = GetParam();
  if (c.asOtherUser && geteuid() != 0) GTEST_SKIP() << "only root can run the collector as another user";
  useExampleScripts();
  if (c.asOtherUser) openToOtherUsers();
  environment.erase("KV_TRACE_FILE");
  std::string why;
  if (!c.change(*this, &why)) GTEST_SKIP() << why;
  std::unique_ptr<MetFindingsTest, std::function<void(MetFindingsTest*)>> restore(this, [&c](MetFindingsTest* t) {
    if (c.restore) c.restore(*t);
  });
  CheckRun run = check(c.asOtherUser);
  ASSERT_NE(run.exitCode, 126) << "cannot become uid " << kOtherUser;
  EXPECT_EQ(predicted(run), c.answers) << run.out;
  EXPECT_EQ(served(c.asOtherUser, nullptr), c.answers);
}

// Steps of a change, each true where it worked.
bool removeScript(SetupCheckTest& t, const char* name) { return fs::remove(t.script(name)); }
bool removeScriptFolder(SetupCheckTest& t) { return fs::remove_all(t.install.tolvarHome + "/pelmar6") > 0; }
// Something else than a folder at `path`, below the installation: a file or a FIFO.
bool replaceFolder(SetupCheckTest& t, const std::string& path, bool fifo) {
  std::string full = t.install.folder.file(path);
  fs::remove_all(full);
  if (fifo) return mkfifo(full.c_str(), 0600) == 0;
  t.install.folder.write(path, "");
  return true;
}

// A cache folder path of `length` characters, made with the example catalogue
// beside it, and named by ProductHome: its path, "" where that failed.
std::string longCacheFolder(SetupCheckTest& t, size_t length) {
  const std::string below = "/var/cache/global_monitor/";
  std::string home = t.install.folder.file("k");
  while (home.size() + below.size() < length) home += (home.size() % 200 == 0 ? "/" : "k");
  home.back() = 'k';
  std::error_code made, copied;
  fs::create_directories(home + below, made);
  fs::copy(t.install.korvaneHome + "/var/lib", home + "/var/lib", fs::copy_options::recursive, copied);
  t.install.setProductHome(home);
  return !made && !copied && (home + below).size() == length ? home + below : "";
}

// `folder` searchable by its owner alone.
bool keepOthersOut(const std::string& folder) { return chmod(folder.c_str(), 0700) == 0; }

const std::map<std::string, std::string> kEveryGroupServed = {
    {"Epoch", "served"}, {"Epoch_All", "served"}, {"Packet_References", "served"}};
const std::map<std::string, std::string> kSetupCodes = {{"Epoch", "3"}, {"Epoch_All", "2"}, {"Packet_References", "4"}};
const std::map<std::string, std::string> kUnwritableCodes = {
    {"Epoch", "5"}, {"Epoch_All", "5"}, {"Packet_References", "4"}};

const MetFindings kMetFindings[] = {
    {"nothing wrong", false, [](SetupCheckTest&, std::string*) { return true; }, nullptr, kEveryGroupServed},
    // A folder that does not open: not even a stale cache file's name can
    // be cleared in it.
    {"a file in the cache folder's place", false,
     [](SetupCheckTest& t, std::string*) { return replaceFolder(t, "korvane/var/cache/global_monitor", false); },
     nullptr, kSetupCodes},
    {"a FIFO in the cache folder's place", false,
     [](SetupCheckTest& t, std::string*) { return replaceFolder(t, "korvane/var/cache/global_monitor", true); },
     nullptr, kSetupCodes},
    {"a file in the Korvane home's place", false,
     [](SetupCheckTest& t, std::string*) { return replaceFolder(t, "korvane", false); }, nullptr, kSetupCodes},
    {"a file on the way below the Korvane home", false,
     [](SetupCheckTest& t, std::string*) { return replaceFolder(t, "korvane/var", false); }, nullptr, kSetupCodes},
    // A folder that is not there holds no stale name; what fails is every
    // file that is to be made in it.
    {"no cache folder", false,
     [](SetupCheckTest& t, std::string*) { return fs::remove(t.cacheFolder()); }, nullptr, kUnwritableCodes},
    {"a link to nothing in the cache folder's place", false,
     [](SetupCheckTest& t, std::string*) {
       fs::remove(t.cacheFolder());
       fs::create_directory_symlink("gone", t.cacheFolder());
       return true;
     },
     nullptr, kUnwritableCodes},
    // The cache folder's refusals come before any script starts.
    {"a read-only cache folder and no get_epoch", false,
     [](SetupCheckTest& t, std::string* why) {
       return removeScript(t, "get_epoch") && mountReadOnly(t.cacheFolder(), why);
     },
     [](SetupCheckTest& t) { umount2(t.cacheFolder().c_str(), MNT_DETACH); }, kSetupCodes},
    {"a read-only cache folder and no script folder", false,
     [](SetupCheckTest& t, std::string* why) { return removeScriptFolder(t) && mountReadOnly(t.cacheFolder(), why); },
     [](SetupCheckTest& t) { umount2(t.cacheFolder().c_str(), MNT_DETACH); }, kSetupCodes},
    {"a cache folder this user may not write and no script folder", true,
     [](SetupCheckTest& t, std::string*) { return removeScriptFolder(t); }, nullptr, kUnwritableCodes},
    {"a cache folder this user may not write and no list_one_pkt", true,
     [](SetupCheckTest& t, std::string*) { return removeScript(t, "list_one_pkt"); }, nullptr, kUnwritableCodes},
    {"an immutable cache folder and no list_one_pkt", false,
     [](SetupCheckTest& t, std::string* why) {
       return removeScript(t, "list_one_pkt") && chattr("+i", t.cacheFolder(), why);
     },
     [](SetupCheckTest& t) { std::string ignored; chattr("-i", t.cacheFolder(), &ignored); }, kUnwritableCodes},
    {"a cache folder out of reach and no get_one_epoch", true,
     [](SetupCheckTest& t, std::string*) {
       return removeScript(t, "get_one_epoch") && keepOthersOut(t.install.korvaneHome + "/var");
     },
     nullptr, kSetupCodes},
    // The script's way is judged before anything else, as far as it goes.
    {"a script writable by every user and no cache folder", false,
     [](SetupCheckTest& t, std::string*) {
       fs::permissions(t.script("get_epoch"), fs::perms::others_write, fs::perm_options::add);
       return fs::remove(t.cacheFolder());
     },
     nullptr, {{"Epoch", "5"}, {"Epoch_All", "2"}, {"Packet_References", "4"}}},
    {"no script folder in a folder writable by every user", false,
     [](SetupCheckTest& t, std::string*) {
       fs::permissions(t.install.tolvarHome, fs::perms::others_write, fs::perm_options::add);
       return removeScriptFolder(t);
     },
     nullptr, kSetupCodes},
    // A Korvane home of the product's own account, as a package lays it
    // out, serves: that account is trusted from the home down.
    {"a Korvane home and cache folder of the product's own account", false,
     [](SetupCheckTest& t, std::string* why) {
       *why = "not root: cannot give the Korvane home to another user";
       if (geteuid() != 0) return false;
       for (const char* below : {"", "/var", "/var/cache", "/var/cache/global_monitor"}) {
         if (chown((t.install.korvaneHome + below).c_str(), kOtherUser, kOtherUser) != 0) return false;
       }
       return true;
     },
     nullptr, kEveryGroupServed},
    // A cache file's path is formed in the collector's 1023 characters: a
    // cache folder that leaves no room for an id's file is answered 5,
    // before anything is touched.
    {"a cache folder too long for any cache file", false,
     [](SetupCheckTest& t, std::string*) { return !longCacheFolder(t, 1016).empty(); }, nullptr,
     {{"Epoch", "5"}, {"Epoch_All", "5"}, {"Packet_References", "5"}}},
};

INSTANTIATE_TEST_SUITE_P(Findings, MetFindingsTest, ::testing::ValuesIn(kMetFindings));

// A cache folder that leaves some room for a request id in the collector's
// 1023 characters, but less than a UUID's: a warning that names the room
// of the tightest cache file (Epoch's, whose prefix is the longest), and a
// run answers a longer id 5. Epoch_All's prefix leaves two more.
TEST_F(PredictionTest, ACacheFolderThatLeavesLittleRoomForAnIdIsAWarning) {
  useExampleScripts();
  environment.erase("KV_TRACE_FILE");
  std::string cacheHome = longCacheFolder(*this, 1000);
  ASSERT_NE(cacheHome, "");
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.line("WARN  cache files:"),
            "WARN  cache files: in " + cacheHome +
                " a request id of more than 12 characters gives a cache file a path longer than the 1023 characters "
                "that the collector can form. To fix: install Korvane under a shorter folder. Data requests with "
                "longer ids would be answered 5.")
      << run.out;
  pid_t pid = startServing(false);
  EXPECT_EQ(answer(std::string(14, 'i'), "Epoch_All"), "served");
  EXPECT_EQ(answer(std::string(15, 'i'), "Epoch_All"), "5");
  shutDown(pid);
}

// A folder above the cache folder, the Korvane home or the script folder
// that this user may not search: nothing below it can be looked at. The
// check names that folder and the chmod that lets this user search it, by
// the class of its mode that decides for this user (its owner's, its
// group's or everyone else's); the fix pastes into a shell and mends it,
// and what the check predicts is what a run answers. A cache folder that cannot be reached
// does not open for a run, which cannot clear a cache file's name in it.
struct UnsearchableFolder {
  const char* name;
  const char* folder;  // below the installation
  uid_t owner;
  gid_t group;
  fs::perms mode;
  const char* line;  // the start of its line
  const char* fix;   // the command before the folder's word
  const char* way;   // the item of who may change what lies below it
  const char* unreached;  // the component that cannot be looked at, below the installation
  const char* korvaneHome = "";  // where the Korvane home is moved first, below the installation
};

void PrintTo(const UnsearchableFolder& c, std::ostream* out) { *out << c.name; }

class UnsearchableFolderTest : public PredictionTest, public ::testing::WithParamInterface<UnsearchableFolder> {};

TEST_P(UnsearchableFolderTest, IsNamedWithAFixThatWorksAndAPredictionThatARunMeets) {
  const UnsearchableFolder& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the collector as another user";
  useExampleScripts();
  openToOtherUsers();
  environment.erase("KV_TRACE_FILE");
  ASSERT_EQ(chown(cacheFolder().c_str(), kOtherUser, kOtherUser), 0);
  if (*c.korvaneHome != '\0') {
    std::string home = install.folder.file(c.korvaneHome);
    fs::create_directories(fs::path(home).parent_path());
    fs::rename(install.korvaneHome, home);
    install.setProductHome(home);
  }
  std::string folder = install.folder.file(c.folder);
  ASSERT_EQ(chown(folder.c_str(), c.owner, c.group), 0);
  fs::permissions(folder, c.mode);
  CheckRun run = check(true);
  ASSERT_NE(run.exitCode, 126) << "cannot become uid " << kOtherUser;
  EXPECT_EQ(run.exitCode, 1) << run.out;
  std::string fix = std::string(c.fix) + " '" + folder + "'";
  EXPECT_NE(run.line(c.line).find(" cannot be looked at: Permission denied: this user may not search " + folder +
                                  ". To fix: " + fix + "."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(predicted(run), served(true, nullptr)) << run.out;
  // A way that cannot be judged to its end is refused: what could not be
  // looked at might be anyone's. Its fix is the same search.
  std::string way = std::string("FAIL  who may change ") + c.way + ": " + install.folder.file(c.unreached) +
                    " cannot be looked at: Permission denied: a run trusts no way that it cannot judge to its end";
  EXPECT_EQ(run.line(way).rfind(way, 0), 0u) << run.out;
  EXPECT_NE(run.line(way).find(". To fix: " + fix + "."), std::string::npos) << run.line(way);

  EXPECT_EQ(std::system(fix.c_str()), 0) << fix;
  CheckRun mended = check(true);
  EXPECT_EQ(mended.exitCode, 0) << mended.out;
}

const UnsearchableFolder kUnsearchableFolders[] = {
    {"above the cache folder, by everyone else's mode", "korvane/var", 0, 0, fs::perms::owner_all,
     "FAIL  cache folder: ", "chmod o+x", "the cache folder", "korvane/var/cache"},
    {"above the cache folder, by its group's mode", "korvane/var", 0, kOtherUser,
     fs::perms::owner_all | fs::perms::others_exec, "FAIL  cache folder: ", "chmod g+x", "the cache folder",
     "korvane/var/cache"},
    {"above the cache folder, by its owner's mode", "korvane/var/cache", kOtherUser, 0,
     fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
     "FAIL  cache folder: ", "chmod u+x", "the cache folder", "korvane/var/cache/global_monitor"},
    {"above the script folder", "tolvar", 0, 0, fs::perms::owner_all, "FAIL  script folder: ", "chmod o+x",
     "script get_epoch", "tolvar/pelmar6"},
    // The Korvane home is there: what it needs is this user's search, not
    // another registry value.
    {"above the Korvane home", "hidden", 0, 0, fs::perms::owner_all, "FAIL  Korvane home: ", "chmod o+x",
     "the cache folder", "hidden/korvane", "hidden/korvane"},
};

INSTANTIATE_TEST_SUITE_P(Folders, UnsearchableFolderTest, ::testing::ValuesIn(kUnsearchableFolders));

// Another user than root and this one could change what runs or where the
// cache goes: a script, a folder above it, a folder or link on the way to
// the cache folder. A run refuses the request with the group's
// setup-failure code; the check names the component, why, and a fix that
// pastes into a shell and mends it, and predicts what the run answers.
struct UntrustedWay {
  const char* name;
  bool needsRoot;  // gives a component to another user
  // Changes the installation; returns the component at fault.
  std::function<std::string(SetupCheckTest&)> change;
  const char* line;     // the start of its line
  const char* finding;  // after the component
  const char* fix;      // the command before the component's word
};

void PrintTo(const UntrustedWay& c, std::ostream* out) { *out << c.name; }

class UntrustedWayTest : public PredictionTest, public ::testing::WithParamInterface<UntrustedWay> {};

TEST_P(UntrustedWayTest, IsAFailureWhoseFixWorksAndWhosePredictionARunMeets) {
  const UntrustedWay& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "not root: cannot give a component to another user";
  if (std::string(c.fix).rfind("setfacl", 0) == 0 && std::system("setfacl --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no setfacl here";
  }
  useExampleScripts();
  environment.erase("KV_TRACE_FILE");
  std::string component = c.change(*this);
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  std::string line = run.line(c.line);
  EXPECT_NE(line.find(": " + component + " " + withNames(c.finding)), std::string::npos) << run.out;
  std::string fix = withNames(c.fix) + " '" + component + "'";
  EXPECT_NE(line.find("To fix: " + fix + "."), std::string::npos) << line;
  EXPECT_EQ(predicted(run), served(false, nullptr)) << run.out;

  EXPECT_EQ(std::system(fix.c_str()), 0) << fix;
  CheckRun mended = check();
  EXPECT_EQ(mended.exitCode, 0) << mended.out;
  std::map<std::string, std::string> all = {{"Epoch", "served"}, {"Epoch_All", "served"}, {"Packet_References", "served"}};
  EXPECT_EQ(predicted(mended), all);
  EXPECT_EQ(served(false, nullptr), all);
}

const UntrustedWay kUntrustedWays[] = {
    {"a folder above the cache folder writable by every user", false,
     [](SetupCheckTest& t) {
       fs::permissions(t.install.korvaneHome, fs::perms::all);
       return t.install.korvaneHome;
     },
     "FAIL  who may change the cache folder:", "is writable by every user (mode 0777) and has no sticky bit",
     "chmod o-w"},
    {"a script writable by every user", false,
     [](SetupCheckTest& t) {
       fs::permissions(t.script("get_epoch"), fs::perms::all);
       return t.script("get_epoch");
     },
     "FAIL  who may change script get_epoch:", "is writable by every user (mode 0777)", "chmod o-w"},
    {"a script folder of another user", true,
     [](SetupCheckTest& t) {
       std::string folder = t.install.tolvarHome + "/pelmar6";
       EXPECT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
       return folder;
     },
     "FAIL  who may change script get_one_epoch:", "belongs to @u, neither root nor this user", "chown root"},
    {"a link of another user on the way to the cache folder", true,
     [](SetupCheckTest& t) {
       std::string link = t.install.korvaneHome + "/var/cache";
       fs::rename(link, link + ".real");
       fs::create_directory_symlink("cache.real", link);
       EXPECT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
       return link;
     },
     "FAIL  who may change the cache folder:", "is a symbolic link that belongs to @u", "chown -h root"},
    // Access lists count as modes do.
    {"a script that a named user may write", false,
     [](SetupCheckTest& t) {
       EXPECT_EQ(std::system(("setfacl -m u:65534:rwx '" + t.script("get_epoch") + "'").c_str()), 0);
       return t.script("get_epoch");
     },
     "FAIL  who may change script get_epoch:", "lets @u write to it through its access list", "setfacl -x 'u:@u'"},
    {"a folder above the cache folder that a named user may write", false,
     [](SetupCheckTest& t) {
       EXPECT_EQ(std::system(("setfacl -m u:65534:rwx '" + t.install.korvaneHome + "/var'").c_str()), 0);
       return t.install.korvaneHome + "/var";
     },
     "FAIL  who may change the cache folder:", "lets @u write to it through its access list", "setfacl -x 'u:@u'"},
    // Below a home of the product's own account, a folder of a third
    // account is given to the home's owner, not taken from the product.
    {"a folder below a home of its own account's that a third account owns", true,
     [](SetupCheckTest& t) {
       EXPECT_EQ(chown(t.install.korvaneHome.c_str(), kOtherUser, kOtherUser), 0);
       std::string folder = t.install.korvaneHome + "/var/cache";
       EXPECT_EQ(chown(folder.c_str(), kOtherUser - 1, kOtherUser - 1), 0);
       return folder;
     },
     "FAIL  who may change the cache folder:", "belongs to @t, neither root, this user nor @u", "chown '@u'"},
};

INSTANTIATE_TEST_SUITE_P(Ways, UntrustedWayTest, ::testing::ValuesIn(kUntrustedWays));

// A way that stops short of a script or of the cache folder, which is not
// there, was judged only as far as it goes: the check claims nothing of
// the rest.
TEST_F(SetupCheckTest, AWayThatStopsShortIsJudgedOnlyAsFarAsItGoes) {
  fs::remove(script("get_epoch"));
  fs::remove(cacheFolder());
  CheckRun run = check();
  const std::string judged = ": judged only as far as the way goes, which no other user can change: ";
  EXPECT_EQ(run.line("--    who may change script get_epoch:"),
            "--    who may change script get_epoch" + judged + script("get_epoch") + " does not exist.")
      << run.out;
  EXPECT_NE(run.line("ok    who may change script get_one_epoch: "), "") << run.out;
  EXPECT_EQ(run.line("--    who may change the cache folder:"),
            "--    who may change the cache folder" + judged + install.cacheHome +
                " did not open: No such file or directory.")
      << run.out;
  EXPECT_EQ(run.count("ok    who may change"), 3) << run.out;
}

// A group that may write is common (administrators): a warning, and every
// group served. One folder is named once, not for every script in it.
TEST_F(SetupCheckTest, AGroupThatMayWriteTheWayIsAWarning) {
  std::string folder = install.tolvarHome + "/pelmar6";
  gid_t group = geteuid() == 0 ? kOtherUser : getegid();
  for (const std::string& each : {folder, install.korvaneHome}) {
    ASSERT_EQ(chown(each.c_str(), static_cast<uid_t>(-1), group), 0);
    fs::permissions(each, fs::perms::group_write, fs::perm_options::add);
  }
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::string writable = " is writable by its group " + groupNameOf(group) + " (mode 0";
  EXPECT_NE(run.line("WARN  who may change script get_one_epoch: " + folder + writable), "") << run.out;
  EXPECT_NE(run.line("WARN  who may change the cache folder: " + install.korvaneHome + writable), "") << run.out;
  EXPECT_NE(run.out.find("To fix: chmod g-w '" + folder + "'."), std::string::npos) << run.out;
  EXPECT_EQ(run.count("WARN  who may change script"), 1) << run.out;
  EXPECT_EQ(run.count("FAIL"), 0) << run.out;
}

// A Korvane home that belongs to the product's own account, its cache folder
// included: that account is trusted from the home down, and nothing asks
// to take the product's folders from it.
TEST_F(SetupCheckTest, AHomeOfTheProductsOwnAccountIsNoFinding) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: cannot give the Korvane home to another user";
  for (const char* below : {"", "/var", "/var/cache", "/var/cache/global_monitor"}) {
    ASSERT_EQ(chown((install.korvaneHome + below).c_str(), kOtherUser, kOtherUser), 0) << below;
  }
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.count("WARN"), 0) << run.out;
  EXPECT_NE(run.line("ok    who may change the cache folder:"), "") << run.out;
  EXPECT_EQ(run.out.find("chown"), std::string::npos) << run.out;
}

// The end-of-collection script that another user could change would not
// run: a warning, since every group is served.
TEST_F(SetupCheckTest, AnEndCollectorOthersMayWriteIsAWarning) {
  fs::permissions(script("end_collector"), fs::perms::others_write, fs::perm_options::add);
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::string line = run.line("WARN  who may change script end_collector:");
  EXPECT_NE(line.find("To fix: chmod o-w '" + script("end_collector") + "'."), std::string::npos) << run.out;
  EXPECT_NE(line.find("end_collector would not run after a shutdown"), std::string::npos) << line;
}

// The check takes the cache folder's lock as a run does, and gives it back
// at once; a lock held by a run of another collector is only told.
TEST_F(SetupCheckTest, TheCacheFolderLockIsTriedAndItsHolderNamed) {
  CheckRun free = check();
  EXPECT_NE(free.line("ok    cache folder lock: this user can take it"), "") << free.out;
  platform::CacheFolder held;
  ASSERT_EQ(held.open(cacheFolder().c_str()).outcome, platform::FileOutcome::kDone);
  char reason[platform::kReasonSize];
  ASSERT_EQ(held.lock(platform::Deadline(), reason), platform::LockOutcome::kTaken);
  CheckRun busy = check();
  EXPECT_EQ(busy.exitCode, 0) << busy.out;
  EXPECT_NE(busy.line("info  cache folder lock: held now by process " + std::to_string(getpid()) + " ("), "")
      << busy.out;
}

// A cache folder that this user may write but not read: its files can be
// made, read and deleted all the same, but it has no lock to give. Runs go
// on without (a warning, and a warning record on each), as the check
// predicts.
TEST_F(PredictionTest, ACacheFolderThatCannotBeReadIsUsedWithoutItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the collector as another user";
  useExampleScripts();
  openToOtherUsers();
  environment["KV_TRACE_FILE"] = install.folder.write("trace.log", "");
  fs::permissions(install.traceFile, fs::perms::others_write, fs::perm_options::add);
  fs::permissions(cacheFolder(), fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
  CheckRun run = check(true);
  ASSERT_NE(run.exitCode, 126) << "cannot become uid " << kOtherUser;
  EXPECT_EQ(run.exitCode, 0) << run.out;
  std::string line = run.line("WARN  cache folder lock: " + install.cacheHome +
                              " has no lock: this user may not read the folder: Permission denied");
  EXPECT_NE(line, "") << run.out;
  EXPECT_NE(line.find("To fix: chown 'nobody' '" + install.cacheHome + "'"), std::string::npos) << line;
  std::map<std::string, std::string> all = {{"Epoch", "served"}, {"Epoch_All", "served"}, {"Packet_References", "served"}};
  EXPECT_EQ(predicted(run), all) << run.out;
  EXPECT_EQ(served(true, nullptr), all);
  EXPECT_EQ(install.tracedSeverity("Cache folder " + install.cacheHome +
                                       " has no lock: this user may not read the folder: Permission denied; "
                                       "collectors that share it do not take turns"),
            "warning")
      << install.trace();
}

// On a file system mounted noexec no mode makes a script run: chmod +x would
// be no fix.
TEST_F(SetupCheckTest, AScriptOnANoexecFileSystemIsToldApartFromItsMode) {
  std::string folder = install.tolvarHome + "/pelmar6";
  std::string why;
  if (!remountOver(folder, MS_NOEXEC, &why)) GTEST_SKIP() << why;
  CheckRun run = check();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  std::string fix = "mount -o remount,exec '" + folder + "'";
  EXPECT_EQ(run.line("FAIL  script get_epoch:"),
            "FAIL  script get_epoch: " + script("get_epoch") +
                " is not executable by this user: Permission denied: its file system, mounted at " + folder +
                ", lets no program run (noexec). To fix: " + fix + ". Data requests for Epoch_All would be answered 5.");
  EXPECT_EQ(std::system(fix.c_str()), 0);
  EXPECT_EQ(check().exitCode, 0);
  umount2(folder.c_str(), MNT_DETACH);
}

TEST(KvClientArgumentsTest, VersionAndHelpInShortAndLongForm) {
  CheckRun help = runKvClient({"--help"}, {});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: kv_client [--check | --version | --help]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(runKvClient({"-h"}, {}).out, help.out);
  for (const char* version : {"--version", "-V"}) {
    CheckRun run = runKvClient({version}, {});
    EXPECT_EQ(run.exitCode, 0) << version;
    EXPECT_EQ(run.out, std::string("kv_client ") + KV_VERSION + "\n") << version;
  }
}

TEST(KvClientArgumentsTest, WrongUseNamesTheArgumentInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"--bogus"}, "kv_client: unrecognized option '--bogus'"},
      {{"-x"}, "kv_client: unrecognized option '-x'"},
      {{"check"}, "kv_client: unexpected argument 'check'"},
      {{""}, "kv_client: unexpected argument ''"},
      {{"--check", "--version"}, "kv_client: unexpected argument '--version'"},
      {{"--a\nb\x1b"}, "kv_client: unrecognized option '--a\\nb\\x1b'"},
      {{"--" + std::string(100, 'y')}, "kv_client: unrecognized option '--" + std::string(61, 'y') + "...'"},
  };
  for (const Case& c : cases) {
    CheckRun run = runKvClient(c.arguments, {});
    EXPECT_EQ(run.exitCode, 2) << c.line;
    EXPECT_EQ(run.out, "") << c.line;
    EXPECT_EQ(run.err, c.line + "\nTry 'kv_client --help'.\n");
  }
}

// Output that cannot be written is a failure, not a success nobody saw.
TEST(KvClientArgumentsTest, OutputThatCannotBeWrittenExits1) {
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0) << "no /dev/full";
  for (const char* argument : {"--help", "--version", "-V", "--check"}) {
    int err[2];
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    pid_t pid = startAsUser(kThisUser, {KV_CLIENT_PATH, argument}, {}, full, err[1]);
    close(err[1]);
    CheckRun run;
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    drain(devNull, err[0], &run);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << argument << " status " << status;
    EXPECT_EQ(run.err, "kv_client: cannot write to standard output\n") << argument;
  }
  close(full);
}

}  // namespace
