// SPDX-License-Identifier: Apache-2.0
// TCP client calls on POSIX sockets.
#include "tcp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cpci::platform {

Ipv4Address makeIpv4Address(const char* dottedQuad, int port) {
  return Ipv4Address{inet_addr(dottedQuad), htons(static_cast<uint16_t>(port))};
}

const char* ipv4Text(const Ipv4Address& address) {
  in_addr in{};
  in.s_addr = address.address;
  // inet_ntoa writes into one static buffer, so each call overwrites the text of the call before
  // it.
  return inet_ntoa(in);
}

int ipv4Port(const Ipv4Address& address) { return ntohs(address.port); }

int tcpStartup() { return 0; }

bool tcpCleanup() { return true; }

// SOCK_CLOEXEC sets close-on-exec in the same call that makes the socket, so no script started in
// between inherits it.
int tcpOpenSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool tcpSetNoDelay(int handle) {
  int on = 1;
  return setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool tcpConnect(int handle, const Ipv4Address& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address.address;
  target.sin_port = address.port;
  int rc;
  do {
    rc = connect(handle, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

long tcpSend(int handle, const char* data, size_t length) {
  ssize_t sent;
  do {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    sent = send(handle, data, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

long tcpReceive(int handle, char* data, size_t capacity) {
  ssize_t received;
  do {
    received = recv(handle, data, capacity, 0);
  } while (received < 0 && errno == EINTR);
  return received;
}

void tcpShutdown(int handle) {
  // A handle of -1 is passed over, so shutting down or closing a socket that was never opened does
  // nothing.
  if (handle != kInvalidSocket) shutdown(handle, SHUT_RDWR);
}

void tcpClose(int handle) {
  if (handle != kInvalidSocket) close(handle);
}

// errno is kept per thread; it must be read before another call of this thread changes it.
int lastSocketError() { return errno; }

}  // namespace cpci::platform
