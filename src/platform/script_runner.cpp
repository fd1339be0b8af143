// Script runs on POSIX: posix_spawn (nothing runs between the split and the
// new program) and waitpid. The time limit watches the child through a
// pidfd, so that waiting costs nothing while no limit is set.
#include "script_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

constexpr int kGraceMilliseconds = 2000;

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 127;
}

int reap(pid_t pid) {
  int waitStatus = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &waitStatus, 0);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? 127 : statusOf(waitStatus);
}

// True when the child ended within `milliseconds`.
bool waitForExit(int pidfd, int milliseconds) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pollfd watch{pidfd, POLLIN, 0};
    int rc = poll(&watch, 1, milliseconds);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= milliseconds) return false;
    milliseconds -= static_cast<int>(elapsed);
    start = now;
  }
}

}  // namespace

ScriptOutcome runScript(const char* path, const char* const* arguments, int timeoutSeconds) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (timeoutSeconds > 0) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path, nullptr, &attributes, const_cast<char* const*>(arguments), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return ScriptOutcome{127, false};
  if (timeoutSeconds <= 0) return ScriptOutcome{reap(pid), false};

  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd (a kernel before 5.3) the limit cannot be watched.
  if (pidfd < 0) return ScriptOutcome{reap(pid), false};
  if (waitForExit(pidfd, timeoutSeconds * 1000)) {
    close(pidfd);
    return ScriptOutcome{reap(pid), false};
  }
  kill(-pid, SIGTERM);
  if (!waitForExit(pidfd, kGraceMilliseconds)) kill(-pid, SIGKILL);
  close(pidfd);
  int status = reap(pid);
  // Grandchildren that outlived the script still share its group.
  kill(-pid, SIGKILL);
  return ScriptOutcome{status, true};
}

bool scriptFile(const char* path, char* out, size_t size) {
  int length = std::snprintf(out, size, "%s", path);
  return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace platform
