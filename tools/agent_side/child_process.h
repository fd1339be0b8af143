// ChildProcess: a program that the agent side starts and ends (the provider
// under test, a floor of the benchmarks, a tool), with an environment given
// whole, and bounded waits for its end. The POSIX half is
// child_process_posix.cpp.
#ifndef KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H
#define KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H

#include <map>
#include <string>
#include <vector>

struct ChildOptions {
  bool searchPath = false;     // a program named without a folder is looked for on PATH
  bool inputFromNull = false;  // standard input reads nothing; otherwise it is this process's
  bool captureOutput = false;  // standard output goes to a pipe that readOutput() reads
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
  // `graceMilliseconds`; returns once it has ended.
  void terminate(int graceMilliseconds = 2000);
  // Ends the child outright (SIGKILL) and returns once it has ended.
  void kill();

  // After the end: the exit code, or 128 + the number of the signal that
  // ended it.
  int exitCode() const { return exitCode_; }
  // After the end: the signal that ended it, 0 when it exited.
  int endingSignal() const { return signal_; }
  // "exited with code N" or "was ended by signal N (NAME)".
  std::string describeEnd() const;

  // With captureOutput: what the child writes to its standard output until
  // it closes it or `milliseconds` pass. Reads the pipe once.
  std::string readOutput(int milliseconds);

 private:
  void noteStatus(int waitStatus);
  void closeOutput();

  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = 0;
  int signal_ = 0;
  int output_ = -1;  // reading end of the output pipe
};

// Runs `command` (searched on PATH) with `environment` to its end, at most
// `milliseconds` (then it is killed), its standard output in `output`. The
// exit code as exitCode() tells it, or -1 when it could not be started or
// had to be killed.
int runCapturingOutput(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                       int milliseconds, std::string* output);

// This process's environment with each of `overrides` in place of (or
// beside) the variable of its name.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);
// Exactly `variables`, and of this process's environment only what any
// program needs to start on this system (PATH), unless `variables` names it.
std::vector<std::string> environmentOf(const std::map<std::string, std::string>& variables);

#endif  // KV_TOOLS_AGENT_SIDE_CHILD_PROCESS_H
