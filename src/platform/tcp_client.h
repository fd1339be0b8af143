// SPDX-License-Identifier: Apache-2.0
// The TCP client calls under ClientSocket: an IPv4 stream socket to the
// agent. Handles are ints, -1 (kInvalidSocket) for none; a failed call leaves
// its reason in lastSocketError(). No call ever raises SIGPIPE, and no socket
// is inherited by a script (close-on-exec on POSIX, not inheritable on
// Windows). On Windows these are the Windows Sockets 2 calls; a SOCKET is a
// kernel handle, of which only the low 32 bits are significant, so it is
// kept in an int and sign-extended back (INVALID_SOCKET is -1 as an int).
#ifndef KV_PLATFORM_TCP_CLIENT_H
#define KV_PLATFORM_TCP_CLIENT_H

#include <cstddef>
#include <cstdint>

namespace cpci::platform {

constexpr int kInvalidSocket = -1;

// An IPv4 socket address: address and port in network byte order.
struct Ipv4Address {
  uint32_t address;
  uint16_t port;
};

// Fills `address` from a dotted-quad text and a port.
Ipv4Address makeIpv4Address(const char* dottedQuad, int port);
// The dotted-quad text of an address, in a static area of the process.
const char* ipv4Text(const Ipv4Address& address);
// The port in host byte order.
int ipv4Port(const Ipv4Address& address);

// Starts this process's use of the socket calls (WSAStartup, version 2.0):
// 0, or the error number when it fails. Each successful start is ended by
// one tcpCleanup. Nothing needs starting on POSIX: always 0.
int tcpStartup();
// Ends one use begun by tcpStartup (WSACleanup); false when that fails, with
// the reason in lastSocketError(). Always true on POSIX.
bool tcpCleanup();

// A new stream socket, or kInvalidSocket.
int tcpOpenSocket();
// Switches off send coalescing; false when the option cannot be set.
bool tcpSetNoDelay(int handle);
bool tcpConnect(int handle, const Ipv4Address& address);
// Bytes sent (possibly fewer than `length`), or -1.
long tcpSend(int handle, const char* data, size_t length);
// Bytes received, 0 when the peer closed the connection, or -1.
long tcpReceive(int handle, char* data, size_t capacity);
// Ends the connection both ways without closing the handle: the peer sees
// it end, and every later send or receive on it fails or reports the end.
void tcpShutdown(int handle);
void tcpClose(int handle);
// The error number of the last failed socket call of this thread.
int lastSocketError();

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TCP_CLIENT_H
