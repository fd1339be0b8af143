// Child processes of the bench agent, on posix_spawn and waitpid.
#include "child_process.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The pointers point into `texts`, so they stay valid only while it lives unchanged; the trailing
// null ends the argv and envp arrays.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The text before the first '='; the whole text when there is none.
std::string nameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

}  // namespace

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string assignment(*variable);
    bool replaced = false;
    // An inherited variable is dropped when any override has its name, and the overrides are
    // appended at the end. Example: with CP_PORT=5 as override, an inherited PATH stays and an
    // inherited CP_PORT is replaced.
    for (const std::string& override : overrides) replaced = replaced || nameOf(override) == nameOf(assignment);
    if (!replaced) environment.push_back(assignment);
  }
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

pid_t startProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   int* outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeEnds[2] = {-1, -1};
  if (outputFd != nullptr) {
    // O_CLOEXEC keeps the original pipe descriptors out of the child after exec; only the dup2
    // copy on standard output stays open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  }
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (outputFd != nullptr) {
    // The parent closes its write end so that reading sees end of file once the child's output
    // closes; otherwise readToEnd would wait out its whole timeout.
    close(pipeEnds[1]);
    if (rc == 0) {
      *outputFd = pipeEnds[0];
    } else {
      close(pipeEnds[0]);
    }
  }
  return rc == 0 ? pid : -1;
}

int waitProcess(pid_t pid, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // Polls without blocking every 2 ms until the child ends or the deadline passes.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so it does not stay a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Example: a child ended by signal 15 yields 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string readToEnd(int fd, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  char chunk[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{fd, POLLIN, 0};
    // Stops at the deadline, on a poll timeout or error, and below at end of file or a read error.
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) != 1) break;
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

int runCapturing(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 int timeoutMs, std::string* output) {
  int outputFd = -1;
  pid_t pid = startProcess(arguments, environment, &outputFd);
  if (pid < 0) return -1;
  *output = readToEnd(outputFd, timeoutMs);
  // The output is read until the child closes it, usually on exit; the child then gets one more
  // second to be reaped.
  return waitProcess(pid, 1000);
}
