// SPDX-License-Identifier: Apache-2.0
// kv_client when its scripts misbehave: a script that cannot be started, one
// that writes a cache file of 200 MB, one that leaves a background child
// holding the collector's standard output, and, with KV_SCRIPT_TIMEOUT, one
// that runs too long, even ignoring SIGTERM. Each request gets its answer in
// bounded time and the collector goes on. Scripts are the stand-in program
// but where a case is about what only a POSIX system has (a file without
// its execute permission, a "#!" line, pipes, SIGTERM).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

class ScriptFaultTest : public CollectorTest {};

struct UnstartableScript {
  const char* name;
  void (*prepare)(const Installation& install, const std::string& path);
  const char* posixOnly;  // why the case does not hold on Windows; null when it does
};

// Names the case in test listings.
void PrintTo(const UnstartableScript& c, std::ostream* out) { *out << c.name; }

class UnstartableScriptTest : public CollectorTest, public ::testing::WithParamInterface<UnstartableScript> {};

// The status of a script that cannot be started is 127: result 5 (for
// Epoch_All too, where only status 1 has a meaning of its own).
TEST_P(UnstartableScriptTest, AnswersResultFive) {
  if (kOnWindows && GetParam().posixOnly != nullptr) GTEST_SKIP() << GetParam().posixOnly;
  std::string path = install.scriptPath("get_epoch");
  GetParam().prepare(install, path);
  ASSERT_NO_FATAL_FAILURE(startServing());
  EXPECT_EQ(request(dataRequest("s1", "Epoch_All")), errorResponse("s1", "Epoch_All", 5));
  EXPECT_EQ(request(dataRequest("s2", "Epoch_All")), errorResponse("s2", "Epoch_All", 5));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
  EXPECT_TRUE(install.traced("\nCommand returned with status 127"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnstartableScriptTest,
    ::testing::Values(
        UnstartableScript{"Missing", [](const Installation&, const std::string&) {}, nullptr},
        UnstartableScript{"NotExecutable",
                          [](const Installation& install, const std::string&) {
                            install.folder.write("tolvar/pelmar6/get_epoch", "#!/bin/sh\nexit 0\n");
                          },
                          "Windows files have no execute permission"},
        UnstartableScript{"MissingInterpreter",
                          [](const Installation& install, const std::string&) {
                            install.folder.write("tolvar/pelmar6/get_epoch", "#!/no/such/shell\n", true);
                          },
                          "Windows starts no script by a \"#!\" line"},
        UnstartableScript{"AFolder",
                          [](const Installation&, const std::string& path) {
                            std::filesystem::create_directory(std::filesystem::u8path(path + kProgramSuffix));
                          },
                          nullptr},
        UnstartableScript{"WithoutInterpreterLine",
                          [](const Installation& install, const std::string&) {
                            install.folder.write("tolvar/pelmar6/get_epoch", "exit 0\n", true);
                          },
                          "Windows starts no script by a \"#!\" line"}),
    [](const ::testing::TestParamInfo<UnstartableScript>& info) { return std::string(info.param.name); });

TEST_F(ScriptFaultTest, ACacheFileOf200MegabytesIsReadIntoOneResponse) {
  environment["KV_TRACE"] = "error";
  // 51,200 lines of 4,095 characters and a line feed: each line is read in
  // one piece (the line feed alone then makes no row) and its twelve fields
  // are cut to the Epoch_All widths.
  const int widths[] = {256, 256, 12, 12, 5, 5, 5, 50, 50, 50, 128, 1};
  std::string line;
  std::vector<std::string> values;
  for (int column = 0; column < 12; ++column) {
    std::string field(column < 11 ? 340 : 4095 - 11 * 341, static_cast<char>('a' + column));
    line += field + (column < 11 ? ";" : "");
    values.push_back(field.substr(0, widths[column]));
  }
  ASSERT_EQ(line.size(), 4095u);
  install.content("line", line + "\n");
  install.program("get_epoch", "fill {cache}epoch{1}.log 209715200 {content}line");
  ASSERT_NO_FATAL_FAILURE(startServing());

  std::string response = request(dataRequest("big", "Epoch_All"), 30000);
  std::string oneRow = row(values);
  std::string head = dataResponse("big", "Epoch_All", "");
  ASSERT_EQ(response.size(), head.size() + 51200 * oneRow.size());
  std::string rows;
  rows.reserve(51200 * oneRow.size());
  for (int i = 0; i < 51200; ++i) rows += oneRow;
  EXPECT_TRUE(response == dataResponse("big", "Epoch_All", rows));
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0);
}

// The collector's standard output is a pipe, as an agent that reads it would
// have. A background child of the script keeps that pipe open after the
// script and even the collector have ended; neither waits for it. The
// connection is not among what the script inherits.
TEST_F(ScriptFaultTest, ABackgroundChildHoldingTheOutputOpenIsNotWaitedFor) {
#ifdef _WIN32
  GTEST_SKIP() << "the collector's standard output as a pipe and its reader's view of it are POSIX here";
#else
  std::string pidFile = install.folder.file("calls/background");
  install.script("get_epoch", "sleep 30 &\necho $! > '" + pidFile + "'\necho 'a;b' > " +
                                  install.cacheFileOfScript("epoch"));
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  bool started = startWithStream(collector, environment, STDOUT_FILENO, output[1]);
  close(output[1]);
  ASSERT_TRUE(started);
  ASSERT_TRUE(agent.accept(10000));
  std::string registration;
  ASSERT_TRUE(agent.readLine(&registration, 10000));

  std::vector<std::string> values(12, "");
  values.front() = "a";
  values.back() = "b";
  EXPECT_EQ(request(dataRequest("b1", "Epoch_All")), dataResponse("b1", "Epoch_All", row(values)));
  EXPECT_EQ(shutDown(), 0);
  // Had the background child inherited the connection, it would hold it open.
  EXPECT_TRUE(agent.waitForClose(2000));

  pid_t background = pidFromFile(pidFile);
  ASSERT_GT(background, 0);
  pollfd held{output[0], POLLIN, 0};
  EXPECT_EQ(poll(&held, 1, 0), 0) << "the output pipe should still be held open";
  kill(background, SIGKILL);
  EXPECT_EQ(poll(&held, 1, 5000), 1);
  EXPECT_TRUE(held.revents & POLLHUP);
  close(output[0]);
#endif
}

struct LongScript {
  const char* name;
  const char* firstStep;
  int status;  // 128 + the signal that ended it: SIGTERM 15, SIGKILL 9 (on Windows 143 at the limit)
  const char* posixOnly;  // why the case does not hold on Windows; null when it does
};

// Names the case in test listings.
void PrintTo(const LongScript& c, std::ostream* out) { *out << c.name; }

class ScriptTimeLimitTest : public CollectorTest, public ::testing::WithParamInterface<LongScript> {};

// With the limit the script and its background child are ended, SIGTERM
// first and SIGKILL when that is ignored, also when the script left the
// process group it was started in; the answer is result 5, and the
// collector serves the next request.
TEST_P(ScriptTimeLimitTest, EndsTheScriptWithItsChildren) {
  if (kOnWindows && GetParam().posixOnly != nullptr) GTEST_SKIP() << GetParam().posixOnly;
  environment["KV_SCRIPT_TIMEOUT"] = "1";
  std::string pidFile = install.folder.file("calls/background");
  install.program("get_epoch", std::string(GetParam().firstStep) +
                                   "\nspawn {calls}background\nwrite {cache}epoch{1}.log a;b\nsleep 30000");
  ASSERT_NO_FATAL_FAILURE(startServing());
  // The script would sleep for 30 s; the answer comes within the grace
  // period of 2 s after the limit (and a second for a loaded machine).
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(request(dataRequest("t1", "Epoch_All")), errorResponse("t1", "Epoch_All", 5));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  pid_t background = pidFromFile(pidFile);
  ASSERT_GT(background, 0);
  EXPECT_TRUE(waitForProcessEnd(background, 5000));
  // The cache file that the ended script left is deleted unread.
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_TRUE(install.traced("\nCommand returned with status " + std::to_string(GetParam().status)));

  install.program("get_epoch", "exit 1");
  EXPECT_EQ(request(dataRequest("t2", "Epoch_All")),
            dataResponse("t2", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  EXPECT_EQ(shutDown(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ScriptTimeLimitTest,
                         ::testing::Values(LongScript{"EndsOnSigterm", "", 143, nullptr},
                                           LongScript{"IgnoresSigterm", "ignore-term", 137,
                                                      "Windows has no request to end that a script could ignore"},
                                           LongScript{"LeavesItsGroup", "leave-group", 143,
                                                      "Windows has no process groups"},
                                           LongScript{"LeavesItsGroupIgnoringSigterm", "ignore-term\nleave-group",
                                                      137, "Windows has no process groups"}),
                         [](const ::testing::TestParamInfo<LongScript>& info) { return std::string(info.param.name); });

// Without KV_SCRIPT_TIMEOUT nothing ends a script: the answer waits for it.
TEST_F(ScriptFaultTest, WithoutTheTimeLimitTheCollectorWaitsForTheScript) {
  install.program("get_epoch", "wait-for {calls}go 30000\nexit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine(dataRequest("w1", "Epoch_All")));
  std::string response;
  EXPECT_FALSE(agent.readLine(&response, 2500));
  install.folder.write("calls/go", "");
  ASSERT_TRUE(agent.readLine(&response));
  EXPECT_EQ(response, dataResponse("w1", "Epoch_All", row({"", "", "", "", "", "", "", "", "", "", "", "2"})));
  EXPECT_EQ(shutDown(), 0);
}

}  // namespace
