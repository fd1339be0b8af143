// SPDX-License-Identifier: Apache-2.0
// The catch: SIGCHLD and the signals held off are blocked while it is
// armed and taken with sigtimedwait; the handlers, set once, see only a
// signal that reaches another thread, or one still pending when the catch
// unblocks it, and, disarmed, end the process by the signal.
#include "termination_signal_catch.h"

#include <pthread.h>
#include <time.h>

#include <atomic>

namespace cpci::platform {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler: lock-free atomics, safe in a signal handler;
// the arming thread is written before `armed` is set.
std::atomic<bool> armed{false};
std::atomic<int> caughtSignal{0};
pthread_t armingThread;

pthread_once_t handlersSet = PTHREAD_ONCE_INIT;
// Made with the handlers, once: what a catch blocks and waits for, the
// signals held off (those at their default action at the first catch) and
// SIGCHLD; and SIGCHLD alone.
sigset_t heldOffAndChildEnd;
sigset_t childEnd;

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kSignals) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
}

void note(int signal) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
}

void onTerminationSignal(int signal) {
  if (!armed.load()) {
    // No script runs: the signal is raised again at its default action.
    // Blocked while its handler runs, it ends the process as the handler
    // returns, before anything else of the process runs.
    setAction(signal, SIG_DFL);
    raise(signal);
    return;
  }
  note(signal);
  // The arming thread blocks the signal: sent to it, it ends its wait.
  if (!pthread_equal(pthread_self(), armingThread)) pthread_kill(armingThread, signal);
}

void setHandlers() {
  sigemptyset(&childEnd);
  sigaddset(&childEnd, SIGCHLD);
  heldOffAndChildEnd = childEnd;
  for (int signal : kSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    setAction(signal, onTerminationSignal);
    sigaddset(&heldOffAndChildEnd, signal);
  }
}

bool childEndSignalled() {
  struct sigaction child {};
  if (sigaction(SIGCHLD, nullptr, &child) != 0) return false;
  if ((child.sa_flags & SA_NOCLDWAIT) != 0) return false;
  return (child.sa_flags & SA_SIGINFO) != 0 || child.sa_handler != SIG_IGN;
}

}  // namespace

TerminationSignalCatch::TerminationSignalCatch() { arm(nullptr); }

TerminationSignalCatch::TerminationSignalCatch(const sigset_t& callerMask) { arm(&callerMask); }

void TerminationSignalCatch::arm(const sigset_t* callerMask) {
  pthread_once(&handlersSet, setHandlers);
  caughtSignal.store(0);
  armingThread = pthread_self();
  armed.store(true);
  if (callerMask == nullptr) {
    pthread_sigmask(SIG_BLOCK, &heldOffAndChildEnd, &savedMask_);
  } else {
    savedMask_ = *callerMask;
    sigset_t blocked;
    sigorset(&blocked, &heldOffAndChildEnd, callerMask);
    pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
  }
  // A signal that the caller blocked stays blocked, and is never caught.
  awaited_ = heldOffAndChildEnd;
  for (int signal : kSignals) {
    if (sigismember(&savedMask_, signal) == 1) sigdelset(&awaited_, signal);
  }
  childEndIsSignalled_ = childEndSignalled();
}

TerminationSignalCatch::~TerminationSignalCatch() {
  if (!released_) release();
}

int TerminationSignalCatch::wait(int64_t milliseconds, bool termination) {
  const sigset_t* signals = termination ? &awaited_ : &childEnd;
  siginfo_t info;
  int signal;
  if (milliseconds < 0) {
    signal = sigwaitinfo(signals, &info);
  } else {
    timespec most{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    signal = sigtimedwait(signals, &info, &most);
  }
  if (signal <= 0) return 0;
  if (signal != SIGCHLD) note(signal);
  return signal;
}

int TerminationSignalCatch::caught() const { return caughtSignal.load(); }

int TerminationSignalCatch::release() {
  released_ = true;
  // A signal held off and still pending reaches the armed handler now.
  pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  armed.store(false);
  return caughtSignal.load();
}

}  // namespace cpci::platform
