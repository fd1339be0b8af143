// SPDX-License-Identifier: Apache-2.0
// POSIX only: holding off the signals that ask the process to end (SIGTERM,
// SIGINT, SIGHUP) while a script runs, and waiting for them and for the
// script's end in one call. Ended at once, the collector would leave its
// script running, orphaned, with its cache file behind; held off, the
// signal ends the wait for the script, which is ended first, and the
// process ends as the signal would once the run has cleaned up. Only a
// signal at its default action is held off: one that the process ignores
// (an agent started with nohup) stays ignored, one that something else
// handles stays with it, one that the caller blocks stays blocked.
//
// While a catch is armed, the thread that armed it blocks SIGCHLD and the
// signals held off, and waits for them with sigtimedwait: a signal that
// comes at any moment of the run, even just before the wait, ends the wait,
// and so does the script's end (SIGCHLD), with no descriptor to make and
// close for each run. The handlers are set once, at the first catch, for
// the signals whose action is the default one then (the sets of signals
// that a catch blocks and waits for are made with them), and stay for the
// process's life: a signal that reaches another thread while a catch is
// armed is handed on to the waiting thread, and one that comes while no
// catch is armed finds its handler disarmed, which gives the signal its
// default action back and raises it again, so that the process ends by it
// at once, as if it had never been handled. One catch at a time in a
// process.
#ifndef KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H
#define KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H

#include <csignal>
#include <cstdint>

namespace cpci::platform {

class TerminationSignalCatch {
 public:
  // Arms the catch in the calling thread.
  TerminationSignalCatch();
  // Arms the catch in a thread that has blocked every signal (to start a
  // child): `callerMask`, the mask it had before, is what release() gives
  // back, and the thread's mask becomes it with SIGCHLD and the signals held
  // off added, in the one system call that ends the blocking of the rest.
  explicit TerminationSignalCatch(const sigset_t& callerMask);
  // release(), if it was not called.
  ~TerminationSignalCatch();
  TerminationSignalCatch(const TerminationSignalCatch&) = delete;
  TerminationSignalCatch& operator=(const TerminationSignalCatch&) = delete;

  // False when the system does not tell this process of a child's end
  // (SIGCHLD ignored, or SA_NOCLDWAIT set: children are then reaped unseen);
  // a caller then asks for the child's status at intervals, each wait()
  // bounded.
  bool childEndIsSignalled() const { return childEndIsSignalled_; }
  // Waits for SIGCHLD and, with `termination`, for a signal held off, at
  // most `milliseconds` (-1: as long as it takes); a signal held off is
  // noted as caught. The signal that came; 0 when none came in time.
  int wait(int64_t milliseconds, bool termination);
  // The first signal caught so far; 0 when none.
  int caught() const;
  // Unblocks what arming blocked (a signal held off that is still pending
  // is caught on the way) and disarms the catch; returns the first signal
  // caught (0 when none). A signal that comes after ends the process as
  // usual.
  int release();

 private:
  void arm(const sigset_t* callerMask);

  sigset_t savedMask_;
  sigset_t awaited_;  // SIGCHLD and the signals held off that the caller did not block
  bool childEndIsSignalled_ = true;
  bool released_ = false;
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H
