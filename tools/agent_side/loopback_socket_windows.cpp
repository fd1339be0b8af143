// SPDX-License-Identifier: Apache-2.0
// Loopback sockets on Windows Sockets 2. Windows Sockets is started once,
// at the first call, for the life of the process. Sockets are never
// inheritable, select() does every wait, and Windows has no SIGPIPE.
#include "agent_side/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "agent_side/wide_text.h"

namespace loopback_socket {

namespace {

SOCKET native(SocketHandle handle) { return static_cast<SOCKET>(handle); }

bool socketsStarted() {
  // A function-local static is set up once, even with concurrent first calls. A failed start is
  // remembered and never retried, and Windows Sockets is never cleaned up.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Not handed on to a child process, whatever the socket was made with.
void keepFromChildren(SOCKET handle) {
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

SocketHandle listenOn(int port, int backlog, int* boundPort, std::string* error) {
  // Every Windows Sockets call fails before WSAStartup, so the start is checked first.
  if (!socketsStarted()) {
    *error = "cannot start Windows Sockets";
    return kNoSocket;
  }
  // The socket is made non-inheritable at creation, then cleared again by keepFromChildren.
  SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) {
    *error = "cannot open a socket: " + systemErrorText(static_cast<unsigned long>(WSAGetLastError()));
    return kNoSocket;
  }
  keepFromChildren(handle);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  // getsockname on Windows takes an int length, not socklen_t.
  int length = sizeof address;
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(handle, backlog) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
             systemErrorText(static_cast<unsigned long>(WSAGetLastError()));
    closesocket(handle);
    return kNoSocket;
  }
  *boundPort = ntohs(address.sin_port);
  return static_cast<SocketHandle>(handle);
}

int waitReadable(SocketHandle handle, int milliseconds) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(native(handle), &readable);
  // The limit is split into seconds and microseconds. For example, 2500 ms becomes 2 s and 500000
  // µs.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  // The first argument is ignored by Windows. Readability covers pending connections, bytes and
  // the peer's close alike.
  int rc = select(0, &readable, nullptr, nullptr, &limit);
  if (rc == SOCKET_ERROR) return -1;
  return rc > 0 ? 1 : 0;
}

SocketHandle acceptFrom(SocketHandle listener) {
  SOCKET connection = accept(native(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return kNoSocket;
  // Accepted sockets are kept from children the same way as the listener.
  keepFromChildren(connection);
  BOOL on = TRUE;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return static_cast<SocketHandle>(connection);
}

long receiveSome(SocketHandle handle, char* data, size_t capacity) {
  // recv takes an int length, so the capacity is capped at INT_MAX. The 1 MiB chunk passes
  // unchanged.
  int count = recv(native(handle), data, static_cast<int>(capacity < INT_MAX ? capacity : INT_MAX), 0);
  return count == SOCKET_ERROR ? -1 : count;
}

long sendSome(SocketHandle handle, const char* data, size_t length) {
  // Sending may take fewer bytes than asked; LineConnection::send loops for the rest.
  int count = send(native(handle), data, static_cast<int>(length < INT_MAX ? length : INT_MAX), 0);
  return count == SOCKET_ERROR ? -1 : count;
}

void closeSocket(SocketHandle handle, bool reset) {
  if (reset) {
    // A zero-second linger makes closesocket reset the connection instead of ending it in order.
    linger immediate{1, 0};
    setsockopt(native(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&immediate), sizeof immediate);
  }
  closesocket(native(handle));
}

}  // namespace loopback_socket
