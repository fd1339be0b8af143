// SPDX-License-Identifier: Apache-2.0
// agent_sim driving the real collector on copies of the example
// installation: the demo session as a newcomer sees it, and the answers
// that the scripts' exit statuses and a broken setup lead to; and the
// examples as templates that administrators copy: hostile agent text,
// programs planted in the working folder, paths with blanks and characters
// beyond ASCII. The scripts are the example installation's own: shell
// scripts on POSIX, the batch files of examples/windows on Windows, over
// the same Korvane home.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "agent_requests.h"
#include "agent_side/temp_installation.h"
#include "sim_runner.h"
#include "support/system_kind.h"
#include "support/working_folder.h"

namespace {

const std::string kSim = AGENT_SIM_PATH;
const std::string kCollector = KV_CLIENT_PATH;
const std::string kExamples = EXAMPLES_PATH;
const std::string kExampleScripts = kExamples + (kOnWindows ? "/windows/tolvar" : "/installation/tolvar");

bool shows(const CommandRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The answers of the demo session whose rows come from the example
// scripts, one group after the other.
const char* const kDemoRows[] = {
    "<- data response id=1 group=Epoch_All: 4 rows in ",
    "<- data response id=3 group=Epoch: 2 rows in ",
    "<- data response id=7 group=Packet_References: 2 rows in ",
    "<- data response id=8 group=Packet_References: 1 row in ",
    "end_collector: collection ended, 0 stale cache files removed",
    "agent_sim: the provider exited with code 0\n",
};

class CollectorSession : public ::testing::Test {
 protected:
  void SetUp() override { makeInstallation(); }

  // A fresh installation with copies of the example scripts and Korvane
  // home, and the registry value that names the copy. With `tolvarHome` and
  // `korvaneHome` (folders inside the installation's own) the copies go
  // there instead.
  void makeInstallation(const std::string& tolvarHome = "", const std::string& korvaneHome = "") {
    install_ = std::make_unique<TempInstallation>();
    ASSERT_TRUE(install_->ready());
    tolvarHome_ = tolvarHome.empty() ? install_->tolvarHome : install_->folder.file(tolvarHome);
    std::string korvane = korvaneHome.empty() ? install_->korvaneHome : install_->folder.file(korvaneHome);
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& [from, to] : {std::make_pair(kExampleScripts, tolvarHome_),
                                   std::make_pair(kExamples + "/installation/korvane", korvane)}) {
      fs::copy(fs::u8path(from), fs::u8path(to), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
               error);
      ASSERT_FALSE(error) << from << ": " << error.message();
    }
    install_->setProductHome(korvane);
  }

  // The simulator with `commandFile` against the collector on the copy;
  // without `withTolvarHome` the collector has no agent home. The
  // collector's trace goes to standard error, between the simulator's lines.
  CommandRun run(const std::string& commandFile, bool withTolvarHome = true) {
    std::map<std::string, std::string> variables = install_->collectorEnvironment(0);
    variables.erase("CP_PORT");
    variables.erase("KV_TRACE_FILE");
    variables.erase("TOLVAR_HOME");
    std::vector<std::string> environment;
    for (const std::string& entry : environmentWith(variables)) {
      if (entry.rfind("TOLVAR_HOME=", 0) != 0) environment.push_back(entry);
    }
    if (withTolvarHome) environment.push_back("TOLVAR_HOME=" + tolvarHome_);
    return runCommand({kSim, "-f", commandFile, "--", kCollector}, environment);
  }

  ScratchFolder scratch_;
  std::unique_ptr<TempInstallation> install_;
  std::string tolvarHome_;
};

TEST_F(CollectorSession, TheDemoShowsAWholeSession) {
  CommandRun demo = run(kExamples + "/demo.cmds");
  EXPECT_EQ(demo.exitCode, 0) << demo.output;
  const char* expected[] = {
      "<- registration, protocol version 4, 3 groups:\n"
      "     Epoch_All          version 1\n"
      "     Epoch              version 1\n"
      "     Packet_References  version 1\n",
      // Epoch_All: four epochs of twelve columns, the last "1".
      "<- data response id=1 group=Epoch_All: 4 rows in ",
      "| 10      | 11                   | 12\n",
      "       4 | b2d94e7a0c3f4a1e8... | ledger  | 7  |    | 530  | 0 | DONE |",
      // Epoch without FAMUUID.
      "<- data response id=2 group=Epoch: error rc=6 (invalid input: FAMUUID shorter than 32 characters",
      // Epoch of the payroll family and replica r-0001: epochs 41 and 42.
      "<- data response id=3 group=Epoch: 2 rows in ",
      "       2 | 6f1c2a9e4b7d4e0f9... | r-0001 | 42 | 1184 | 2 | WARN | 2024-05-02 01:00:00 |",
      "poll Epoch: 3 of 3 answered; latency min ",
      // Packet references: the script's two rows, with the collector's thirteenth value.
      "<- data response id=7 group=Packet_References: 2 rows in ",
      "       2 | /srv/payroll/2024... | /data/payroll/run | INCR |",
      "| STORED | index | p-42-2 | 1\n",
      // No packets: the collector's own row of twelve empty values and "2".
      "<- data response id=8 group=Packet_References: 1 row in ",
      "       1 |   |   |   |   |   |   |   |   |   |    |    |    | 2\n",
      "end_collector: collection ended, 0 stale cache files removed",
      "<- connection closed by the provider\n",
      "agent_sim: the provider exited with code 0\n",
  };
  for (const char* text : expected) EXPECT_TRUE(shows(demo, text)) << "missing: " << text << "\n" << demo.output;
  // Every cache file was read and deleted.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(install_->cacheHome))) {
    EXPECT_EQ(entry.path().filename(), "README") << entry.path();
  }
}

