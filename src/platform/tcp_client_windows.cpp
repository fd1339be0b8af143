// SPDX-License-Identifier: Apache-2.0
// TCP client calls on Windows Sockets 2. Sends and receives are overlapped
// operations that the calling thread waits for: shutdown() does not wake a
// thread that waits in a plain send or recv, but cancelling the handle's
// operations does (tcpShutdown), and a send can stop waiting at a deadline.
#include "tcp_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace cpci::platform {

namespace {

SOCKET asSocket(int handle) { return static_cast<SOCKET>(static_cast<intptr_t>(handle)); }

ULONG clampedLength(size_t length) { return length > INT_MAX ? INT_MAX : static_cast<ULONG>(length); }

constexpr DWORD kNoLimit = WSA_INFINITE;

// The wait for a send with `deadline`, in milliseconds.
DWORD waitFor(const Deadline& deadline) {
  int64_t left = deadline.remainingMilliseconds();
  if (left < 0) return kNoLimit;
  return left > 86400000 ? 86400000 : static_cast<DWORD>(left);
}

// One overlapped send (`sending`) or receive of `buffer`, waited for at
// most `wait` milliseconds: the bytes moved, 0 when the wait ran out and the
// operation was cancelled, or -1 with the reason in WSAGetLastError().
long transfer(SOCKET handle, bool sending, char* data, ULONG length, DWORD wait) {
  WSAOVERLAPPED overlapped{};
  overlapped.hEvent = WSACreateEvent();
  if (overlapped.hEvent == WSA_INVALID_EVENT) return -1;
  WSABUF buffer{length, data};
  DWORD moved = 0;
  DWORD flags = 0;
  int started = sending ? WSASend(handle, &buffer, 1, &moved, 0, &overlapped, nullptr)
                        : WSARecv(handle, &buffer, 1, &moved, &flags, &overlapped, nullptr);
  bool timedOut = false;
  int error = 0;
  if (started != 0) {
    error = WSAGetLastError();
    if (error == WSA_IO_PENDING) {
      error = 0;
      if (WSAWaitForMultipleEvents(1, &overlapped.hEvent, TRUE, wait, FALSE) == WSA_WAIT_TIMEOUT) {
        CancelIoEx(reinterpret_cast<HANDLE>(handle), &overlapped);
        timedOut = true;
      }
    }
  }
  if (error == 0 && !WSAGetOverlappedResult(handle, &overlapped, &moved, TRUE, &flags)) error = WSAGetLastError();
  WSACloseEvent(overlapped.hEvent);
  if (error == 0) return static_cast<long>(moved);
  if (timedOut && error == WSA_OPERATION_ABORTED) return 0;
  WSASetLastError(error);
  return -1;
}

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
  return WSAStartup(MAKEWORD(2, 0), &data);
}

bool tcpCleanup() { return WSACleanup() == 0; }

int tcpOpenSocket() {
  // socket(AF_INET, SOCK_STREAM, 0), made not inheritable from the start.
  SOCKET handle = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return kInvalidSocket;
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
  return transfer(asSocket(handle), true, const_cast<char*>(data), clampedLength(length), kNoLimit);
}

long tcpSendBefore(int handle, const char* data, size_t length, const Deadline& deadline) {
  return transfer(asSocket(handle), true, const_cast<char*>(data), clampedLength(length), waitFor(deadline));
}

long tcpReceive(int handle, char* data, size_t capacity) {
  return transfer(asSocket(handle), false, data, clampedLength(capacity), kNoLimit);
}

void tcpShutdown(int handle) {
  if (handle == kInvalidSocket) return;
  shutdown(asSocket(handle), SD_BOTH);
  // Wakes the sends and receives that other threads wait for.
  CancelIoEx(reinterpret_cast<HANDLE>(asSocket(handle)), nullptr);
}

void tcpClose(int handle) {
  if (handle != kInvalidSocket) closesocket(asSocket(handle));
}

int lastSocketError() { return WSAGetLastError(); }

}  // namespace cpci::platform
