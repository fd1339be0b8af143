// SPDX-License-Identifier: Apache-2.0
// Signal names from the C library's table of abbreviations, and the end by
// a signal: its default action restored, unblocked, raised.
#include "process_signal.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace cpci::platform {

void nameSignal(int signal, char* out, size_t size) {
  const char* abbreviation = sigabbrev_np(signal);
  if (abbreviation != nullptr) {
    std::snprintf(out, size, "SIG%s", abbreviation);
  } else {
    std::snprintf(out, size, "signal %d", signal);
  }
}

void endBySignal(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // A signal whose default action is not to end the process: end as a
  // shell reports a process that a signal ended.
  _exit(128 + signal);
}

}  // namespace cpci::platform
