// SPDX-License-Identifier: Apache-2.0
// The catch: a handler that, while armed, notes the first signal and writes
// a byte to a pipe (the self-pipe), so that a poll that waits for the script
// wakes even when the signal came just before it began; disarmed, it ends
// the process by the signal.
#include "termination_signal_catch.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler: lock-free atomics, safe in a signal handler.
std::atomic<bool> armed{false};
std::atomic<int> caughtSignal{0};
std::atomic<int> wakeWrite{-1};
// Read by the catch's owner alone.
int wakeRead = -1;

pthread_once_t handlersSet = PTHREAD_ONCE_INIT;

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kSignals) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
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
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
  int descriptor = wakeWrite.load();
  if (descriptor < 0) return;
  int savedErrno = errno;
  ssize_t written = write(descriptor, "", 1);
  (void)written;  // a full pipe has woken the poll already
  errno = savedErrno;
}

void makeWakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = ends[0];
  wakeWrite.store(ends[1]);
}

void setHandlers() {
  makeWakePipe();
  for (int signal : kSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    setAction(signal, onTerminationSignal);
  }
}

// Empties the pipe of the bytes of signals caught by an earlier catch.
void drainWakePipe() {
  char bytes[64];
  while (wakeRead >= 0 && read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

TerminationSignalCatch::TerminationSignalCatch() {
  pthread_once(&handlersSet, setHandlers);
  // A byte is written only for a caught signal, so the pipe holds none
  // unless an earlier catch caught one.
  if (caughtSignal.load() != 0) {
    drainWakePipe();
    caughtSignal.store(0);
  }
  // None could be made before (no descriptor left): try again.
  if (wakeRead < 0) makeWakePipe();
  wakeRead_ = wakeRead;
  armed.store(true);
}

TerminationSignalCatch::~TerminationSignalCatch() {
  if (!released_) release();
}

int TerminationSignalCatch::caught() const { return caughtSignal.load(); }

int TerminationSignalCatch::release() {
  released_ = true;
  armed.store(false);
  return caughtSignal.load();
}

}  // namespace platform
