// SPDX-License-Identifier: Apache-2.0
// agent_sim as a program, against scripted providers (fake_provider): what
// it sends and shows in a whole session, and that every kind of wrong use
// ends quickly with a clear message and a non-zero exit code.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim_runner.h"
#include "support/standin.h"
#include "support/system_kind.h"

namespace {

// Program paths come from compile definitions.
const std::string kSim = AGENT_SIM_PATH;
const std::string kFake = FAKE_PROVIDER_PATH;

// A fake_provider step that sends a registration of two groups, Disk and Net. The simulator checks
// group names in commands against these.
const char* const kRegisterDisk =
    "send <cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Disk\" ver=\"2\"/>"
    "<attrGroup name=\"Net\" ver=\"1\"/></attrGroupList></cpciRegister>\n";

// Substring search of everything the run printed.
bool shows(const CommandRun& run, const std::string& text) { return run.output.find(text) != std::string::npos; }

class AgentSimRun : public ::testing::Test {
 protected:
  // Runs the simulator with `commands` against fake_provider with `steps`.
  CommandRun runAgainstFake(const std::string& options, const std::string& commands, const std::string& steps) {
    std::string commandFile = scratch_.write("session.cmds", commands);
    std::string script = scratch_.write("provider.steps", steps);
    std::vector<std::string> command = {kSim};
    for (const std::string& option : words(options)) command.push_back(option);
    command.insert(command.end(), {"-f", commandFile, "--", kFake, script});
    return runCommand(command);
  }

