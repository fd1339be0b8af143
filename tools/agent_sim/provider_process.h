// The provider process that agent_sim starts: the command as given, found
// on PATH when it has no slash, with no shell between, CP_PORT set to the
// simulator's port and standard input from /dev/null; standard output and
// standard error are the simulator's own.
#ifndef KV_TOOLS_AGENT_SIM_PROVIDER_PROCESS_H
#define KV_TOOLS_AGENT_SIM_PROVIDER_PROCESS_H

#include <string>
#include <vector>

class ProviderProcess {
 public:
  ProviderProcess() = default;
  // Ends a provider that still runs (see terminate()).
  ~ProviderProcess();
  ProviderProcess(const ProviderProcess&) = delete;
  ProviderProcess& operator=(const ProviderProcess&) = delete;

  // Starts `command` (program and arguments). False with `error` set when
  // it cannot be started.
  bool start(const std::vector<std::string>& command, int port, std::string* error);
  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

  // True once the process has ended (it is then reaped); never waits.
  bool ended();
  // Waits up to `milliseconds` for the end; true when it has ended.
  bool waitFor(int milliseconds);
  // SIGTERM, then SIGKILL after two seconds, and reaps it.
  void terminate();

  // After the end: the exit code, or 128 + the signal number.
  int exitCode() const { return exitCode_; }
  // "exited with code N" or "was ended by signal N (NAME)".
  std::string describeEnd() const;

 private:
  void noteStatus(int waitStatus);

  int pid_ = -1;
  bool ended_ = false;
  int exitCode_ = 0;
  int signal_ = 0;
};

#endif  // KV_TOOLS_AGENT_SIM_PROVIDER_PROCESS_H
