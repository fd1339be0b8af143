// SPDX-License-Identifier: Apache-2.0
// The catch: a handler that notes the first signal and writes a byte to a
// pipe (the self-pipe), so that a poll that waits for the script wakes even
// when the signal came just before it began.
#include "termination_signal_catch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler: lock-free atomics, safe in a signal handler.
std::atomic<int> caughtSignal{0};
std::atomic<int> wakeWrite{-1};

void onTerminationSignal(int signal) {
  int none = 0;
  caughtSignal.compare_exchange_strong(none, signal);
  int descriptor = wakeWrite.load();
  if (descriptor < 0) return;
  int savedErrno = errno;
  ssize_t written = write(descriptor, "", 1);
  (void)written;  // a full pipe has woken the poll already
  errno = savedErrno;
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kSignals) sigaddset(&action.sa_mask, other);
  sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignalCatch::TerminationSignalCatch() {
  caughtSignal.store(0);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = ends[0];
    wakeWrite.store(ends[1]);
  }
  for (int i = 0; i < 3; ++i) {
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    setAction(kSignals[i], onTerminationSignal);
    held_[i] = true;
  }
}

TerminationSignalCatch::~TerminationSignalCatch() {
  if (!released_) release();
}

int TerminationSignalCatch::caught() const { return caughtSignal.load(); }

int TerminationSignalCatch::release() {
  released_ = true;
  for (int i = 0; i < 3; ++i) {
    if (held_[i]) setAction(kSignals[i], SIG_DFL);
    held_[i] = false;
  }
  int writeEnd = wakeWrite.exchange(-1);
  if (writeEnd >= 0) close(writeEnd);
  if (wakeRead_ >= 0) close(wakeRead_);
  wakeRead_ = -1;
  return caughtSignal.load();
}

}  // namespace platform
