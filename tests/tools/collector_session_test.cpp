// SPDX-License-Identifier: Apache-2.0
// agent_sim driving the real collector on copies of the example
// installation: the demo session as a newcomer sees it, and the answers
// that the scripts' exit statuses and a broken setup lead to. The scripts
// are the example installation's own: shell scripts on POSIX, the batch
// files of examples/windows on Windows, over the same Korvane home.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "agent_side/temp_installation.h"
#include "sim_runner.h"
#include "support/system_kind.h"

namespace {

const std::string kSim = AGENT_SIM_PATH;
const std::string kCollector = KV_CLIENT_PATH;
const std::string kExamples = EXAMPLES_PATH;
const std::string kExampleScripts = kExamples + (kOnWindows ? "/windows/tolvar" : "/installation/tolvar");

bool shows(const CommandRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

class CollectorSession : public ::testing::Test {
 protected:
  void SetUp() override { makeInstallation(); }

  // A fresh installation with copies of the example scripts and Korvane
  // home, and the registry value that names the copy.
  void makeInstallation() {
    install_ = std::make_unique<TempInstallation>();
    ASSERT_TRUE(install_->ready());
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& [from, to] : {std::make_pair(kExampleScripts, install_->tolvarHome),
                                   std::make_pair(kExamples + "/installation/korvane", install_->korvaneHome)}) {
      fs::copy(fs::u8path(from), fs::u8path(to), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
               error);
      ASSERT_FALSE(error) << from << ": " << error.message();
    }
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
    if (withTolvarHome) environment.push_back("TOLVAR_HOME=" + install_->tolvarHome);
    return runCommand({kSim, "-f", commandFile, "--", kCollector}, environment);
  }

  ScratchFolder scratch_;
  std::unique_ptr<TempInstallation> install_;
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

}  // namespace
