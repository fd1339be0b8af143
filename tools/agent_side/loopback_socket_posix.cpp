// SPDX-License-Identifier: Apache-2.0
// Loopback sockets on POSIX: close-on-exec descriptors, poll() for every
// wait, MSG_NOSIGNAL on every send.
#include "agent_side/loopback_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback_socket {

namespace {

int descriptor(SocketHandle handle) { return static_cast<int>(handle); }

}  // namespace

SocketHandle listenOn(int port, int backlog, int* boundPort, std::string* error) {
  // SOCK_CLOEXEC is set when the socket is created, so no exec in the window before a later fcntl
  // could hand it on.
  int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    *error = std::string("cannot open a socket: ") + std::strerror(errno);
    return kNoSocket;
  }
  // A fixed port can be taken again at once after an earlier session.
  int on = 1;
  // The result is ignored. Binding can still fail if the port is truly in use.
  setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // getsockname reads back the bound address, so a request for port 0 returns the port the system
  // chose in `boundPort`.
  socklen_t length = sizeof address;
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(handle, backlog) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    // Closed on any of the three failures, so no descriptor is left open.
    close(handle);
    return kNoSocket;
  }
  *boundPort = ntohs(address.sin_port);
  return handle;
}

int waitReadable(SocketHandle handle, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd watch{descriptor(handle), POLLIN, 0};
    // POLLHUP and POLLERR are reported even when not asked for, so a close or an error also gives
    // rc > 0.
    int rc = poll(&watch, 1, milliseconds);
    if (rc >= 0) return rc > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
    // After EINTR, poll is restarted with only the time left until the first deadline, so
    // interruptions do not lengthen the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    milliseconds = left > 0 ? static_cast<int>(left) : 0;
  }
}

SocketHandle acceptFrom(SocketHandle listener) {
  int connection;
  do {
    // The accepted socket is also close-on-exec from the start. accept4 is retried only when
    // interrupted.
    connection = accept4(descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  if (connection < 0) return kNoSocket;
  int on = 1;
  // Turns off send coalescing so a short line goes out at once. A failure here is ignored.
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connection;
}

long receiveSome(SocketHandle handle, char* data, size_t capacity) {
  ssize_t count;
  do {
    count = recv(descriptor(handle), data, capacity, 0);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

long sendSome(SocketHandle handle, const char* data, size_t length) {
  ssize_t count;
  do {
    // With MSG_NOSIGNAL, sending to a closed peer returns -1 (EPIPE) instead of raising SIGPIPE.
    count = send(descriptor(handle), data, length, MSG_NOSIGNAL);
  } while (count < 0 && errno == EINTR);
  return static_cast<long>(count);
}

void closeSocket(SocketHandle handle, bool reset) {
  if (reset) {
    // A linger of zero seconds makes close() send a reset and drop any unsent bytes.
    linger immediate{1, 0};
    setsockopt(descriptor(handle), SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
  }
  close(descriptor(handle));
}

}  // namespace loopback_socket
