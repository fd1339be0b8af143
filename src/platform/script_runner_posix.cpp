// SPDX-License-Identifier: Apache-2.0
// Script runs on POSIX: posix_spawn (nothing runs between the split and the
// new program) and waitpid. The script starts in a session of its own with
// no descriptor but the standard streams: what this process opened is
// close-on-exec, but a descriptor that its own parent handed down open is
// not, so the child closes every one above 2 before the script runs.
//
// The wait watches the child through a pidfd beside the self-pipe of the
// termination signals, so that waiting costs nothing while the script runs.
// Where no pidfd can be had (a kernel before 5.3, a sandbox that refuses
// the call, no descriptor left) the runner asks waitpid at short intervals
// instead: neither the limit nor a signal lapses for want of a pidfd.
#include "script_runner.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_processes.h"
#include "script_runner_control.h"
#include "termination_signal_catch.h"

#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "scripts are started with posix_spawn_file_actions_addclosefrom_np, which needs glibc 2.34 or later"
#endif

extern char** environ;

namespace platform {

namespace {

// A script that is ended gets SIGTERM, SIGKILL when it has not ended this
// long after, and at most kKillGraceMilliseconds more for its end to be
// learnt: the caller has the outcome within the sum, whatever the script
// does.
constexpr int kTermGraceMilliseconds = 1500;
constexpr int kKillGraceMilliseconds = 500;
// Without a pidfd the runner asks for the child's status after 1 ms and then
// at doubling intervals up to this one: an end is noticed at most this late,
// and a long script costs a few dozen wake-ups a second.
constexpr int kLongestPollMilliseconds = 32;

std::atomic<bool> pidfdRefused{false};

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

// How every script starts: a session of its own, every signal at its
// default action, none blocked, and no descriptor above the standard
// streams. The same for every run, so made once and kept: made for each
// run, it cost a system call (the check of the descriptor that closing
// starts from) and two allocations.
struct SpawnSettings {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};
SpawnSettings spawnSettings;
std::atomic<bool> spawnSettingsMade{false};
pthread_mutex_t spawnSettingsLock = PTHREAD_MUTEX_INITIALIZER;

// 0, or the system's error number; a failure is tried again at the next run.
int makeSpawnSettings() {
  posix_spawnattr_t& attributes = spawnSettings.attributes;
  int rc = posix_spawnattr_init(&attributes);
  if (rc != 0) return rc;
  sigset_t everySignal;
  sigfillset(&everySignal);
  posix_spawnattr_setsigdefault(&attributes, &everySignal);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  posix_spawnattr_setsigmask(&attributes, &noSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t& actions = spawnSettings.actions;
  rc = posix_spawn_file_actions_init(&actions);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (rc != 0) posix_spawn_file_actions_destroy(&actions);
  }
  if (rc != 0) posix_spawnattr_destroy(&attributes);
  return rc;
}

// Starts the script; 0, or the system's error number.
int startScript(const char* path, const char* const* arguments, pid_t* pid) {
  if (!spawnSettingsMade.load(std::memory_order_acquire)) {
    pthread_mutex_lock(&spawnSettingsLock);
    int rc = spawnSettingsMade.load(std::memory_order_relaxed) ? 0 : makeSpawnSettings();
    if (rc == 0) spawnSettingsMade.store(true, std::memory_order_release);
    pthread_mutex_unlock(&spawnSettingsLock);
    if (rc != 0) return rc;
  }
  return posix_spawn(pid, path, &spawnSettings.actions, &spawnSettings.attributes,
                     const_cast<char* const*>(arguments), environ);
}

// A started script until it is reaped.
struct Child {
  pid_t pid;
  int pidfd;           // -1: its end is learnt by asking waitpid
  bool reaped = false;
  int waitStatus = 0;  // once reaped
  bool statusKnown = false;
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
  child.statusKnown = rc > 0;
  child.waitStatus = waitStatus;
}

enum class WaitEnd { kEnded, kDeadline, kSignal };

// Waits for the child's end until `until` passes or, with `signals`, a
// termination signal is caught.
WaitEnd waitForEnd(Child& child, const Deadline& until, const TerminationSignalCatch* signals) {
  long pause = 1;
  for (;;) {
    if (child.reaped) return WaitEnd::kEnded;
    if (signals != nullptr && signals->caught() != 0) return WaitEnd::kSignal;
    int64_t left = until.remainingMilliseconds();
    if (child.pidfd >= 0) {
      pollfd watch[2] = {{child.pidfd, POLLIN, 0}, {signals != nullptr ? signals->wakeDescriptor() : -1, POLLIN, 0}};
      // Without the self-pipe a signal that came just before the poll would
      // wake nothing: the poll then looks again at short intervals.
      int64_t most = signals != nullptr && watch[1].fd < 0 ? kLongestPollMilliseconds : INT_MAX;
      int64_t wait = left < 0 || left > most ? most : left;
      int rc = poll(watch, 2, static_cast<int>(wait < INT_MAX ? wait : INT_MAX));
      if (rc > 0 && (watch[0].revents & (POLLIN | POLLHUP)) != 0) return WaitEnd::kEnded;
      bool watchable = rc >= 0 ? (watch[0].revents & (POLLERR | POLLNVAL)) == 0 : errno == EINTR;
      if (watchable) {
        if (until.passed()) return WaitEnd::kDeadline;
        continue;
      }
      // The pidfd cannot be watched: go on by asking.
      close(child.pidfd);
      child.pidfd = -1;
    }
    reapWith(child, WNOHANG);
    if (child.reaped) continue;
    if (left == 0) return WaitEnd::kDeadline;
    sleepMilliseconds(left < 0 || pause < left ? pause : static_cast<long>(left));
    if (pause < kLongestPollMilliseconds) pause *= 2;
  }
}

// Ends a script that is still running (see runScript); returns how many of
// its processes were found outside its process group.
int endScript(Child& child) {
  ScriptProcesses processes(child.pid);
  processes.signalAll(SIGTERM, !child.reaped);
  waitForEnd(child, Deadline::after(kTermGraceMilliseconds), nullptr);
  // Whatever of the script outlived it, or ignored SIGTERM, goes now.
  processes.signalAll(SIGKILL, !child.reaped);
  waitForEnd(child, Deadline::after(kKillGraceMilliseconds), nullptr);
  return processes.outsideGroup();
}

// The child's status once its end is known (the pidfd said so, or it was
// reaped); 127 when it is not.
void takeStatus(Child& child, ScriptOutcome& outcome) {
  if (child.pidfd >= 0) close(child.pidfd);
  child.pidfd = -1;
  // After a wait that ended in time this does not block.
  if (!child.reaped) reapWith(child, WNOHANG);
  if (!child.statusKnown) return;
  if (WIFEXITED(child.waitStatus)) {
    outcome.status = WEXITSTATUS(child.waitStatus);
  } else if (WIFSIGNALED(child.waitStatus)) {
    outcome.status = 128 + WTERMSIG(child.waitStatus);
    outcome.endSignal = WTERMSIG(child.waitStatus);
  }
}

}  // namespace

void prepareForScripts() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGCHLD, &standard, nullptr);
}

