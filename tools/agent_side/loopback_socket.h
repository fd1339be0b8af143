// SPDX-License-Identifier: Apache-2.0
// The few socket calls under LoopbackListener and LineConnection, with one
// implementation per system beside this header (loopback_socket_posix.cpp,
// loopback_socket_windows.cpp).
// No socket is ever handed on to a child process, and no call raises
// SIGPIPE; interrupted calls are restarted.
#ifndef KV_TOOLS_AGENT_SIDE_LOOPBACK_SOCKET_H
#define KV_TOOLS_AGENT_SIDE_LOOPBACK_SOCKET_H

#include <cstddef>
#include <cstdint>
#include <string>

// A socket of the system, wide enough for every system's kind.
using SocketHandle = std::intptr_t;
constexpr SocketHandle kNoSocket = -1;

namespace loopback_socket {

// A socket listening on 127.0.0.1:`port` (0: a port of the system's
// choosing), the port in `boundPort`; kNoSocket with `error` set on failure.
SocketHandle listenOn(int port, int backlog, int* boundPort, std::string* error);
// 1 when `handle` can be read without waiting (bytes, a connection to
// accept, the peer's close or an error), 0 when `milliseconds` passed first,
// -1 when waiting failed.
int waitReadable(SocketHandle handle, int milliseconds);
// The next connection of a listening socket, with send coalescing off;
// kNoSocket when accepting failed.
SocketHandle acceptFrom(SocketHandle listener);
// Bytes received into `data`, 0 at the peer's close, -1 on an error.
long receiveSome(SocketHandle handle, char* data, size_t capacity);
// Bytes sent from `data` (possibly fewer than `length`), -1 on an error.
long sendSome(SocketHandle handle, const char* data, size_t length);
// Closes the socket; with `reset` the peer's next read or write fails at
// once instead of seeing an orderly end.
void closeSocket(SocketHandle handle, bool reset);

}  // namespace loopback_socket

#endif  // KV_TOOLS_AGENT_SIDE_LOOPBACK_SOCKET_H
