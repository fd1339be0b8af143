// SPDX-License-Identifier: Apache-2.0
// Child processes on POSIX: posix_spawn with an explicit environment,
// waitpid for the end, signals to end them. Every descriptor this process
// opens elsewhere on the agent side is close-on-exec, so a child gets only
// its standard streams.
#include "agent_side/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "agent_side/process_system.h"

// Declared here for POSIX, which gives no header for it; currentEnvironment() walks it.
extern char** environ;

namespace {

// Cap for the doubling pauses of waitFor(): 1, 2, 4, 8, 16, then 20 ms each.
constexpr int kLongestPauseMilliseconds = 20;

// Builds the null-terminated pointer arrays that posix_spawn takes. The pointers point into the
// strings of `texts`, so that vector must live and stay unchanged until the spawn returns.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

const char kProgramSuffix[] = "";

namespace process_system {

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.push_back(*entry);
  return entries;
}

// PATH is the only variable environmentOf() adds from this process on POSIX.
bool isStartupVariable(const std::string& name) { return name == "PATH"; }

// A null from strsignal becomes "?".
std::string signalName(int number) {
  const char* name = strsignal(number);
  return name != nullptr ? name : "?";
}

}  // namespace process_system

bool waitForProcessEnd(int pid, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // "pid (name) S ...": the state follows the last ")", as the name may
    // hold blanks and parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    // An unreadable or missing stat file leaves the text empty, so rfind fails and the process
    // counts as gone. Otherwise the state letter sits two characters after ")", past the blank.
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The deadline is checked only after a look, so zero milliseconds still checks once.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ChildProcess::~ChildProcess() {
  // The pipe is closed before terminate(), so a child blocked writing to it is not left waiting
  // for a reader.
  closeOutput();
  terminate();
}

bool ChildProcess::start(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         const ChildOptions& options, std::string* error) {
  // Drops any pipe left from an earlier child.
  closeOutput();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.inputFromNull) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  int pipeEnds[2] = {-1, -1};
  if (options.captureOutput) {
    // Both ends are close-on-exec. The dup2 in the child makes a stdout copy without the flag, so
    // the child keeps only that copy.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      *error = std::strerror(errno);
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  }
  // File actions run in order, so standard error is copied from standard output after standard
  // output already points at the pipe.
  if (options.errorToOutput) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv = pointersTo(command);
  std::vector<char*> envp = pointersTo(environment);
  pid_t pid = 0;
  // argv[0] serves as both the program and the first argument, so `command` must hold at least the
  // program.
  int rc = options.searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                              : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent always closes its write end, so the reader gets end of file once the child closes
  // its standard output or exits.
  if (options.captureOutput) {
    ::close(pipeEnds[1]);
    if (rc == 0) output_ = pipeEnds[0];
    if (rc != 0) ::close(pipeEnds[0]);
  }
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    *error = std::strerror(rc);
    return false;
  }
  // Clears what an earlier child left, so ended() and exitCode() describe only this one.
  pid_ = pid;
  ended_ = false;
  killed_ = false;
  exitCode_ = 0;
  signal_ = 0;
  return true;
}

void ChildProcess::noteStatus(int waitStatus) {
  ended_ = true;
  signal_ = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  // A child ended by SIGKILL (9) gets exit code 137.
  exitCode_ = signal_ != 0 ? 128 + signal_ : WEXITSTATUS(waitStatus);
}

bool ChildProcess::ended() {
  // Once the child has been reaped, waitpid is not called again, because its pid may then belong
  // to another process.
  if (!started() || ended_) return ended_;
  int waitStatus = 0;
  // With WNOHANG, waitpid returns 0 while the child runs; that and an error both leave ended_
  // false.
  if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) noteStatus(waitStatus);
  return ended_;
}

bool ChildProcess::waitFor(int milliseconds) {
  if (!started()) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Short pauses first, so that a quick end is seen at once.
  int pause = 1;
  // ended() is checked before the deadline, so a child found ended after the deadline still gives
  // true.
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, kLongestPauseMilliseconds);
  }
  return true;
}

void ChildProcess::terminate(int graceMilliseconds) {
  if (!started() || ended()) return;
  ::kill(pid_, SIGTERM);
  // Waits for the grace period, then kills the child outright.
  if (!waitFor(graceMilliseconds)) kill();
}

void ChildProcess::kill() {
  if (!started() || ended()) return;
  ::kill(pid_, SIGKILL);
  // On POSIX, signal_ still ends up nonzero, so describeEnd() reports the signal rather than the
  // killed_ form.
  killed_ = true;
  int waitStatus = 0;
  // A blocking wait, retried when a signal interrupts it.
  while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  noteStatus(waitStatus);
}

std::string ChildProcess::readOutput(int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::string text;
  char chunk[4096];
  // Without captureOutput, or after an earlier read, output_ is -1 and the result is empty at
  // once.
  while (output_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{static_cast<int>(output_), POLLIN, 0};
    // Once no whole millisecond is left, poll is skipped and the loop ends.
    int ready = left.count() > 0 ? poll(&watch, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // Zero is poll's timeout; together with errors, it ends the read as end of file does.
    if (ready <= 0) break;
    ssize_t count = read(static_cast<int>(output_), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(chunk, static_cast<size_t>(count));
  }
  // Closed in every case, so the pipe is read only once.
  closeOutput();
  return text;
}

void ChildProcess::closeOutput() {
  if (output_ >= 0) ::close(static_cast<int>(output_));
  output_ = -1;
}
