// Loopback sockets of the bench agent.
#include "agent_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each recv in fill and drainToEnd reads at most this many bytes, so one call of receiveLine may
// see a line in several pieces.
constexpr size_t kReceiveBufferBytes = 1 << 20;
// Applied in accept as SO_RCVTIMEO, so a recv on an accepted connection fails after this many
// seconds without data instead of blocking.
constexpr int kReceiveTimeLimitSeconds = 60;

// Builds the summary piece by piece: bytes counts every piece, head fills until kHeadBytes, and
// tail keeps a sliding window of the last kTailBytes bytes. Example: two pieces of 40 bytes give a
// tail of 40 bytes, then 80, trimmed to the last 64.
void appendToSummary(LineSummary* summary, const char* data, size_t length) {
  summary->bytes += length;
  if (summary->head.size() < LineSummary::kHeadBytes) {
    summary->head.append(data, std::min(length, LineSummary::kHeadBytes - summary->head.size()));
  }
  // A piece at least kTailBytes long holds the whole tail by itself, so the earlier tail is
  // replaced rather than appended to.
  if (length >= LineSummary::kTailBytes) {
    summary->tail.assign(data + length - LineSummary::kTailBytes, LineSummary::kTailBytes);
    return;
  }
  summary->tail.append(data, length);
  if (summary->tail.size() > LineSummary::kTailBytes) {
    summary->tail.erase(0, summary->tail.size() - LineSummary::kTailBytes);
  }
}

}  // namespace

AgentConnection::AgentConnection(int handle) : handle_(handle), buffer_(kReceiveBufferBytes) {}

AgentConnection::~AgentConnection() {
  if (handle_ >= 0) close(handle_);
}

bool AgentConnection::send(const std::string& text) {
  const char* data = text.data();
  size_t length = text.size();
  while (length > 0) {
    ssize_t sent = ::send(handle_, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

bool AgentConnection::fill() {
  // The indices are reset before recv, so after a failure the buffer reads as empty.
  start_ = 0;
  end_ = 0;
  ssize_t received = recv(handle_, buffer_.data(), buffer_.size(), 0);
  if (received <= 0) return false;
  end_ = static_cast<size_t>(received);
  return true;
}

bool AgentConnection::receiveLine(LineSummary* summary, std::string* whole) {
  *summary = LineSummary();
  if (whole != nullptr) whole->clear();
  for (;;) {
    // Refills only once every buffered byte is consumed; bytes left after a line feed are served
    // to the next call first.
    if (start_ == end_ && !fill()) return false;
    const char* data = buffer_.data() + start_;
    size_t available = end_ - start_;
    const void* lineFeed = std::memchr(data, '\n', available);
    // taken includes the line feed, or is everything available when there is none and the loop
    // refills. Example: 10 bytes with the feed at offset 3 gives taken 4, and 6 bytes stay
    // buffered.
    size_t taken = lineFeed == nullptr ? available : static_cast<size_t>(static_cast<const char*>(lineFeed) - data) + 1;
    appendToSummary(summary, data, taken);
    if (whole != nullptr) whole->append(data, taken);
    start_ += taken;
    if (lineFeed != nullptr) return true;
  }
}

long long AgentConnection::drainToEnd() {
  // Bytes already buffered but not yet consumed by receiveLine count toward the total.
  long long total = static_cast<long long>(end_ - start_);
  start_ = end_ = 0;
  for (;;) {
    ssize_t received = recv(handle_, buffer_.data(), buffer_.size(), 0);
    // Zero means the peer closed; a negative result also covers the receive time limit running
    // out.
    if (received == 0) return total;
    if (received < 0) return -1;
    total += received;
  }
}

AgentListener::~AgentListener() {
  if (handle_ >= 0) close(handle_);
}

bool AgentListener::open() {
  handle_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle_ < 0) return false;
  // The zeroed address leaves the port at 0, so bind takes a port of the system's choosing and
  // getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  if (listen(handle_, 4) != 0) return false;
  if (getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  port_ = ntohs(address.sin_port);
  return true;
}

int AgentListener::accept(int timeoutMs) {
  pollfd watch{handle_, POLLIN, 0};
  // poll gives 0 on timeout and -1 on error; both return -1 without calling accept4.
  if (poll(&watch, 1, timeoutMs) != 1) return -1;
  int connection = accept4(handle_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return -1;
  timeval limit{kReceiveTimeLimitSeconds, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return connection;
}