ScriptOutcome runScript(const char* path, const char* const* arguments, const Deadline& deadline) {
  ScriptOutcome outcome;
  if (deadline.passed()) {
    outcome.timedOut = true;
    return outcome;
  }
  TerminationSignalCatch signals;
  pid_t pid = 0;
  int rc = startScript(path, arguments, &pid);
  if (rc != 0) {
    std::snprintf(outcome.startFailure, sizeof outcome.startFailure, "%s", std::strerror(rc));
    // A signal that came meanwhile is the caller's to act on all the same.
    outcome.terminationSignal = signals.release();
    return outcome;
  }
  Child child{pid, openPidfd(pid)};
  WaitEnd end = waitForEnd(child, deadline, &signals);
  if (end != WaitEnd::kEnded) outcome.processesOutsideGroup = endScript(child);
  takeStatus(child, outcome);
  outcome.timedOut = end == WaitEnd::kDeadline;
  outcome.terminationSignal = signals.release();
  if (end != WaitEnd::kEnded) outcome.endSignal = 0;
  return outcome;
}

bool scriptFile(const char* path, char* out, size_t size) {
  int length = std::snprintf(out, size, "%s", path);
  return length >= 0 && static_cast<size_t>(length) < size;
}

}  // namespace platform

namespace script_runner_control {

void setPidfdRefused(bool refused) { platform::pidfdRefused.store(refused); }

}  // namespace script_runner_control