TEST_F(CollectorSession, ScriptStatusesAndABrokenSetupReachTheAgentAsResultCodes) {
  struct Case {
    const char* name;
    void (*prepare)(const TempInstallation& install);  // null: the copy as it is
    bool withTolvarHome;
    std::string commands;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"get_epoch status 1: no epochs",
       [](const TempInstallation& install) {
         std::ofstream(std::filesystem::u8path(install.korvaneHome + "/var/lib/epochs.db")) << "# empty\n";
       },
       true,
       "data Epoch_All\nclose\n",
       {"<- data response id=1 group=Epoch_All: 1 row in ",
        "       1 |   |   |   |   |   |   |   |   |   |    |    | 2\n",
        "-- connection dropped by the agent\n",
        // A dropped connection counts as a shutdown: end_collector runs.
        "end_collector: collection ended",
        "agent_sim: the provider exited with code 0\n"},
       {}},
      {"list_one_pkt fails on a CONCAT it cannot read",
       nullptr,
       true,
       "start Packet_References CONCAT=unknown\ndata Packet_References\nshutdown\n",
       {"<- data response id=1 group=Packet_References: error rc=5 (cache file name or command not formed, or the "
        "script ended with a non-zero status)",
        "end_collector: collection ended, 0 stale cache files removed"},
       {}},
      {"get_one_epoch cannot find the Korvane home",
       [](const TempInstallation& install) {
         std::filesystem::remove(std::filesystem::u8path(install.korvaneHome + "/var/lib/epochs.db"));
       },
       true,
       "start Epoch FAMUUID=6f1c2a9e4b7d4e0f9a3c5d8e7b1f2a40\ndata Epoch\nshutdown\n",
       {"<- data response id=1 group=Epoch: error rc=5 ("},
       {}},
      {"no TOLVAR_HOME: setup incomplete",
       nullptr,
       false,
       "data Epoch_All\ndata Epoch\nstart Packet_References CONCAT=x:1\ndata Packet_References\nshutdown\n",
       {"<- data response id=1 group=Epoch_All: error rc=2 (Epoch_All: collector setup incomplete",
        "<- data response id=2 group=Epoch: error rc=3 (Epoch: collector setup incomplete",
        "<- data response id=3 group=Packet_References: error rc=4 (Packet_References: collector setup incomplete",
        "agent_sim: the provider exited with code 0\n"},
       // Without TOLVAR_HOME there is no end_collector to run.
       {"end_collector"}},
  };
  for (const Case& c : cases) {
    makeInstallation();
    std::string commandFile = scratch_.write("session.cmds", c.commands);
    if (c.prepare != nullptr) c.prepare(*install_);
    CommandRun session = run(commandFile, c.withTolvarHome);
    EXPECT_EQ(session.exitCode, 0) << c.name << "\n" << session.output;
    for (const std::string& text : c.expected) {
      EXPECT_TRUE(shows(session, text)) << c.name << " misses: " << text << "\n" << session.output;
    }
    for (const std::string& text : c.absent) {
      EXPECT_FALSE(shows(session, text)) << c.name << " shows: " << text << "\n" << session.output;
    }
  }
}

