// agent_sim driving the real collector on copies of the example
// installation: the demo session as a newcomer sees it, and the answers
// that the scripts' exit statuses and a broken setup lead to.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "sim_runner.h"
#include "support/system_kind.h"

namespace {

const std::string kSim = AGENT_SIM_PATH;
const std::string kCollector = KV_CLIENT_PATH;
const std::string kExamples = EXAMPLES_PATH;

bool shows(const CommandRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

class CollectorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kOnWindows) GTEST_SKIP() << "the example installation's scripts are shell scripts";
    makeInstallation("installation");
  }

  // A fresh copy of the example installation in the scratch folder `name`.
  void makeInstallation(const std::string& name) {
    installation_ = scratch_.path() + "/" + name;
    CommandRun made = runCommand({"/bin/sh", kExamples + "/make_installation.sh", installation_});
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }

  // The simulator with `commandFile` against the collector on the copy;
  // without `withTolvarHome` the collector has no agent home.
  CommandRun run(const std::string& commandFile, bool withTolvarHome = true) {
    std::vector<std::string> environment;
    for (const std::string& entry : environmentWith({{"KV_REGISTRY_DIR", installation_ + "/registry"}})) {
      if (entry.rfind("TOLVAR_HOME=", 0) != 0) environment.push_back(entry);
    }
    if (withTolvarHome) environment.push_back("TOLVAR_HOME=" + installation_ + "/tolvar");
    return runCommand({kSim, "-f", commandFile, "--", kCollector}, environment);
  }

  std::string cacheFolder() const { return installation_ + "/korvane/var/cache/global_monitor"; }

  ScratchFolder scratch_;
  std::string installation_;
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
  for (const auto& entry : std::filesystem::directory_iterator(cacheFolder())) {
    EXPECT_EQ(entry.path().filename(), "README") << entry.path();
  }
}

TEST_F(CollectorSession, ScriptStatusesAndABrokenSetupReachTheAgentAsResultCodes) {
  struct Case {
    const char* name;
    void (*prepare)(const std::string& installation);  // null: the copy as it is
    bool withTolvarHome;
    std::string commands;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"get_epoch status 1: no epochs",
       [](const std::string& installation) { std::ofstream(installation + "/korvane/var/lib/epochs.db") << "# empty\n"; },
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
       [](const std::string& installation) { std::filesystem::remove(installation + "/korvane/var/lib/epochs.db"); },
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
  int number = 0;
  for (const Case& c : cases) {
    makeInstallation("case" + std::to_string(++number));
    std::string commandFile = scratch_.write("session.cmds", c.commands);
    if (c.prepare != nullptr) c.prepare(installation_);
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
