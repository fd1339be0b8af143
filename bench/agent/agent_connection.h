// The bench agent's side of the loopback protocol: a listener on 127.0.0.1
// with a port of the system's choosing, and the one accepted connection over
// which it writes request lines and reads response lines (or, for a floor,
// bytes to the end of the stream). Every wait is bounded.
#ifndef KV_BENCH_AGENT_CONNECTION_H
#define KV_BENCH_AGENT_CONNECTION_H

#include <cstddef>
#include <string>
#include <vector>

// What the agent keeps of a received line when it need not keep it whole.
struct LineSummary {
  size_t bytes = 0;  // line feed included
  std::string head;  // the first kHeadBytes bytes
  std::string tail;  // the last kTailBytes bytes, line feed included
  static constexpr size_t kHeadBytes = 256;
  static constexpr size_t kTailBytes = 64;
};

class AgentConnection {
 public:
  explicit AgentConnection(int handle);
  ~AgentConnection();
  AgentConnection(const AgentConnection&) = delete;
  AgentConnection& operator=(const AgentConnection&) = delete;

  // Sends the whole text; false when the peer is gone.
  bool send(const std::string& text);
  // Receives up to and including the next line feed. `whole`, when given,
  // gets the full line. False when the peer closed first, an error occurred
  // or nothing arrived for the receive time limit.
  bool receiveLine(LineSummary* summary, std::string* whole);
  // Receives until the peer closes; the count of bytes, or -1 on an error.
  long long drainToEnd();

 private:
  // Refills the buffer; false at the end of the stream or on an error.
  bool fill();

  int handle_;
  std::vector<char> buffer_;
  size_t start_ = 0;  // unconsumed bytes are buffer_[start_, end_)
  size_t end_ = 0;
};

class AgentListener {
 public:
  AgentListener() = default;
  ~AgentListener();
  AgentListener(const AgentListener&) = delete;
  AgentListener& operator=(const AgentListener&) = delete;

  // Listens on 127.0.0.1 with a port of the system's choosing.
  bool open();
  int port() const { return port_; }
  // Waits at most `timeoutMs` for one connection; the connection's handle,
  // or -1. Received data waits at most 60 seconds on the connection.
  int accept(int timeoutMs);

 private:
  int handle_ = -1;
  int port_ = 0;
};

#endif  // KV_BENCH_AGENT_CONNECTION_H
