// SPDX-License-Identifier: Apache-2.0
// The catch of SIGTERM, SIGINT and SIGHUP: while a catch is armed a signal
// is noted and wakes its descriptor, and the process goes on; while none
// is (before the first catch, and between two), the signal ends the process
// as its default action would. Each case runs in a child process of its
// own, whose end it judges.
#include "platform/termination_signal_catch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace {

using platform::TerminationSignalCatch;

bool readable(int descriptor) {
  pollfd watch{descriptor, POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

// Exits 0 when a signal raised under an armed catch is noted and wakes the
// descriptor, and the next catch starts with neither the signal nor its
// byte; another code names the step that failed.
[[noreturn]] void catchTwice(int signal) {
  {
    TerminationSignalCatch first;
    raise(signal);
    if (first.caught() != signal) _exit(1);
    if (first.wakeDescriptor() < 0 || !readable(first.wakeDescriptor())) _exit(2);
    if (first.release() != signal) _exit(3);
  }
  TerminationSignalCatch second;
  if (second.caught() != 0 || readable(second.wakeDescriptor())) _exit(4);
  raise(signal);
  _exit(second.release() == signal ? 0 : 5);
}

// Raises `signal` while no catch is armed: first before any catch, or
// after one that was released.
[[noreturn]] void raiseDisarmed(int signal, bool afterACatch) {
  if (afterACatch) {
    TerminationSignalCatch run;
    run.release();
  }
  raise(signal);
  _exit(0);
}

TEST(TerminationSignalCatchTest, ArmedTheSignalIsNotedAndTheProcessGoesOn) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(catchTwice(signal), ::testing::ExitedWithCode(0), "") << signal;
  }
}

TEST(TerminationSignalCatchTest, DisarmedTheSignalEndsTheProcessAsItsDefaultWould) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool afterACatch : {false, true}) {
      EXPECT_EXIT(raiseDisarmed(signal, afterACatch), ::testing::KilledBySignal(signal), "")
          << signal << (afterACatch ? " after a catch" : " before any catch");
    }
  }
}

}  // namespace
