// Starting, watching and ending agent_sim's provider process on POSIX.
#include "provider_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kPollMilliseconds = 20;
constexpr int kGraceMilliseconds = 2000;

void sleepMilliseconds(int milliseconds) {
  // Milliseconds are split into seconds and nanoseconds: 2500 becomes {2, 500000000}.
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the time still left into `pause`, so the loop sleeps only what
  // remains.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The simulator's environment with CP_PORT replaced by `port`.
std::vector<std::string> environmentWithPort(int port) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; entry++) {
    // Every existing CP_PORT entry is dropped, and the single new one is added last.
    if (std::strncmp(*entry, "CP_PORT=", 8) != 0) variables.push_back(*entry);
  }
  variables.push_back("CP_PORT=" + std::to_string(port));
  return variables;
}

// The pointers point into `texts`, which must outlive them and not change size. The list ends with
// the nullptr that argv and envp need.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProviderProcess::~ProviderProcess() { terminate(); }

bool ProviderProcess::start(const std::vector<std::string>& command, int port, std::string* error) {
  std::vector<std::string> arguments = command;
  std::vector<std::string> variables = environmentWithPort(port);
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(variables);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so the provider reads nothing typed at the simulator's
  // prompt.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH. It returns an error number instead of setting errno, which is why
  // strerror takes rc.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = "cannot start provider '" + command[0] + "': " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  return true;
}

void ProviderProcess::noteStatus(int waitStatus) {
  ended_ = true;
  if (WIFSIGNALED(waitStatus)) {
    signal_ = WTERMSIG(waitStatus);
    // A process ended by a signal gets 128 plus the signal as its exit code: signal 9 gives 137.
    exitCode_ = 128 + signal_;
    return;
  }
  exitCode_ = WEXITSTATUS(waitStatus);
}

bool ProviderProcess::ended() {
  // Once a process is reaped, waitpid is not called again, and a process never started is never
  // waited for.
  if (!started() || ended_) return ended_;
  int waitStatus = 0;
  pid_t rc = waitpid(pid_, &waitStatus, WNOHANG);
  if (rc == pid_) noteStatus(waitStatus);
  return ended_;
}

bool ProviderProcess::waitFor(int milliseconds) {
  // The process is checked before each 20 ms sleep, so a limit of 0 still checks once. A limit
  // that is not a multiple of 20 is rounded up.
  for (int waited = 0;; waited += kPollMilliseconds) {
    if (ended()) return true;
    if (waited >= milliseconds) return false;
    sleepMilliseconds(kPollMilliseconds);
  }
}

void ProviderProcess::terminate() {
  if (!started() || ended()) return;
  kill(pid_, SIGTERM);
  if (waitFor(kGraceMilliseconds)) return;
  kill(pid_, SIGKILL);
  int waitStatus = 0;
  // This blocking wait is retried after EINTR so the killed process is always reaped before its
  // status is noted.
  while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  noteStatus(waitStatus);
}

std::string ProviderProcess::describeEnd() const {
  if (signal_ == 0) return "exited with code " + std::to_string(exitCode_);
  const char* name = strsignal(signal_);
  // strsignal may give no name, in which case "?" stands in.
  return "was ended by signal " + std::to_string(signal_) + " (" + (name ? name : "?") + ")";
}
