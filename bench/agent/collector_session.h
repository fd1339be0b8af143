// SPDX-License-Identifier: Apache-2.0
// One run of a provider process (the real kv_client, or the idle floor)
// against the bench agent: started in the benchmark's installation with
// CP_PORT pointing at a fresh listener, its connection accepted and its
// registration line read. Ending it sends the shutdown request and waits;
// a process that does not end is killed.
#ifndef KV_BENCH_COLLECTOR_SESSION_H
#define KV_BENCH_COLLECTOR_SESSION_H

#include <string>
#include <vector>

#include "agent_side/child_process.h"
#include "agent_side/line_connection.h"
#include "agent_side/loopback_listener.h"
#include "agent_side/temp_installation.h"
#include "line_summary.h"

// The environment of a collector (or floor) run in `installation` against
// the agent on `port`: this process's, with the collector's variables,
// KV_BENCH_CACHE_HOME for the stand-in scripts and the default trace flags.
std::vector<std::string> benchEnvironment(const TempInstallation& installation, int port);

class CollectorSession {
 public:
  CollectorSession() = default;
  ~CollectorSession();
  CollectorSession(const CollectorSession&) = delete;
  CollectorSession& operator=(const CollectorSession&) = delete;

  // False (with a message on standard error) when the process cannot be
  // started or does not register within a few seconds.
  bool start(const std::string& executable, const TempInstallation& installation);

  int pid() const { return process_.pid(); }
  LineConnection& connection() { return connection_; }
  const std::string& registration() const { return registration_; }

  // Sends a line and waits for the response line, line feed included, or
  // (`whole` null) keeps only its summary. False, with a message, when no
  // line comes.
  bool request(const std::string& line, LineSummary* summary, std::string* whole);

  // Sends the shutdown request and waits for the process; its exit code, or
  // -1 when it had to be killed.
  int stop();

 private:
  bool receiveLine(LineSummary* summary, std::string* whole);

  LoopbackListener listener_;
  LineConnection connection_;
  ChildProcess process_;
  std::string registration_;
};

#endif  // KV_BENCH_COLLECTOR_SESSION_H
