// SPDX-License-Identifier: Apache-2.0
// Script runs on POSIX: a child made as posix_spawn makes it (it shares this
// process's memory and runs nothing of it before the new program) and
// waitpid. The script starts in a session of its own with no descriptor but
// the standard streams: what this process opened is close-on-exec, but a
// descriptor that its own parent handed down open is not, so the child
// closes every one above 2 before the script runs.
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
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "script_processes.h"
#include "script_runner_control.h"
#include "termination_signal_catch.h"

#if !defined(__GLIBC__) || __GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 34)
#error "the script's descriptors are closed with closefrom, which needs glibc 2.34 or later"
#endif

extern char** environ;

namespace cpci {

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
// streams. The child is made with clone(CLONE_VM | CLONE_VFORK), as
// posix_spawn makes it, but on a stack in startScript's frame rather than
// one mapped for each run: unmapping that stack once the child has left the
// shared memory cost more than any other step of a request. Until it execs,
// the child shares this process's memory, so it makes plain system calls
// only, writes nothing but `error`, and keeps every signal blocked until
// every handler is back at its default action.
struct ChildStart {
  const char* path;
  char* const* arguments;
  int error;  // why the child could not become the script; 0 while it could
};

constexpr size_t kChildStackSize = 16 * 1024;

__attribute__((no_sanitize("address"))) int becomeScript(void* data) {
  auto* start = static_cast<ChildStart*>(data);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  // SIGKILL, SIGSTOP and the C library's own signals refuse; of the rest,
  // each had a handler of this process or was ignored or was at its default.
  for (int signal = 1; signal < _NSIG; ++signal) sigaction(signal, &standard, nullptr);
  if (setsid() < 0) {
    start->error = errno;
    _exit(127);
  }
  closefrom(STDERR_FILENO + 1);
  sigset_t noSignal;
  sigemptyset(&noSignal);
  sigprocmask(SIG_SETMASK, &noSignal, nullptr);
  execve(start->path, start->arguments, environ);
  start->error = errno;
  _exit(127);
}

// Starts the script; 0, or the system's error number (a child that could
// not become the script is reaped already). Every signal is left blocked,
// for the catch to set the mask of the wait; `callerMask` is the mask before.
int startScript(const char* path, const char* const* arguments, pid_t* pid, sigset_t* callerMask) {
  ChildStart start{path, const_cast<char* const*>(arguments), 0};
  alignas(16) char stack[kChildStackSize];
  sigset_t every;
  sigfillset(&every);
  pthread_sigmask(SIG_SETMASK, &every, callerMask);
  // This thread is suspended until the child has exec'd or ended, so its
  // frame, which holds the child's stack, stays put meanwhile.
  pid_t child = clone(becomeScript, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  int error = child < 0 ? errno : start.error;
  if (child > 0 && error != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (error == 0) *pid = child;
  return error;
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
  pid_t pid = 0;
  sigset_t callerMask;
  int rc = startScript(path, arguments, &pid, &callerMask);
  TerminationSignalCatch signals(callerMask);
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

}  // namespace cpci
