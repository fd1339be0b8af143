// SPDX-License-Identifier: Apache-2.0
// The simulator's command line.
#include "sim_options.h"

#include <gtest/gtest.h>

namespace {

// Puts a program name in front, where argv[0] would be, so the cases list only the arguments. The
// vector is taken by value, so the insert leaves the caller's list alone.
bool parse(std::vector<const char*> arguments, SimOptions* options, std::string* error) {
  arguments.insert(arguments.begin(), "agent_sim");
  return parseSimOptions(static_cast<int>(arguments.size()), arguments.data(), options, error);
}

TEST(SimOptions, OptionsThenTheProviderCommandWithItsOwnOptions) {
  SimOptions options;
  std::string error;
  // Everything after -- belongs to the provider, even words that look like simulator options, such
  // as -x and --port.
  ASSERT_TRUE(parse({"-f", "demo.cmds", "--port", "4000", "-c", "2.5", "-r", "1", "-e", "3", "--settle-ms", "0",
                     "-w", "0", "--wire", "--", "build/kv_client", "-x", "--port"},
                    &options, &error))
      << error;
  EXPECT_EQ(options.commandFile, "demo.cmds");
  EXPECT_EQ(options.port, 4000);
  // Second values are kept as given and turned into milliseconds by the accessors: -c 2.5 gives
  // 2500.
  EXPECT_EQ(options.connectMilliseconds(), 2500);
  EXPECT_EQ(options.replyMilliseconds(), 1000);
  EXPECT_EQ(options.exitMilliseconds(), 3000);
  EXPECT_EQ(options.settleMilliseconds, 0);
  EXPECT_EQ(options.columnWidth, 0);
  EXPECT_TRUE(options.showWire);
  EXPECT_EQ(options.provider, (std::vector<std::string>{"build/kv_client", "-x", "--port"}));
}

TEST(SimOptions, TheProviderStartsAtTheFirstWordThatIsNoOption) {
  SimOptions options;
  std::string error;
  // Without --, option parsing ends at ./provider, the first word that is no option. The -f after
  // it goes to the provider, and commandFile stays empty.
  ASSERT_TRUE(parse({"-r", "5", "./provider", "-f", "x"}, &options, &error));
  EXPECT_TRUE(options.commandFile.empty());
  EXPECT_EQ(options.provider, (std::vector<std::string>{"./provider", "-f", "x"}));
}

TEST(SimOptions, HelpAndVersionHaveShortForms) {
  for (const char* help : {"-h", "--help"}) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(parse({help}, &options, &error));
    EXPECT_TRUE(options.help) << help;
  }
  for (const char* version : {"-V", "--version"}) {
    SimOptions options;
    std::string error;
    ASSERT_TRUE(parse({version}, &options, &error));
    EXPECT_TRUE(options.version) << version;
  }
}

// With no -c, the connection wait is 10 seconds when the simulator starts a provider itself and
// 120 seconds when none is named. An explicit connectSeconds overrides both: 0.5 gives 500.
TEST(SimOptions, ConnectionLimitDependsOnWhoStartsTheProvider) {
  SimOptions started;
  started.provider = {"kv_client"};
  EXPECT_EQ(started.connectMilliseconds(), 10000);
  SimOptions byHand;
  EXPECT_EQ(byHand.connectMilliseconds(), 120000);
  byHand.connectSeconds = 0.5;
  EXPECT_EQ(byHand.connectMilliseconds(), 500);
}

// Each error must fit on one line, so a newline inside an unknown option is shown escaped as \n.
// Ports above 65535 and values with trailing letters are refused. -w takes 0 or a width of at
// least 4, and --settle-ms takes only whole numbers.
TEST(SimOptions, RefusesUnknownOptionsAndBadValues) {
  struct Case {
    std::vector<const char*> arguments;
    const char* reason;
  };
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bo\ngus"}, "unrecognized option '--bo\\ngus'"},
      {{"-f"}, "option -f needs a value"},
      {{"-p", "70000"}, "'70000' is not a port"},
      {{"-p", "12x"}, "'12x' is not a port"},
      {{"-c", "-1"}, "'-1' is not seconds"},
      {{"-r", "soon"}, "'soon' is not seconds"},
      {{"-w", "3"}, "'3' is not 0 or a width from 4"},
      {{"--settle-ms", "1.5"}, "'1.5' is not milliseconds"},
  };
  for (const Case& c : cases) {
    SimOptions options;
    std::string error;
    EXPECT_FALSE(parse(c.arguments, &options, &error)) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

}  // namespace
