// SPDX-License-Identifier: Apache-2.0
// LoopbackListener: where the agent waits for its provider, a listening TCP
// socket on 127.0.0.1. A provider learns the port from CP_PORT. Accepted
// connections go to a LineConnection; the listener stays open for the next
// one until it is closed.
#ifndef KV_TOOLS_AGENT_SIDE_LOOPBACK_LISTENER_H
#define KV_TOOLS_AGENT_SIDE_LOOPBACK_LISTENER_H

#include <string>

#include "agent_side/line_connection.h"
#include "agent_side/loopback_socket.h"

class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on `port`, 0 for one of the system's choosing. False with
  // `error` set when the port cannot be bound.
  bool listen(int port, std::string* error);
  bool listening() const { return handle_ != kNoSocket; }
  // The port listened on.
  int port() const { return port_; }

  // Waits up to `milliseconds` for a provider to connect and hands the
  // connection to `connection` (which drops what it held). kClosed when
  // not listening or accepting failed.
  LineConnection::Wait accept(int milliseconds, LineConnection* connection);
  // Stops listening; connections not yet accepted are refused.
  void close();

 private:
  SocketHandle handle_ = kNoSocket;
  int port_ = 0;
};

#endif  // KV_TOOLS_AGENT_SIDE_LOOPBACK_LISTENER_H
