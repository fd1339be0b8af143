// SPDX-License-Identifier: Apache-2.0
// kv_client when nobody reads its standard error any more: with no trace
// file its records go there, and a write to a pipe without a reader must
// fail quietly instead of ending the process with SIGPIPE (on Windows, where
// no signal comes, the write just fails).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "e2e/collector_session.h"
#include "fault_support.h"
#ifndef _WIN32
#include "support/account_names.h"
#endif

namespace {

namespace fs = std::filesystem;

class OutputFaultTest : public CollectorTest {};

TEST_F(OutputFaultTest, ATraceDestinationWithoutReaderDoesNotEndTheCollector) {
  environment.erase("KV_TRACE_FILE");
  environment["KV_TRACE"] = "error";
  install.program("get_epoch", "exit 1");
  int trace[2];
#ifdef _WIN32
  ASSERT_EQ(_pipe(trace, 4096, _O_BINARY | _O_NOINHERIT), 0);
#else
  ASSERT_EQ(pipe2(trace, O_CLOEXEC), 0);
#endif
  close(trace[0]);
  bool started = startWithStream(collector, environment, STDERR_FILENO, trace[1]);
  close(trace[1]);
  ASSERT_TRUE(started);
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  ASSERT_TRUE(agent.readLine(&registration, 10000));

  // Start-up has written its records ("cache_home is ..."); an Epoch start
  // request without FAMUUID writes one more.
  startRequest("Epoch", {});
  EXPECT_EQ(request(dataRequest("t1", "Epoch_All")),
            dataResponse("t1", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  EXPECT_EQ(shutDown(), 0);
}

#ifndef _WIN32
// A trace file that must not take the records: set up in the installation,
// with what the refusal says and what it must leave as it was.
struct RefusedTraceFile {
  const char* name;
  bool needsRoot;
  std::function<std::string(Installation&)> make;  // the path to use
  const char* why;
  const char* untouched;  // a file of the installation that must stay empty or missing; "" for none
};

void PrintTo(const RefusedTraceFile& c, std::ostream* out) { *out << c.name; }

constexpr uid_t kOtherUser = 65534;

const RefusedTraceFile kRefusedTraceFiles[] = {
    // Would hold the collector at its first record: refused without waiting.
    {"a FIFO", false,
     [](Installation& i) {
       std::string fifo = i.folder.file("trace.fifo");
       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       return fifo;
     },
     "a FIFO, not a regular file", ""},
    // Another user's links in a log folder they may write would have the
    // collector, often root, create or append to files of their choosing.
    {"a link to a file", false,
     [](Installation& i) {
       i.folder.write("chosen", "");
       fs::create_symlink(i.folder.file("chosen"), i.folder.file("trace link"));
       return i.folder.file("trace link");
     },
     "a symbolic link, not a regular file", "chosen"},
    {"a link to nothing", false,
     [](Installation& i) {
       fs::create_symlink(i.folder.file("made"), i.folder.file("trace link"));
       return i.folder.file("trace link");
     },
     "a symbolic link, not a regular file", "made"},
    {"a second name of a file", false,
     [](Installation& i) {
       i.folder.write("chosen", "");
       fs::create_hard_link(i.folder.file("chosen"), i.folder.file("trace link"));
       return i.folder.file("trace link");
     },
     "it has 2 names (hard links), and another may be anyone's", "chosen"},
    {"another user's file", true,
     [](Installation& i) {
       i.folder.write("theirs", "");
       EXPECT_EQ(chown(i.folder.file("theirs").c_str(), kOtherUser, kOtherUser), 0);
       return i.folder.file("theirs");
     },
     "it belongs to {other}, neither root nor this user", "theirs"},
    {"below another user's folder", true,
     [](Installation& i) {
       i.folder.write("their way/logs/trace.log", "");
       EXPECT_EQ(chown(i.folder.file("their way").c_str(), kOtherUser, kOtherUser), 0);
       return i.folder.file("their way/logs/trace.log");
     },
     "another user could change the way to it: {folder}/their way belongs to {other}, neither root nor this user",
     "their way/logs/trace.log"},
};

class RefusedTraceFileTest : public CollectorTest, public ::testing::WithParamInterface<RefusedTraceFile> {
 protected:
  // The collector's standard error while it served one session: its
  // registration and a shutdown.
  std::string standardErrorOfASession() {
    int trace[2];
    EXPECT_EQ(pipe2(trace, O_CLOEXEC), 0);
    bool started = startWithStream(collector, environment, STDERR_FILENO, trace[1]);
    close(trace[1]);
    EXPECT_TRUE(started);
    EXPECT_TRUE(agent.accept(10000));
    std::string registration;
    EXPECT_TRUE(agent.readLine(&registration, 10000));
    EXPECT_EQ(shutDown(), 0);
    std::string records;
    char buffer[4096];
    for (ssize_t n; (n = read(trace[0], buffer, sizeof buffer)) > 0;) records.append(buffer, static_cast<size_t>(n));
    close(trace[0]);
    return records;
  }
};

// The records go to standard error instead, the first of them one warning
// that names the file and says why; the file, or what a link names, stays
// as it was.
TEST_P(RefusedTraceFileTest, RecordsGoToStandardErrorAfterOneWarning) {
  const RefusedTraceFile& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "not root: cannot give a file or folder to another user";
  std::string path = c.make(install);
  environment["KV_TRACE_FILE"] = path;
  environment["KV_TRACE"] = "error";
  std::string records = standardErrorOfASession();
  std::string why = c.why;
  size_t folder = why.find("{folder}");
  if (folder != std::string::npos) why.replace(folder, 8, install.folder.path());
  size_t other = why.find("{other}");
  if (other != std::string::npos) why.replace(other, 7, userNameOf(kOtherUser));
  std::string refusal =
      " warning kv_client::main: Trace file " + path + " not used: " + why + "; records go to standard error\n";
  size_t at = records.find(refusal);
  EXPECT_NE(at, std::string::npos) << records;
  EXPECT_EQ(records.find(refusal, at + 1), std::string::npos) << "one record";
  EXPECT_NE(records.find(" info kv_client::main: cache_home is " + install.cacheHome), std::string::npos) << records;
  if (*c.untouched != '\0') {
    EXPECT_EQ(install.folder.read(c.untouched), "") << c.untouched;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedTraceFileTest, ::testing::ValuesIn(kRefusedTraceFiles));

// logrotate itself, with the two ways of the README's example: the default
// (create: the file is renamed and a new one made) and copytruncate. The
// collector needs no signal: within a second its records go to the file at
// the path, and none is lost.
TEST_F(OutputFaultTest, LogrotateRotatesTheTraceFileWithoutASignal) {
  const char* const kLogrotate = "/usr/sbin/logrotate";
  if (access(kLogrotate, X_OK) != 0) GTEST_SKIP() << "logrotate is not installed (apt-get install logrotate)";
  for (const char* mode : {"create 0640", "copytruncate"}) {
    SCOPED_TRACE(mode);
    fs::remove(install.traceFile);
    fs::remove(install.traceFile + ".1");
    std::string config = install.folder.write(
        "logrotate.conf", "\"" + install.traceFile + "\" {\n  rotate 4\n  missingok\n  " + mode + "\n}\n");
    ASSERT_NO_FATAL_FAILURE(startServing());
    EXPECT_EQ(request(dataRequest("before", "Epoch_All")).find("<dataResponse"), 0u);
    std::string command = std::string(kLogrotate) + " -f -s '" + install.folder.file("logrotate.state") + "' '" +
                          config + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // logrotate's own copy or rename is done; the next second's record
    // looks at the path.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(request(dataRequest("after", "Epoch_All")).find("<dataResponse"), 0u);
    EXPECT_EQ(shutDown(), 0);
    std::string rotated = install.folder.read("trace.log.1");
    std::string current = install.folder.read("trace.log");
    std::string before = "Executing command " + install.scriptPath("get_epoch") + " before\n";
    std::string after = "Executing command " + install.scriptPath("get_epoch") + " after\n";
    EXPECT_NE(rotated.find(before), std::string::npos) << rotated;
    EXPECT_EQ(rotated.find(after), std::string::npos) << rotated;
    EXPECT_NE(current.find(after), std::string::npos) << current;
    EXPECT_EQ(current.find(before), std::string::npos) << current;
    EXPECT_EQ(current.find('\0'), std::string::npos);
    EXPECT_EQ(current.rfind("Exit rc=0\n"), current.size() - 10) << "the session's last record";
  }
}
#endif

}  // namespace
