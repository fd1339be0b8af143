// SPDX-License-Identifier: Apache-2.0
// ClientSocket: the library's TCP connection to the agent, which carries
// every message in both directions as one line of text.
//
// open() connects to the agent's loopback port, with up to four attempts,
// each failed one followed by a sleep of 2, 4, 8 and 16 seconds in turn (the
// last before it gives up). write() sends a whole message or fails; threads
// that share the connection take turns, one whole message each, in the
// order in which they asked (MessageLock). receive() hands out one line at
// a time: the bytes after a line feed are kept for the next call, so that
// two lines arriving in one read are two messages. A line longer than
// kLineLimit is dropped as its bytes arrive, so that what is held for lines
// stays bounded whatever the agent sends, and storage grown for a long line
// is given back once it has been handed out. The object is never copied.
#ifndef KV_CPCI_CLIENT_SOCKET_H
#define KV_CPCI_CLIENT_SOCKET_H

#include "foundation/string_buffer.h"
#include "platform/tcp_client.h"
#include "platform/ticket_lock.h"

namespace cpci {

class TraceScope;

class ClientSocket {
 public:
  // The longest line, in bytes without its line feed, that receive() hands
  // out (16 MiB).
  static constexpr int32_t kLineLimit = 16 << 20;
  // The storage kept for received bytes between lines; a long line's storage
  // beyond it goes back to the system.
  static constexpr int32_t kKeptCapacity = 16 * 1024;

  // `hostAddress` is a dotted-quad text that must outlive the object. Starts
  // the process's use of the socket calls (WSAStartup on Windows).
  ClientSocket(int port, const char* hostAddress);
  // Closes an open socket and ends that use (WSACleanup).
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // True when connected; false when no socket could be made or every
  // attempt to connect failed.
  bool open();
  // Closes the socket, if any; never fails.
  void close();
  // Holds the connection for one message, from its first byte to its last,
  // so that the messages of threads sharing the connection never mix: each
  // goes out whole, after every message whose lock was asked for earlier.
  // write() takes it itself; a message sent in pieces holds it around its
  // writeHeld() calls. Not recursive.
  class MessageLock {
   public:
    explicit MessageLock(ClientSocket& socket) : holder_(socket.messageLock_) {}

   private:
    platform::TicketLockHolder holder_;
  };

  // Sends every byte of `message`, which must have text, under the
  // MessageLock; false when a send fails. Never raises SIGPIPE.
  bool write(const StringBuffer& message);
  // Sends every byte of `data`, a message or a piece of one whose
  // MessageLock the caller holds; false when a send fails.
  bool writeHeld(const char* data, int32_t length);
  // Fills `line` with the next line, without its line feed; NUL bytes in it
  // are kept as they came. A line longer than kLineLimit is dropped, with one
  // unconditional record, and the line after it is handed out instead. False
  // when the agent closed the connection, a read failed, or there is no
  // memory for the line.
  bool receive(StringBuffer& line);

  int handle() const { return socketHandle_; }
  // The storage held for received bytes that are not handed out yet.
  int32_t pendingCapacity() const { return pending_.capacity(); }

 private:
  bool readMore(TraceScope& trace);
  bool takeLine(int32_t end, StringBuffer& line, TraceScope& trace);
  void consume(int32_t count);

  platform::Ipv4Address address_;
  int port_;
  const char* hostAddress_;
  int socketHandle_;
  StringBuffer pending_;  // bytes received but not handed out yet
  platform::TicketLock messageLock_;
};

}  // namespace cpci

#endif  // KV_CPCI_CLIENT_SOCKET_H
