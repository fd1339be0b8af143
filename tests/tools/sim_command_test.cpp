// SPDX-License-Identifier: Apache-2.0
// The simulator's command language: what each line turns into, and which
// lines are refused with which reason.
#include "sim_command.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Parses a line that must be accepted and returns the command. A refusal is recorded as a test
// failure with the line and its reason, but the default-built command is still returned.
SimCommand parsed(const std::string& line) {
  SimCommand command;
  std::string error;
  EXPECT_TRUE(parseCommand(line, &command, &error)) << line << ": " << error;
  return command;
}

TEST(SimCommand, StartTakesItemsWithQuotedBlanksAndEmptyValues) {
  // Blanks around the line are ignored. A value in double quotes may hold blanks and '=' and loses
  // its quotes, and NAME= with nothing after it gives an empty value, not an error.
  SimCommand command = parsed("  start Epoch FAMUUID=0123 REPUUID=\"r 1 = x\" CONCAT=  ");
  EXPECT_EQ(command.kind, CommandKind::kStart);
  EXPECT_EQ(command.group, "Epoch");
  ASSERT_EQ(command.items.size(), 3u);
  EXPECT_EQ(command.items[0].name, "FAMUUID");
  EXPECT_EQ(command.items[0].value, "0123");
  EXPECT_EQ(command.items[1].name, "REPUUID");
  EXPECT_EQ(command.items[1].value, "r 1 = x");
  EXPECT_EQ(command.items[2].name, "CONCAT");
  EXPECT_EQ(command.items[2].value, "");
}

TEST(SimCommand, EachCommandKeepsWhatItNeeds) {
  EXPECT_EQ(parsed("data Epoch_All").group, "Epoch_All");
  EXPECT_EQ(parsed("stop Epoch").kind, CommandKind::kStop);

  // poll takes a group, a whole count and an interval in seconds that may be fractional.
  SimCommand poll = parsed("poll Epoch 5 0.25");
  EXPECT_EQ(poll.kind, CommandKind::kPoll);
  EXPECT_EQ(poll.count, 5);
  EXPECT_DOUBLE_EQ(poll.seconds, 0.25);

  EXPECT_DOUBLE_EQ(parsed("wait 1.5").seconds, 1.5);
  // task and raw keep the rest of the line: raw exactly, quotes and blanks included.
  EXPECT_EQ(parsed("task  restart \"now\" ").text, "restart \"now\"");
  EXPECT_EQ(parsed("raw <x a=\"1\">  y").text, "<x a=\"1\">  y");

  EXPECT_EQ(parsed("shutdown").kind, CommandKind::kShutdown);
  EXPECT_EQ(parsed("close").kind, CommandKind::kClose);
  EXPECT_EQ(parsed("help").kind, CommandKind::kHelp);
  // A blank line parses to kNone. A line whose first non-blank character is # becomes kComment,
  // and its text drops the leading blanks but keeps the #.
  EXPECT_EQ(parsed("   ").kind, CommandKind::kNone);
  SimCommand comment = parsed("  # Epoch needs its start request first");
  EXPECT_EQ(comment.kind, CommandKind::kComment);
  EXPECT_EQ(comment.text, "# Epoch needs its start request first");
}

// Each refused line must return false and put a reason into error. Matching by substring lets the
// message say more than the reason. Command names are case sensitive, as 'Data' shows. A count of
// 0 is refused like a non-number, and a negative interval is refused too. wait refuses a word, nan
// and a very large value with the same usage line.
TEST(SimCommand, RefusesLinesThatAreNoCommand) {
  struct Case {
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"frobnicate Epoch", "unknown command 'frobnicate'"},
      {"Data Epoch", "unknown command 'Data'"},
      {"data", "usage: data GROUP"},
      {"data Epoch Epoch_All", "usage: data GROUP"},
      {"stop", "usage: stop GROUP"},
      {"start", "usage: start GROUP"},
      {"start Epoch FAMUUID", "'FAMUUID' is not NAME=VALUE"},
      {"start Epoch =x", "'=x' is not NAME=VALUE"},
      {"start Epoch A=\"open", "unclosed double quote"},
      {"poll Epoch 0 1", "COUNT must be a whole number"},
      {"poll Epoch 3 -1", "INTERVAL must be seconds"},
      {"poll Epoch 3", "usage: poll"},
      {"wait", "usage: wait SECONDS"},
      {"wait soon", "usage: wait SECONDS"},
      {"wait nan", "usage: wait SECONDS"},
      {"wait 90000", "usage: wait SECONDS"},
      {"task", "usage: task COMMAND"},
      {"raw", "usage: raw LINE"},
      {"shutdown now", "shutdown takes no arguments"},
      {"close it", "close takes no arguments"},
      {"help me", "help takes no arguments"},
  };
  for (const Case& c : cases) {
    SimCommand command;
    std::string error;
    EXPECT_FALSE(parseCommand(c.line, &command, &error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " gave: " << error;
  }
}

class CommandFileTest : public ::testing::Test {
 protected:
  // mkstemp creates a file with a unique name and writes that name over the X's in name. The
  // handle is closed at once because the tests write and read through the path.
  void SetUp() override {
    char name[] = "/tmp/sim_commands_XXXXXX";
    int handle = mkstemp(name);
    ASSERT_GE(handle, 0);
    close(handle);
    path_ = name;
  }
  // Removes the file, so each test leaves nothing behind in /tmp.
  void TearDown() override { std::remove(path_.c_str()); }
  // Binary mode keeps the carriage returns in the text unchanged in the file on every platform.
  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::string path_;
};

TEST_F(CommandFileTest, KeepsLineNumbersAndDropsBlankLinesAndCarriageReturns) {
  write("# demo\r\n\r\nstart Epoch FAMUUID=x\r\ndata Epoch");  // no final line feed
  std::vector<NumberedCommand> commands;
  std::string error;
  ASSERT_TRUE(readCommandFile(path_, &commands, &error)) << error;
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].command.kind, CommandKind::kComment);
  EXPECT_EQ(commands[1].line, 3);
  EXPECT_EQ(commands[1].source, "start Epoch FAMUUID=x");
  EXPECT_EQ(commands[1].command.items[0].value, "x");
  EXPECT_EQ(commands[2].line, 4);
  EXPECT_EQ(commands[2].command.group, "Epoch");
}

TEST_F(CommandFileTest, NamesTheFileAndLineOfTheFirstMistake) {
  write("data Epoch\n\nfrobnicate\nbogus\n");
  std::vector<NumberedCommand> commands;
  std::string error;
  EXPECT_FALSE(readCommandFile(path_, &commands, &error));
  EXPECT_EQ(error.rfind(path_ + ":3: unknown command 'frobnicate'", 0), 0u) << error;
}

TEST(CommandFile, AMissingFileIsAnError) {
  std::vector<NumberedCommand> commands;
  std::string error;
  // A file that cannot be opened gives false, and the whole error is the path followed by the
  // system's message.
  EXPECT_FALSE(readCommandFile("/nonexistent/demo.cmds", &commands, &error));
  EXPECT_EQ(error, "/nonexistent/demo.cmds: No such file or directory");
}

}  // namespace
