// SPDX-License-Identifier: Apache-2.0
// TCP client calls on Windows Sockets 2.
#include "tcp_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace cpci::platform {

namespace {

// The conversion goes through intptr_t so that the int is sign-extended: kInvalidSocket (-1)
// becomes INVALID_SOCKET, with all bits set.
SOCKET asSocket(int handle) { return static_cast<SOCKET>(static_cast<intptr_t>(handle)); }

// Winsock takes an int length, so a call moves at most INT_MAX bytes, and its result may be fewer
// than the caller asked for.
int clampedLength(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

}  // namespace

Ipv4Address makeIpv4Address(const char* dottedQuad, int port) {
  return Ipv4Address{inet_addr(dottedQuad), htons(static_cast<u_short>(port))};
}

const char* ipv4Text(const Ipv4Address& address) {
  in_addr in{};
  in.s_addr = address.address;
  return inet_ntoa(in);
}

int ipv4Port(const Ipv4Address& address) { return ntohs(address.port); }

int tcpStartup() {
  WSADATA data;
  // WSAStartup returns its error number itself instead of leaving it for WSAGetLastError.
  return WSAStartup(MAKEWORD(2, 0), &data);
}

bool tcpCleanup() { return WSACleanup() == 0; }

int tcpOpenSocket() {
  // socket(AF_INET, SOCK_STREAM, 0), made not inheritable from the start.
  SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return kInvalidSocket;
  // Only the low 32 bits of the handle are kept here; asSocket widens them back.
  return static_cast<int>(handle);
}

bool tcpSetNoDelay(int handle) {
  int on = 1;
  return setsockopt(asSocket(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool tcpConnect(int handle, const Ipv4Address& address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address.address;
  target.sin_port = address.port;
  return connect(asSocket(handle), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
}

long tcpSend(int handle, const char* data, size_t length) {
  // Windows raises no SIGPIPE, so send needs no flag to keep one from arriving.
  return send(asSocket(handle), data, clampedLength(length), 0);
}

long tcpReceive(int handle, char* data, size_t capacity) {
  return recv(asSocket(handle), data, clampedLength(capacity), 0);
}

void tcpShutdown(int handle) {
  // SD_BOTH ends both directions, as SHUT_RDWR does on POSIX.
  if (handle != kInvalidSocket) shutdown(asSocket(handle), SD_BOTH);
}

void tcpClose(int handle) {
  // A socket is closed with closesocket, not CloseHandle.
  if (handle != kInvalidSocket) closesocket(asSocket(handle));
}

// WSAGetLastError is kept per thread, so it must be read before the same thread makes another
// socket call.
int lastSocketError() { return WSAGetLastError(); }

}  // namespace cpci::platform
