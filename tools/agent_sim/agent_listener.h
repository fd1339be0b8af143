// The agent's end of the connection: a listening TCP socket on 127.0.0.1
// and the one provider connection that it accepts, read as lines. All waits
// are bounded. Sockets are close-on-exec, so a provider started afterwards
// does not inherit them, and no write raises SIGPIPE.
#ifndef KV_TOOLS_AGENT_SIM_AGENT_LISTENER_H
#define KV_TOOLS_AGENT_SIM_AGENT_LISTENER_H

#include <string>

class AgentListener {
 public:
  enum class Wait { kReady, kTimedOut, kClosed };

  AgentListener() = default;
  ~AgentListener();
  AgentListener(const AgentListener&) = delete;
  AgentListener& operator=(const AgentListener&) = delete;

  // Listens on `port`, 0 for an ephemeral one. False with `error` set when
  // the socket cannot be bound.
  bool listen(int port, std::string* error);
  // The port listened on.
  int port() const { return port_; }

  // Waits up to `milliseconds` for the provider to connect; kClosed when
  // accepting failed. Stops listening once a connection is accepted.
  Wait accept(int milliseconds);
  bool connected() const { return connection_ >= 0; }
  // The connection's descriptor, for waiting on it beside others; -1 when none.
  int connectionHandle() const { return connection_; }

  // Writes the whole line; false when the connection is gone.
  bool send(const std::string& line);
  // The next line, without its line feed, within `milliseconds` (0: only
  // what has arrived already). kClosed once the provider has closed the
  // connection and every whole line before that was handed out; a last
  // line without a line feed is handed out too.
  Wait readLine(int milliseconds, std::string* line);
  // Drops the connection (the provider sees the agent go away).
  void closeConnection();

 private:
  bool takeLine(std::string* line);
  // Reads what arrives within `milliseconds`; kClosed once the peer has closed.
  Wait fill(int milliseconds);

  int listener_ = -1;
  int connection_ = -1;
  int port_ = 0;
  bool peerClosed_ = false;
  std::string buffer_;
};

#endif  // KV_TOOLS_AGENT_SIM_AGENT_LISTENER_H
