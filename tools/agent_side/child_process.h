// SPDX-License-Identifier: Apache-2.0
// ChildProcess: a program that the agent side starts and ends (the provider
// under test, a floor of the benchmarks, a tool), with an environment given
// whole, and bounded waits for its end. Each system has its half beside
// this header (child_process_posix.cpp, child_process_windows.cpp).
#ifndef KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H
#define KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the file of a program ends with on this system: ".exe" on Windows,
// nothing elsewhere.
extern const char kProgramSuffix[];

struct ChildOptions {
  bool searchPath = false;     // a program named without a folder is looked for on PATH
  bool inputFromNull = false;  // standard input reads nothing; otherwise it is this process's
  bool captureOutput = false;  // standard output goes to a pipe that readOutput() reads
  bool errorToOutput = false;  // standard error goes where standard output goes
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // Ends a child that still runs (see terminate()).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `command` (program and arguments) with exactly `environment`
  // ("NAME=value" entries); nothing else of this process is handed on but
  // the standard streams. False with `error` set to the system's reason
  // when it cannot be started. A child started before must have ended.
  bool start(const std::vector<std::string>& command, const std::vector<std::string>& environment,
             const ChildOptions& options, std::string* error);
  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // True once the child has ended; never waits.
  bool ended();
  // Waits up to `milliseconds` for the end; true when it has ended, false
  // (at once) when nothing was started.
  bool waitFor(int milliseconds);
  // Asks the child to end (SIGTERM), and ends it outright after
  // `graceMilliseconds`; returns once it has ended. Windows has no such
  // request for a program without a console of ours: there it is kill().
  void terminate(int graceMilliseconds = 2000);
  // Ends the child outright (SIGKILL; TerminateProcess with exit code 1)
  // and returns once it has ended.
  void kill();

  // After the end: the exit code, or 128 + the number of the signal that
  // ended it.
  int exitCode() const { return exitCode_; }
  // After the end: the signal that ended it, 0 when it exited (always, on
  // Windows).
  int endingSignal() const { return signal_; }
  // "exited with code N", "was ended by signal N (NAME)", or, where the
  // system has no signals, "was ended (exit code N)" after kill().
  std::string describeEnd() const;

  // With captureOutput: what the child writes to its standard output until
  // it closes it or `milliseconds` pass. Reads the pipe once.
  std::string readOutput(int milliseconds);

 private:
#ifndef _WIN32
  void noteStatus(int waitStatus);
#endif
  void closeOutput();

  int pid_ = -1;
  bool ended_ = false;
  bool killed_ = false;
  int exitCode_ = 0;
  int signal_ = 0;
  std::intptr_t output_ = -1;  // reading end of the output pipe: a descriptor, or a handle
#ifdef _WIN32
  void* process_ = nullptr;  // the process's handle
#endif
};

// Runs `command` (searched on PATH) with `environment` to its end, at most
// `milliseconds` (then it is killed), its standard output in `output`. The
// exit code as exitCode() tells it, or -1 when it could not be started or
// had to be killed.
int runCapturingOutput(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                       int milliseconds, std::string* output);

// True when the process `pid`, which need not be a child of this one, has
// ended within `milliseconds`: it is gone, or (POSIX) a zombie that its
// parent has not reaped yet. A process ended from outside ends when the
// system next runs it, not at once.
bool waitForProcessEnd(int pid, int milliseconds);

// This process's environment with each of `overrides` in place of (or
// beside) the variable of its name.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);
// Exactly `variables`, and of this process's environment only what any
// program needs to start on this system (PATH; on Windows also the system's
// folders and, under Wine, Wine's own variables), unless `variables` names it.
std::vector<std::string> environmentOf(const std::map<std::string, std::string>& variables);

#endif  // KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H