  ScratchFolder scratch_;
};

// Request ids count across all data and task requests: 1 and 2 for the two "data Disk", 3 and 4
// for "poll Net 2", and 5 for the task. The unsolicited event is sent before the first data
// response and must still be shown.
TEST_F(AgentSimRun, WholeSessionSendsTheAgentsRequestsAndShowsEveryAnswer) {
  // fake_provider ends with 1 when a request line differs from what it expects.
  std::string steps = std::string(kRegisterDisk) +
      "expect <startRequestInfo requestStartedID=\"s1\" ag=\"Disk\"><requestInfo name=\"PATH\" "
      "value=\"/a &amp; b\"/></startRequestInfo>\n"
      "expect <dataRequest id=\"1\" requestStartedID=\"s1\"><attrGroup name=\"Disk\"/></dataRequest>\n"
      "send <pureEvent subnode=\"n1\"><attrGroup name=\"Net\"><in><al><a v=\"up\"/></al></in></attrGroup></pureEvent>\n"
      "send <dataResponse id=\"1\"><attrGroup name=\"Disk\"><in><al><a v=\"x&lt;y\"/><a v=\"l1&#10;l2\"/></al></in>"
      "<in><al><a v=\"\"/><a v=\"2\"/></al></in></attrGroup></dataResponse>\n"
      "expect <dataRequest id=\"2\" requestStartedID=\"s1\"><attrGroup name=\"Disk\"/></dataRequest>\n"
      "send <dataResponse id=\"2\"><attrGroup name=\"Disk\"><error rc=\"6\"/></attrGroup></dataResponse>\n"
      "expect <stopRequestInfo requestStartedID=\"s1\" ag=\"Disk\"/>\n"
      "expect <dataRequest id=\"3\"><attrGroup name=\"Net\"/></dataRequest>\n"
      "send <dataResponse id=\"3\"><attrGroup name=\"Net\"></attrGroup></dataResponse>\n"
      "expect <dataRequest id=\"4\"><attrGroup name=\"Net\"/></dataRequest>\n"
      "send <dataResponse id=\"4\"><attrGroup name=\"Net\"></attrGroup></dataResponse>\n"
      "expect <taskRequest id=\"5\"><task command=\"do it\"/></taskRequest>\n"
      "send <taskResponse id=\"5\" rc=\"0\"/>\n"
      "expect <hello/>\n"
      "send garbage <x\n"
      "expect <shutdown/>\n"
      "exit 7\n";
  // PATH="/a & b" must arrive escaped as &amp; in the start request.
  CommandRun run = runAgainstFake("",
                                  "# the whole vocabulary\n"
                                  "start Disk PATH=\"/a & b\"\n"
                                  "data Disk\n"
                                  "data Disk\n"
                                  "stop Disk\n"
                                  "poll Net 2 0.1\n"
                                  "task do it\n"
                                  "raw <hello/>\n"
                                  "shutdown\n",
                                  steps);
  EXPECT_EQ(run.exitCode, 7) << run.output;  // the provider's own exit code
  // Fragments that end in " in " stop short of the latency that follows, because it varies. The
  // table shows x&lt;y unescaped, &#10; as a visible \n and an empty cell as blanks.
  const char* expected[] = {
      "<- registration, protocol version 4, 2 groups:\n     Disk  version 2\n     Net   version 1\n",
      "# the whole vocabulary\nagent> start Disk PATH=\"/a & b\"\n",
      "<- event group=Net subnode=n1: 1 row\n",
      "<- data response id=1 group=Disk: 2 rows in ",
      "     row | 1   | 2\n"
      "       1 | x<y | l1\\nl2\n"
      "       2 |     | 2\n",
      "<- data response id=2 group=Disk: error rc=6 (provider-defined) in ",
      "<- data response id=3 group=Net: no rows in ",
      "poll Net: 2 of 2 answered; latency min ",
      "<- task response id=5 rc=0 in ",
      "<- unrecognised line: garbage <x [parse error: ",
      "<- connection closed by the provider\n",
      "agent_sim: the provider exited with code 7\n",
  };
  for (const char* text : expected) EXPECT_TRUE(shows(run, text)) << "missing: " << text << "\n" << run.output;
}

// The half-second wait outlasts the provider's 100 ms sleep, so the event arrives during the wait.
// The error code -5 is shown as the provider's own.
TEST_F(AgentSimRun, CloseDropsTheConnectionAndWaitShowsEvents) {
  CommandRun run = runAgainstFake("", "wait 0.5\nclose\n",
                                  std::string(kRegisterDisk) +
                                      "sleep 100\n"
                                      "send <pureEvent><attrGroup name=\"Disk\"><error rc=\"-5\"/></attrGroup></pureEvent>\n"
                                      "eof\n"
                                      "exit 4\n");
  EXPECT_EQ(run.exitCode, 4) << run.output;
  // A provider other than the collector: its codes are its own.
  EXPECT_TRUE(shows(run, "<- event group=Disk: error rc=-5 (provider-defined)\n"))
      << run.output;
  EXPECT_TRUE(shows(run, "-- connection dropped by the agent\n")) << run.output;
}

// In the table, option errors give 2, command-file errors 125, a provider that cannot start 126,
// and time-outs or early ends 124.
TEST_F(AgentSimRun, WrongUseEndsQuicklyWithAClearMessage) {
  struct Case {
    const char* name;
    std::string options;   // before the provider
    std::string commands;  // the command file
    std::vector<std::string> provider;  // the provider command; empty: none (started by hand)
    int exitCode;
    std::string message;
  };
  // register.steps registers and then closes. silent never registers. mute registers, reads one
  // request and never answers. leaves reads one request and exits.
  std::string steps = scratch_.write("register.steps", std::string(kRegisterDisk) + "eof\n");
  std::string silent = scratch_.write("silent.steps", "sleep 20000\n");
  std::string mute = scratch_.write("mute.steps", std::string(kRegisterDisk) + "recv\nsleep 20000\n");
  std::string leaves = scratch_.write("leaves.steps", std::string(kRegisterDisk) + "recv\nexit 0\n");
  // fake_provider without its steps ends with 1 at once, before it connects.
  const std::vector<std::string> endsAtOnce = {kFake};
  // A program that starts but never connects.
  const std::vector<std::string> sleeper = {KV_SCRIPT_STANDIN_PATH, "--sleeper"};
  // The system's reason follows; on POSIX it is strerror's.
  std::string cannotStart = "cannot start provider '/nonexistent/provider': ";
  // On Windows the system's reason differs, so only the prefix is checked there.
  if (!kOnWindows) cannotStart += "No such file or directory";
  const Case cases[] = {
      {"unknown command", "", "data Disk\nfrobnicate now\n", endsAtOnce, 125,
       "session.cmds:2: unknown command 'frobnicate'"},
      {"unknown group", "", "start Disk\ndata Nope\n", {kFake, steps}, 125,
       "session.cmds:2: unknown group 'Nope' (registered: Disk, Net)"},
      {"unknown option", "--bogus", "data Disk\n", endsAtOnce, 2,
       "agent_sim: unrecognized option '--bogus'\nTry 'agent_sim --help'.\n"},
      {"bad value", "-p 70000", "data Disk\n", endsAtOnce, 2,
       "agent_sim: option -p: '70000' is not a port, 0 to 65535\nTry 'agent_sim --help'.\n"},
      {"provider cannot start", "", "data Disk\n", {"/nonexistent/provider"}, 126, cannotStart},
      {"provider ends first", "", "data Disk\n", endsAtOnce, 124, "the provider exited with code 1 before it connected"},
      {"provider never connects", "-c 1", "data Disk\n", sleeper, 124, "no connection from the provider within 1 s"},
      {"nobody starts a provider", "-c 0.5", "data Disk\n", {}, 124, "no connection from the provider within 0.5 s"},
      {"no registration", "-r 0.5 -e 0.5", "data Disk\n", {kFake, silent}, 124,
       "no registration from the provider within 0.5 s"},
      {"no answer", "-r 0.5 -e 0.5", "data Disk\n", {kFake, mute}, 124, "no answer to request 1 within 0.5 s"},
      {"commands left unrun", "", "data Disk\ndata Disk\nwait 1\n", {kFake, leaves}, 124,
       "the connection is closed; 2 commands not run"},
  };
  // The command file keeps the same name in every case, so messages begin with "session.cmds:". No
  // "--" is added, so the provider words follow -f directly, and none are added when the case has
  // no provider.
  for (const Case& c : cases) {
    std::string commandFile = scratch_.write("session.cmds", c.commands);
    std::vector<std::string> command = {kSim};
    for (const std::string& option : words(c.options)) command.push_back(option);
    command.insert(command.end(), {"-f", commandFile});
    command.insert(command.end(), c.provider.begin(), c.provider.end());
    CommandRun run = runCommand(command);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output;
    EXPECT_TRUE(shows(run, c.message)) << c.name << "\n" << run.output;
    // 8 s is far below the 20000 ms sleeps in the steps, so a pass shows that each case ended on
    // its own time-out or error.
    EXPECT_LT(run.seconds, 8) << c.name;
  }
}

TEST_F(AgentSimRun, MistakesInTheCommandFileStopItBeforeAnythingStarts) {
  std::string marker = scratch_.file("started");
  std::string provider = placeStandIn(scratch_, "provider", "write \"" + marker + "\" started");
  ASSERT_NE(provider, "");
  std::string commandFile = scratch_.write("session.cmds", "start Disk\nwait x\n");
  CommandRun run = runCommand({kSim, "-f", commandFile, "--", provider});
  EXPECT_EQ(run.exitCode, 125) << run.output;
  EXPECT_TRUE(shows(run, "session.cmds:2: usage: wait SECONDS")) << run.output;
  EXPECT_FALSE(shows(run, "listening")) << run.output;
  EXPECT_FALSE(scratch_.exists("started")) << "the provider was started";
}

// No "->" in the output means no request was sent. The provider's exit code is still reported
// after the refusal.
TEST_F(AgentSimRun, UnknownGroupsAreRefusedBeforeAnyRequestIsSent) {
  CommandRun run = runAgainstFake("", "start Disk\ndata Nope\n", std::string(kRegisterDisk) + "eof\nexit 0\n");
  EXPECT_EQ(run.exitCode, 125) << run.output;
  EXPECT_FALSE(shows(run, "->")) << run.output;
  EXPECT_TRUE(shows(run, "agent_sim: the provider exited with code 0")) << run.output;
}

// The provider's exit status is passed on, except those that agent_sim
// gives for its own failures: a provider that ends with one of them makes
// agent_sim end with 123, after the line that names the provider's code.
TEST_F(AgentSimRun, AProvidersCodeIsNeverTakenForOneOfTheSimulatorsOwn) {
  // Codes 123 to 126 are mapped to 123; 122 and 127 on either side, and 0, 2 and 255, pass
  // unchanged.
  struct Case {
    int providerCode;
    int exitCode;
  } cases[] = {{0, 0}, {2, 2}, {122, 122}, {123, 123}, {124, 123}, {125, 123}, {126, 123}, {127, 127}, {255, 255}};
  for (const Case& c : cases) {
    CommandRun run = runAgainstFake("", "shutdown\n",
                                    std::string(kRegisterDisk) + "expect <shutdown/>\nexit " +
                                        std::to_string(c.providerCode) + "\n");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(shows(run, "agent_sim: the provider exited with code " + std::to_string(c.providerCode) + "\n"))
        << run.output;
  }
}

// --help and -h, --version and -V: the text on standard output, exit 0;
// exit 1 when standard output does not take it.
TEST_F(AgentSimRun, HelpAndVersion) {
  // Help must begin with the usage line and list the version option.
  CommandRun help = runCommand({kSim, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("usage: agent_sim [OPTION...] [--] [PROVIDER [ARGUMENT...]]\n", 0), 0u) << help.output;
  EXPECT_TRUE(shows(help, "  -V, --version")) << help.output;
  CommandRun shortHelp = runCommand({kSim, "-h"});
  EXPECT_EQ(shortHelp.exitCode, 0);
  EXPECT_EQ(shortHelp.output, help.output);
  for (const char* version : {"--version", "-V"}) {
    CommandRun run = runCommand({kSim, version});
    EXPECT_EQ(run.exitCode, 0) << version;
    EXPECT_EQ(run.output, "agent_sim " KV_VERSION "\n") << version;
  }
  if (kOnWindows) GTEST_SKIP() << "no /dev/full on Windows";
  for (const char* option : {"--help", "--version"}) {
    // The shell's $0 is the simulator, and its standard output goes to /dev/full, where writes
    // fail. The run must end with 1, and the message still appears in the captured output.
    CommandRun run = runCommand({"/bin/sh", "-c", "exec \"$0\" " + std::string(option) + " >/dev/full", kSim});
    EXPECT_EQ(run.exitCode, 1) << option;
    EXPECT_EQ(run.output, "agent_sim: cannot write to standard output\n") << option;
  }
}

}  // namespace
