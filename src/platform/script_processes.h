// SPDX-License-Identifier: Apache-2.0
// POSIX only: the processes of a script that is being ended. A script
// starts in a session of its own, whose process group bears its id; the
// group and the script itself are signalled by their ids. A process of the
// script may have left the group (setpgid, a shell's job control) or the
// session (setsid): those are found in /proc, as members of the session or
// as descendants of the script, and signalled one by one. A process that
// left the session and whose parent had already ended cannot be told from
// any other process and is not found.
#ifndef KV_PLATFORM_SCRIPT_PROCESSES_H
#define KV_PLATFORM_SCRIPT_PROCESSES_H

#include <sys/types.h>

namespace cpci::platform {

class ScriptProcesses {
 public:
  explicit ScriptProcesses(pid_t script) : script_(script) {}
  ScriptProcesses(const ScriptProcesses&) = delete;
  ScriptProcesses& operator=(const ScriptProcesses&) = delete;

  // Sends `signal` to the script's process group, to the script itself
  // while `scriptUnreaped` (its id cannot have passed to another process
  // then), and to every process of the script found in /proc now or at an
  // earlier call that still runs. Never waits; without /proc only the group
  // and the script are signalled.
  void signalAll(int signal, bool scriptUnreaped);

  // How many processes other than the script itself were found outside its
  // process group, over all calls.
  int outsideGroup() const;

 private:
  static constexpr int kMaxKnown = 256;
  struct Known {
    pid_t pid;
    unsigned long long startTime;  // tells the process from a later one of the same id
    bool outsideGroup;
    bool running;  // seen running at the latest reading of /proc
  };

  void readProcesses();
  // Takes one process read from /proc: true when it was not known before
  // and belongs to the script.
  bool take(pid_t pid, pid_t parent, pid_t group, pid_t session, unsigned long long startTime);
  Known* find(pid_t pid);

  pid_t script_;
  Known known_[kMaxKnown] = {};
  int count_ = 0;
};

}  // namespace cpci::platform

#endif  // KV_PLATFORM_SCRIPT_PROCESSES_H
