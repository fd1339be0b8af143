// SPDX-License-Identifier: Apache-2.0
// Helpers of the fault tests and the soak: starting the collector with a
// standard stream of the test's choosing, waiting for a file that a script
// leaves, making a path immutable (the tests run as root, whom permission
// bits do not stop, so the immutable attribute is what makes creating or
// deleting a file fail), and looking at processes through /proc (on
// Windows through the process calls).
#ifndef KV_TESTS_FAULTS_FAULT_SUPPORT_H
#define KV_TESTS_FAULTS_FAULT_SUPPORT_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/collector_session.h"

// Starts the collector with its standard stream `stream` (STDOUT_FILENO or
// STDERR_FILENO) on `fd` instead of this process's.
bool startWithStream(CollectorProcess& collector, const std::map<std::string, std::string>& environment,
                     int stream, int fd);

// True when `path` exists within the time.
bool waitForFile(const std::string& path, int timeoutMs = 10000);

// Sets or clears the immutable attribute with chattr; false when the tool or
// the file system does not allow it.
bool setImmutable(const std::string& path, bool on);

// The process whose pid a script wrote into `pidFile`, or -1.
pid_t pidFromFile(const std::string& pidFile);

// What /proc tells about a running process.
struct ProcessProbe {
  int descriptors = -1;       // entries of /proc/<pid>/fd
  long residentKb = -1;       // VmRSS
  std::vector<pid_t> children;  // processes whose parent it is
  int zombies = 0;            // of those, the ones that ended unreaped
};
ProcessProbe probeProcess(pid_t pid);

// The children of this test process running `program` (its full path).
std::vector<pid_t> childrenRunning(const std::string& program);

#endif  // KV_TESTS_FAULTS_FAULT_SUPPORT_H
