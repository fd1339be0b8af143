// One run of a provider process (the real kv_client, or the idle floor)
// against the bench agent: started in a BenchInstallation with CP_PORT
// pointing at a fresh listener, its connection accepted and its
// registration line read. Ending it sends the shutdown request and waits;
// a process that does not end is killed.
#ifndef KV_BENCH_COLLECTOR_SESSION_H
#define KV_BENCH_COLLECTOR_SESSION_H

#include <memory>
#include <string>
#include <sys/types.h>

#include "agent_connection.h"
#include "bench_installation.h"

class CollectorSession {
 public:
  CollectorSession() = default;
  ~CollectorSession();
  CollectorSession(const CollectorSession&) = delete;
  CollectorSession& operator=(const CollectorSession&) = delete;

  // False (with a message on standard error) when the process cannot be
  // started or does not register within a few seconds.
  bool start(const std::string& executable, const BenchInstallation& installation);

  pid_t pid() const { return pid_; }
  AgentConnection& connection() { return *connection_; }
  const std::string& registration() const { return registration_; }

  // Sends a line and waits for the response line, or (`whole` null) keeps
  // only its summary. False, with a message, when no line comes.
  bool request(const std::string& line, LineSummary* summary, std::string* whole);

  // Sends the shutdown request and waits for the process; its exit code, or
  // -1 when it had to be killed.
  int stop();

 private:
  AgentListener listener_;
  std::unique_ptr<AgentConnection> connection_;
  std::string registration_;
  pid_t pid_ = -1;
};

#endif  // KV_BENCH_COLLECTOR_SESSION_H
