// SPDX-License-Identifier: Apache-2.0
// The floors' side of the loopback connection to the bench agent, in plain
// system calls (a floor uses none of the project's layers): connect to
// 127.0.0.1 with TCP_NODELAY, as the collector does, send whole buffers and
// wait for the agent's word to go.
#ifndef KV_BENCH_FLOORS_LOOPBACK_CLIENT_H
#define KV_BENCH_FLOORS_LOOPBACK_CLIENT_H

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// A connected socket to 127.0.0.1:`port`, or -1.
inline int connectLoopback(int port) {
  int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return -1;
  int on = 1;
  setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(static_cast<uint16_t>(port));
  agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(handle, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

// Sends all `length` bytes; false when the peer is gone.
inline bool sendAll(int handle, const char* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(handle, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

// Reads up to the agent's line feed, its "go"; false when the peer is gone.
inline bool awaitGo(int handle) {
  char byte = 0;
  while (byte != '\n') {
    if (recv(handle, &byte, 1, 0) != 1) return false;
  }
  return true;
}

#endif  // KV_BENCH_FLOORS_LOOPBACK_CLIENT_H
