// Starting, watching and ending the bench's child processes: the collector,
// the floors and the strip tool. Children get an explicit environment and,
// when asked, their standard output on a pipe.
#ifndef KV_BENCH_CHILD_PROCESS_H
#define KV_BENCH_CHILD_PROCESS_H

#include <string>
#include <sys/types.h>
#include <vector>

// The process's environment with each "NAME=value" of `overrides` put in
// place of (or beside) the variable of that name.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

// Starts argv[0] (searched on PATH when it holds no slash) with `arguments`
// and `environment`. With `outputFd` given, the child's standard output goes
// to a pipe whose reading end is stored there. The child's pid, or -1.
pid_t startProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   int* outputFd);

// Waits at most `timeoutMs` for the child to end; then kills it. The exit
// code, 128 + signal, or -1 when it had to be killed.
int waitProcess(pid_t pid, int timeoutMs);

// What `fd` yields until its end, or until `timeoutMs` have passed; closes it.
std::string readToEnd(int fd, int timeoutMs);

// Runs the command to its end (at most `timeoutMs`) and hands back its
// standard output; the exit code as for waitProcess.
int runCapturing(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                 int timeoutMs, std::string* output);

#endif  // KV_BENCH_CHILD_PROCESS_H
