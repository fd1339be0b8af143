// SPDX-License-Identifier: Apache-2.0
// Script runs on POSIX: posix_spawn (nothing runs between the split and the
// new program) and waitpid. The script starts in a session of its own with
// no descriptor but the standard streams: what this process opened is
// close-on-exec, but a descriptor that its own parent handed down open is
// not, so the child closes every one above 2 before the script runs.
//
// The wait takes the child's end (SIGCHLD) and the termination signals
// together with sigtimedwait (termination_signal_catch.h), so that waiting
// costs nothing while the script runs and nothing is made per run. Where
// the system does not signal a child's end (SIGCHLD ignored) the runner
// asks waitpid at short intervals instead; and since another thread of the
// process could take a SIGCHLD meant for this wait, no wait lasts longer
// than a second without asking: neither the limit nor a signal lapses.
#include "script_runner.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <spawn.h>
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
// Without SIGCHLD the runner asks for the child's status after 1 ms and
// then at doubling intervals up to this one: an end is noticed at most this
// late, and a long script costs a few dozen wake-ups a second.
constexpr int kLongestPollMilliseconds = 32;
// With SIGCHLD, the longest wait before asking all the same.
constexpr int kLongestSignalledWaitMilliseconds = 1000;

std::atomic<bool> childSignalIgnored{false};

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

// Waits for the child's end until `until` passes or, with `stopOnSignal`, a
// termination signal is caught.
WaitEnd waitForEnd(Child& child, const Deadline& until, TerminationSignalCatch& signals, bool stopOnSignal) {
  bool signalled = signals.childEndIsSignalled() && !childSignalIgnored.load();
  int64_t most = signalled ? kLongestSignalledWaitMilliseconds : 1;
  for (;;) {
    if (child.reaped) return WaitEnd::kEnded;
    if (stopOnSignal && signals.caught() != 0) return WaitEnd::kSignal;
    if (until.passed()) return WaitEnd::kDeadline;
    int64_t left = until.remainingMilliseconds();
    int came = signals.wait(left < 0 || left > most ? most : left, stopOnSignal);
    if (came == SIGCHLD || came == 0) reapWith(child, WNOHANG);
    if (!signalled && most < kLongestPollMilliseconds) most *= 2;
  }
}

// Ends a script that is still running (see runScript); returns how many of
// its processes were found outside its process group.
int endScript(Child& child, TerminationSignalCatch& signals) {
  ScriptProcesses processes(child.pid);
  processes.signalAll(SIGTERM, !child.reaped);
  waitForEnd(child, Deadline::after(kTermGraceMilliseconds), signals, false);
  // Whatever of the script outlived it, or ignored SIGTERM, goes now.
  processes.signalAll(SIGKILL, !child.reaped);
  waitForEnd(child, Deadline::after(kKillGraceMilliseconds), signals, false);
  return processes.outsideGroup();
}

// The child's status once it was reaped; 127 when it is not known.
void takeStatus(Child& child, ScriptOutcome& outcome) {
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
  Child child{pid};
  WaitEnd end = waitForEnd(child, deadline, signals, true);
  if (end != WaitEnd::kEnded) outcome.processesOutsideGroup = endScript(child, signals);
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

void setChildSignalIgnored(bool ignored) { platform::childSignalIgnored.store(ignored); }

}  // namespace script_runner_control
