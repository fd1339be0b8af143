// SPDX-License-Identifier: Apache-2.0
// ClientSocket: the library's TCP connection to the agent, which carries
// every message in both directions as one line of text.
//
// open() connects to the agent's loopback port, with up to four attempts,
// each failed one followed by a sleep of 2, 4, 8 and 16 seconds in turn (the
// last before it gives up). write() sends a whole
// message or fails. receive() hands out one line at a time: the bytes after a
// line feed are kept for the next call, so that two lines arriving in one
// read are two messages. A line longer than kLineLimit is dropped as its
// bytes arrive, so that what is held for lines stays bounded whatever the
// agent sends, and storage grown for a long line is given back once it has
// been handed out. The object is never copied.
#ifndef KV_CPCI_CLIENT_SOCKET_H
#define KV_CPCI_CLIENT_SOCKET_H

#include "foundation/string_buffer.h"
#include "platform/tcp_client.h"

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
  // Sends every byte of `message`, which must have text; false when a send
  // fails. Never raises SIGPIPE.
  bool write(const StringBuffer& message);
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
};

#endif  // KV_CPCI_CLIENT_SOCKET_H