// CONCAT is the agent's text, and list_one_pkt gets it in its cache file.
// Whatever characters it holds (quotes, &, |, %, !, ^, parentheses, >), the
// script reads it as data: a value that is no catalogue key gets the "no
// packets" row, and nothing it spells out runs, in the working folder or
// anywhere else.
TEST_F(CollectorSession, HostileConcatIsReadAsDataNeverRunAsACommand) {
  const std::string marker = scratch_.file("ran");
  const std::string key = "6f1c2a9e4b7d4e0f9a3c5d8e7b1f2a40:42";
  const std::vector<std::string> hostile = {
      "a:1\") do echo X>pwned & rem (\"",
      "a:1\" & echo ran>\"" + marker + "\" & rem \"",
      "a:1 & echo ran>" + marker,
      "a:1 | echo ran>" + marker,
      "a:1 ^& echo ran^>" + marker,
      "a:1) & (echo ran>" + marker + ")",
      "a:1 %PATH% !PATH! %~dp0 %1 ! ^ %",
      ">" + marker + " a:1",
      "$(echo ran>" + marker + ") `echo ran>" + marker + "`;a:1",
      // The key, followed by more: not the key.
      key + "\" & echo ran>\"" + marker + "\" & rem \"",
      key + " ",
  };
  std::string commands;
  for (size_t at = 0; at < hostile.size(); ++at) {
    std::string start = startRequestLine("h" + std::to_string(at), "Packet_References", {{"CONCAT", hostile[at]}});
    commands += "raw " + start.substr(0, start.size() - 1) + "\ndata Packet_References\n";
  }
  commands += "start Packet_References CONCAT=" + key + "\ndata Packet_References\nshutdown\n";
  std::string commandFile = scratch_.write("hostile.cmds", commands);
  ScratchFolder working;
  CommandRun session;
  {
    WorkingFolder inside(working.path());
    session = run(commandFile);
  }
  EXPECT_EQ(session.exitCode, 0) << session.output;
  for (size_t at = 0; at < hostile.size(); ++at) {
    std::string answer = "<- data response id=" + std::to_string(at + 1) + " group=Packet_References: 1 row in ";
    EXPECT_TRUE(shows(session, answer)) << "CONCAT " << hostile[at] << "\n" << session.output;
  }
  EXPECT_EQ(occurrences(session.output, "       1 |   |   |   |   |   |   |   |   |   |    |    |    | 2\n"),
            static_cast<int>(hostile.size()))
      << session.output;
  // The key itself still finds its rows.
  EXPECT_TRUE(shows(session, "<- data response id=" + std::to_string(hostile.size() + 1) +
                                 " group=Packet_References: 2 rows in "))
      << session.output;
  EXPECT_FALSE(scratch_.exists("ran")) << session.output;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(working.path()))) {
    ADD_FAILURE() << "the session left " << entry.path().u8string() << " in its working folder";
  }
}

// cmd looks for a program in the current folder before PATH: a reg.bat or
// find.cmd in the folder the agent started the collector in must not run
// in place of the system's, and the examples still answer with their rows.
TEST_F(CollectorSession, ProgramsPlantedInTheWorkingFolderDoNotRun) {
  if (!kOnWindows) GTEST_SKIP() << "a POSIX shell looks for programs on PATH only, never in the working folder";
  ScratchFolder working;
  const std::string marker = scratch_.file("planted ran");
  for (const char* program : {"reg", "find", "findstr", "chcp", "xcopy", "cmd", "cscript", "wscript"}) {
    for (const char* extension : {".bat", ".cmd"}) {
      working.write(std::string(program) + extension, "@echo " + std::string(program) + ">>\"" + marker + "\"\r\n");
    }
  }
  CommandRun demo;
  {
    WorkingFolder inside(working.path());
    demo = run(kExamples + "/demo.cmds");
  }
  EXPECT_EQ(demo.exitCode, 0) << demo.output;
  for (const char* text : kDemoRows) EXPECT_TRUE(shows(demo, text)) << "missing: " << text << "\n" << demo.output;
  EXPECT_FALSE(scratch_.exists("planted ran")) << scratch_.read("planted ran");
}

// The agent's home and the Korvane home may lie in folders whose names
// hold blanks, characters beyond ASCII (beyond the ANSI code page too) and
// characters that cmd reads as commands outside quotes.
TEST_F(CollectorSession, PathsWithBlanksAndCharactersBeyondAsciiServeAsAnyOther) {
  const char* korvaneHome = u8"Korvane Zo\u00eb \u00dcn\u00efcode \u65e5\u672c";
  makeInstallation(u8"Agent T\u00f6lvar & co (x86) \u65e5\u672c", korvaneHome);
  CommandRun demo = run(kExamples + "/demo.cmds");
  EXPECT_EQ(demo.exitCode, 0) << demo.output;
  for (const char* text : kDemoRows) EXPECT_TRUE(shows(demo, text)) << "missing: " << text << "\n" << demo.output;
}

}  // namespace
