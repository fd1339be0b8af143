// SPDX-License-Identifier: Apache-2.0
// POSIX only: holding off the signals that ask the process to end (SIGTERM,
// SIGINT, SIGHUP) while a script runs. Ended at once, the collector would
// leave its script running, orphaned, with its cache file behind; held off,
// the signal wakes the wait for the script, which is ended first, and the
// process ends as the signal would once the run has cleaned up. Only a
// signal at its default action is held off: one that the process ignores
// (an agent started with nohup) stays ignored, one that something else
// handles stays with it.
//
// Setting handlers up and giving the defaults back around every run would
// cost each run a dozen system calls, so the handlers are set once, at the
// first catch, for the signals whose action is the default one then, and
// stay for the process's life; a catch only arms them. A signal that comes
// while no catch lives finds its handler disarmed: the handler gives the
// signal its default action back and raises it again, and the process ends
// by it at once, as if the signal had never been handled. One catch at a
// time in a process.
#ifndef KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H
#define KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H

namespace platform {

class TerminationSignalCatch {
 public:
  // Arms the catch of each of the three signals whose action was the
  // default one when the first catch was made.
  TerminationSignalCatch();
  // release(), if it was not called.
  ~TerminationSignalCatch();
  TerminationSignalCatch(const TerminationSignalCatch&) = delete;
  TerminationSignalCatch& operator=(const TerminationSignalCatch&) = delete;

  // A descriptor (close-on-exec, kept for the process's life) that becomes
  // readable once a signal has been caught, for a poll beside other
  // descriptors; -1 when none could be made, and then only caught() tells.
  int wakeDescriptor() const { return wakeRead_; }
  // The first signal caught so far; 0 when none.
  int caught() const;
  // Disarms the catch and returns the first signal caught (0 when none). A
  // signal that comes after ends the process as usual.
  int release();

 private:
  int wakeRead_ = -1;
  bool released_ = false;
};

}  // namespace platform

#endif  // KV_PLATFORM_TERMINATION_SIGNAL_CATCH_H
