// SPDX-License-Identifier: Apache-2.0
// agent_sim at its prompt on a terminal (a pseudo-terminal here), with each
// build of its line editor: `help`, editing the line with the keys a
// terminal sends, and taking lines again from the history. The provider
// checks every request line it gets, so a line that the editing got wrong
// shows as a wrong answer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_runner.h"

extern char** environ;

namespace {

constexpr int kWaitMilliseconds = 10000;

// A program on a pseudo-terminal of its own, as on a user's terminal: its
// standard streams are the terminal, which is its controlling one.
class TerminalSession {
 public:
  ~TerminalSession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool start(const std::vector<std::string>& command) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 120;
    ioctl(master_, TIOCSWINSZ, &size);
    std::string slaveName = ptsname(master_);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      int slave = open(slaveName.c_str(), O_RDWR);
      if (slave < 0) _exit(127);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master_);
      setenv("TERM", "xterm", 1);
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
    return true;
  }

  // Reads what the program writes until `text` shows after what was found
  // before; false when it does not within the time.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    for (;;) {
      size_t found = output_.find(text, searched_);
      if (found != std::string::npos) {
        searched_ = found + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The exit code once the program has ended, -1 when it does not end in time.
  int exitCode() {
    for (int i = 0; i < kWaitMilliseconds / 10; i++) {
      int status = 0;
      readSome(0);
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }

  const std::string& output() const { return output_; }

 private:
  bool readSome(int milliseconds) {
    pollfd watch{master_, POLLIN, 0};
    if (poll(&watch, 1, milliseconds) <= 0) return false;
    char chunk[4096];
    ssize_t count = read(master_, chunk, sizeof chunk);
    if (count <= 0) return false;
    output_.append(chunk, static_cast<size_t>(count));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
  size_t searched_ = 0;
};

class PromptTest : public ::testing::TestWithParam<const char*> {
 protected:
  ScratchFolder scratch_;
};

TEST_P(PromptTest, HelpLineEditingAndHistory) {
  std::string steps = scratch_.write(
      "provider.steps",
      "send <cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Disk\" ver=\"1\"/>"
      "<attrGroup name=\"Net\" ver=\"1\"/></attrGroupList></cpciRegister>\n"
      "expect <dataRequest id=\"1\"><attrGroup name=\"Disk\"/></dataRequest>\n"
      "send <dataResponse id=\"1\"><attrGroup name=\"Disk\"><in><al><a v=\"first\"/></al></in></attrGroup>"
      "</dataResponse>\n"
      "expect <dataRequest id=\"2\"><attrGroup name=\"Disk\"/></dataRequest>\n"
      "send <dataResponse id=\"2\"><attrGroup name=\"Disk\"></attrGroup></dataResponse>\n"
      "expect <dataRequest id=\"3\"><attrGroup name=\"Net\"/></dataRequest>\n"
      "send <dataResponse id=\"3\"><attrGroup name=\"Net\"></attrGroup></dataResponse>\n"
      "expect <shutdown/>\n"
      "exit 0\n");
  TerminalSession terminal;
  ASSERT_TRUE(terminal.start({GetParam(), "--", FAKE_PROVIDER_PATH, steps}));
  ASSERT_TRUE(terminal.waitFor("agent> ")) << terminal.output();

  terminal.type("help\r");
  EXPECT_TRUE(terminal.waitFor("  help                          this list")) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("agent> ")) << terminal.output();

  terminal.type("data Disk\r");
  EXPECT_TRUE(terminal.waitFor("<- data response id=1 group=Disk: 1 row")) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("agent> ")) << terminal.output();

  terminal.type("\x1b[A\r");  // Up: the line before, entered again
  EXPECT_TRUE(terminal.waitFor("<- data response id=2 group=Disk: no rows")) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("agent> ")) << terminal.output();

  // "xdta Nett", Backspace, Home, Delete, Right, "a": "data Net".
  terminal.type("xdta Nett\x7f\x01\x1b[3~\x1b[Ca\r");
  EXPECT_TRUE(terminal.waitFor("<- data response id=3 group=Net: no rows")) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("agent> ")) << terminal.output();

  terminal.type("shutdown\r");
  EXPECT_EQ(terminal.exitCode(), 0) << terminal.output();
}

std::vector<const char*> simulators() {
  std::vector<const char*> programs = {AGENT_SIM_PATH};
#ifdef AGENT_SIM_BUILTIN_EDITOR_PATH
  programs.push_back(AGENT_SIM_BUILTIN_EDITOR_PATH);
#endif
  return programs;
}

INSTANTIATE_TEST_SUITE_P(EachLineEditor, PromptTest, testing::ValuesIn(simulators()));

}  // namespace
