// SPDX-License-Identifier: Apache-2.0
// Script runs on POSIX: posix_spawn (nothing runs between the split and the
// new program) and waitpid. The time limit watches the child through a
// pidfd, so that waiting costs nothing while the script runs. Where no pidfd
// can be had (a kernel before 5.3, a sandbox that refuses the call, no
// descriptor left) the runner asks waitpid at short intervals instead: the
// limit never lapses for want of a pidfd.
#include "script_runner.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_runner_control.h"

extern char** environ;

namespace platform {

namespace {

constexpr int kGraceMilliseconds = 2000;
// Without a pidfd the runner asks for the child's status after 1 ms and then
// at doubling intervals up to this one: an end is noticed at most this late,
// and a long script costs a few dozen wake-ups a second.
constexpr int kLongestPollMilliseconds = 32;

std::atomic<bool> pidfdRefused{false};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 127;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (!pidfdRefused.load()) return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  (void)pid;
  return -1;
}

void sleepMilliseconds(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// A started script until it is reaped.
struct Child {
  pid_t pid;
  int pidfd;           // -1: its end is learnt by asking waitpid
  bool reaped = false;
  int status = 127;    // once reaped
};

void reapWith(Child& child, int options) {
  int waitStatus = 0;
  pid_t rc;
  do {
    rc = waitpid(child.pid, &waitStatus, options);
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) return;
  child.reaped = true;
  // A failed wait (the child is not this process's to wait for any more)
  // leaves its status unknown.
  child.status = rc < 0 ? 127 : statusOf(waitStatus);
}

// True when the child has ended before `until` passed.
bool waitForEnd(Child& child, const Deadline& until) {
  long pause = 1;
  for (;;) {
    int64_t left = until.remainingMilliseconds();
    if (child.pidfd >= 0) {
      pollfd watch{child.pidfd, POLLIN, 0};
      int rc = poll(&watch, 1, left < INT_MAX ? static_cast<int>(left) : INT_MAX);
      if (rc > 0) return true;
      if (rc == 0 && until.passed()) return false;
      if (rc == 0 || errno == EINTR) continue;
      // The pidfd cannot be watched: go on by asking.
      close(child.pidfd);
      child.pidfd = -1;
    }
    reapWith(child, WNOHANG);
    if (child.reaped) return true;
    if (left == 0) return false;
    sleepMilliseconds(left < 0 || pause < left ? pause : static_cast<long>(left));
    if (pause < kLongestPollMilliseconds) pause *= 2;
  }
}

int reap(Child& child) {
  if (child.pidfd >= 0) close(child.pidfd);
  child.pidfd = -1;
  if (!child.reaped) reapWith(child, 0);
  return child.status;
}

}  // namespace

void prepareForScripts() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGCHLD, &standard, nullptr);
}

ScriptOutcome runScript(const char* path, const char* const* arguments, const Deadline& deadline) {
  if (deadline.passed()) return ScriptOutcome{127, true};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t everySignal;
  sigfillset(&everySignal);
  posix_spawnattr_setsigdefault(&attributes, &everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  posix_spawnattr_setsigmask(&attributes, &noSignal);
  if (deadline.isSet()) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path, nullptr, &attributes, const_cast<char* const*>(arguments), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return ScriptOutcome{127, false};

  Child child{pid, deadline.isSet() ? openPidfd(pid) : -1};
  if (!deadline.isSet()) return ScriptOutcome{reap(child), false};
  bool timedOut = !waitForEnd(child, deadline);
  if (timedOut) {
    kill(-pid, SIGTERM);
    if (!waitForEnd(child, Deadline::after(kGraceMilliseconds))) kill(-pid, SIGKILL);
  }
  int status = reap(child);
  // Grandchildren that outlived the script still share its group.
  if (timedOut) kill(-pid, SIGKILL);
  return ScriptOutcome{status, timedOut};
}

bool scriptFile(const char* path, char* out, size_t size) {
  int length = std::snprintf(out, size, "%s", path);
  return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace platform

namespace script_runner_control {

void setPidfdRefused(bool refused) { platform::pidfdRefused.store(refused); }

}  // namespace script_runner_control
