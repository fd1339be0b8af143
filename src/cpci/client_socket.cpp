// SPDX-License-Identifier: Apache-2.0
// ClientSocket: connecting to the agent with retries, sending whole messages
// and framing received bytes into lines, over the platform's TCP calls.
#include "cpci/client_socket.h"

#include <cstring>

#include "foundation/trace_scope.h"
#include "platform/system_error.h"

namespace cpci {

KV_TRACE_UNIT();

namespace {

constexpr int kReadSize = 4095;      // bytes asked for by one read
constexpr int kPendingGrowth = 100;  // headroom that keeps a long line linear

platform::SystemErrorText wordsOf(int socketError) {
  return platform::SystemErrorText(static_cast<unsigned long>(socketError));
}

}  // namespace

ClientSocket::ClientSocket(int port, const char* hostAddress)
    : address_{0, 0}, port_(port), hostAddress_(hostAddress), socketHandle_(platform::kInvalidSocket) {
  TRACE_FUNCTION("ClientSocket::ClientSocket");
  TRACE_DETAIL("ClientSocket initialized socket for ipaddr %s port %d", hostAddress, port);
  pending_.setGrowthPercent(kPendingGrowth);
  int started = platform::tcpStartup();
  if (started != 0) TRACE_ALWAYS(TRC_SEVERITY_ERROR, "WSAStartup failed with rc %d (%s)", started, wordsOf(started).text);
}

ClientSocket::~ClientSocket() {
  TRACE_FUNCTION("ClientSocket::~ClientSocket");
  close();
  if (!platform::tcpCleanup()) {
    int error = platform::lastSocketError();
    TRACE_ALWAYS(TRC_SEVERITY_WARNING, "WSACleanup failed with error %d (%s)", error, wordsOf(error).text);
  }
}

bool ClientSocket::open() {
  TRACE_FUNCTION("ClientSocket::open");
  address_ = platform::makeIpv4Address(hostAddress_, port_);
  int delay = 2;
  for (int retriesLeft = 3;; --retriesLeft) {
    socketHandle_ = platform::tcpOpenSocket();
    if (socketHandle_ == platform::kInvalidSocket) {
      int error = platform::lastSocketError();
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "Unable to open TCP socket, errno=%d (%s)\n", error, wordsOf(error).text);
      return trace.result(false);
    }
    TRACE_DETAIL("Opened socket %d", socketHandle_);
    if (!platform::tcpSetNoDelay(socketHandle_)) TRACE_WARNING("Error setting NODELAY option");
    if (platform::tcpConnect(socketHandle_, address_)) {
      TRACE_DETAIL("Connect successful for socket %d addr %s port %d", socketHandle_,
                   platform::ipv4Text(address_), platform::ipv4Port(address_));
      return trace.result(true);
    }
    int error = platform::lastSocketError();
    // A refused attempt is retried: a warning, until the last one.
    TRACE_ALWAYS(TRC_SEVERITY_WARNING, "Unable to connect to TCP socket for port %d, errno=%d (%s) - retrying....\n",
                 port_, error, wordsOf(error).text);
    SVC_Sleep(delay);
    delay *= 2;
    close();
    if (retriesLeft == 0) {
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "Unable to connect to TCP socket, errno=%d (%s) - retry count exceeded.\n", error,
                   wordsOf(error).text);
      return trace.result(false);
    }
  }
}

void ClientSocket::close() {
  platform::tcpClose(socketHandle_);
  socketHandle_ = platform::kInvalidSocket;
}

bool ClientSocket::write(const StringBuffer& message) {
  MessageLock hold(*this);
  return writeHeld(message.text(), message.length());
}

bool ClientSocket::writeHeld(const char* data, int32_t length) {
  TRACE_FUNCTION("ClientSocket::write");
  const char* next = data;
  size_t remaining = length > 0 ? static_cast<size_t>(length) : 0;
  while (remaining > 0) {
    long sent = platform::tcpSend(socketHandle_, next, remaining);
    if (sent <= 0) {
      int error = platform::lastSocketError();
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "socket write error:%d (%s)\n", error, wordsOf(error).text);
      return trace.result(false);
    }
    next += sent;
    remaining -= static_cast<size_t>(sent);
  }
  TRACE_DUMP(data, length, "send on socket %d \n", socketHandle_);
  return trace.result(true);
}

bool ClientSocket::receive(StringBuffer& line) {
  TRACE_FUNCTION("ClientSocket::receive");
  line.setLength(0);
  bool dropping = false;  // the bytes held belong to a line over the limit
  bool readOnce = false;
  int32_t searched = 0;
  int32_t end;
  for (;;) {
    end = pending_.findChar('\n', searched);
    int32_t lineLength = end >= 0 ? end : pending_.length();
    if (!dropping && lineLength > kLineLimit) {
      TRACE_ALWAYS(TRC_SEVERITY_ERROR, "Request line longer than %d bytes dropped", kLineLimit);
      dropping = true;
    }
    if (dropping) {
      // The line's bytes go as they arrive, up to its line feed.
      consume(end >= 0 ? end + 1 : lineLength);
      dropping = end < 0;
      searched = 0;
      if (end >= 0) continue;
    } else {
      if (end >= 0) break;
      if (readOnce) TRACE_DETAIL("Did not find newline, continue reading");
      searched = lineLength;
    }
    if (!readMore(trace)) return trace.result(false);
    readOnce = true;
  }
  if (!takeLine(end, line, trace)) return trace.result(false);
  TRACE_DUMP(line.text(), line.length(), "receive on socket %d \n", socketHandle_);
  return trace.result(true);
}

// Appends one read's bytes to pending_; false when the connection closed,
// the read failed or the bytes cannot be kept.
bool ClientSocket::readMore(TraceScope& trace) {
  char chunk[kReadSize];
  long received = platform::tcpReceive(socketHandle_, chunk, kReadSize);
  if (received == 0) {
    TRACE_INFO("the agent closed the connection");
    return false;
  }
  if (received < 0) {
    int error = platform::lastSocketError();
    TRACE_ERROR("socket receive error: %d (%s)", error, wordsOf(error).text);
    return false;
  }
  int64_t held = static_cast<int64_t>(pending_.length()) + received;
  pending_.reserve(held + 1);
  if (pending_.text() == nullptr) {
    TRACE_ERROR("No memory for a received line of %lld bytes", static_cast<long long>(held));
    pending_.reset(kReadSize);
    return false;
  }
  pending_.append(chunk, static_cast<int32_t>(received));
  return true;
}

// Moves the bytes before the line feed at `end` into `line` and drops them
// and the line feed from pending_.
bool ClientSocket::takeLine(int32_t end, StringBuffer& line, TraceScope& trace) {
  line.append(pending_.text(), end);
  consume(end + 1);
  if (line.text() != nullptr) return true;
  TRACE_ERROR("No memory for a received line of %lld bytes", static_cast<long long>(end));
  return false;
}

// Drops the first `count` bytes held. Storage that a long line made grow
// goes back as soon as what is left fits in the kept capacity.
void ClientSocket::consume(int32_t count) {
  int32_t rest = pending_.length() - count;
  std::memmove(pending_.text(), pending_.text() + count, static_cast<size_t>(rest));
  pending_.setLength(rest);
  pending_.shrink(kKeptCapacity);
}

}  // namespace cpci
