// SPDX-License-Identifier: Apache-2.0
// The catch of SIGTERM, SIGINT and SIGHUP: while a catch is armed a signal
// is held off and ends its wait, and the process goes on, also when the
// signal reaches another thread; while none is (before the first catch,
// and between two), the signal ends the process as its default action
// would; a signal that the caller blocks stays blocked. Each case runs in
// a child process of its own, whose end it judges.
#include "platform/termination_signal_catch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

using namespace cpci;

namespace {

using platform::TerminationSignalCatch;

// Exits 0 when a signal raised under an armed catch ends the wait and is
// caught, one still pending at release() is caught by release(), and each
// catch starts with none; another code names the step that failed.
[[noreturn]] void catchTwice(int signal) {
  {
    TerminationSignalCatch first;
    raise(signal);
    if (first.wait(5000, true) != signal || first.caught() != signal) _exit(1);
    if (first.release() != signal) _exit(2);
  }
  TerminationSignalCatch second;
  if (second.caught() != 0) _exit(3);
  raise(signal);
  _exit(second.release() == signal ? 0 : 4);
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

void* sendToThisThread(void* signal) {
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  pthread_kill(pthread_self(), *static_cast<int*>(signal));
  return nullptr;
}

// A signal that reaches another thread of the process ends the wait of the
// thread that armed the catch.
[[noreturn]] void catchFromAnotherThread(int signal) {
  TerminationSignalCatch run;
  pthread_t other;
  if (pthread_create(&other, nullptr, sendToThisThread, &signal) != 0) _exit(1);
  int came = run.wait(5000, true);
  pthread_join(other, nullptr);
  _exit(came == signal && run.release() == signal ? 0 : 2);
}

// A signal that the caller blocks before the catch is armed is neither
// waited for nor caught, and stays pending.
[[noreturn]] void keepBlocked(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_BLOCK, &only, nullptr);
  TerminationSignalCatch run;
  raise(signal);
  if (run.wait(50, true) != 0 || run.release() != 0) _exit(1);
  sigset_t pending;
  sigpending(&pending);
  _exit(sigismember(&pending, signal) == 1 ? 0 : 2);
}

TEST(TerminationSignalCatchTest, ArmedTheSignalIsCaughtAndTheProcessGoesOn) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(catchTwice(signal), ::testing::ExitedWithCode(0), "") << signal;
    EXPECT_EXIT(catchFromAnotherThread(signal), ::testing::ExitedWithCode(0), "") << signal;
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

TEST(TerminationSignalCatchTest, ASignalTheCallerBlocksStaysBlocked) {
  EXPECT_EXIT(keepBlocked(SIGTERM), ::testing::ExitedWithCode(0), "");
}

}  // namespace
