// SPDX-License-Identifier: Apache-2.0
// Listening for the provider on loopback, on the system's socket calls.
#include "agent_side/loopback_listener.h"

namespace {

// Room for a few providers that connect before the agent accepts.
constexpr int kBacklog = 8;

}  // namespace

LoopbackListener::~LoopbackListener() { close(); }

bool LoopbackListener::listen(int port, std::string* error) {
  close();
  handle_ = loopback_socket::listenOn(port, kBacklog, &port_, error);
  return handle_ != kNoSocket;
}

LineConnection::Wait LoopbackListener::accept(int milliseconds, LineConnection* connection) {
  if (handle_ == kNoSocket) return LineConnection::Wait::kClosed;
  int ready = loopback_socket::waitReadable(handle_, milliseconds);
  if (ready == 0) return LineConnection::Wait::kTimedOut;
  SocketHandle accepted = ready > 0 ? loopback_socket::acceptFrom(handle_) : kNoSocket;
  if (accepted == kNoSocket) return LineConnection::Wait::kClosed;
  connection->adopt(accepted);
  return LineConnection::Wait::kReady;
}

void LoopbackListener::close() {
  if (handle_ != kNoSocket) loopback_socket::closeSocket(handle_, false);
  handle_ = kNoSocket;
}
