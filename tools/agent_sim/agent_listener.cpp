// The listening side of agent_sim on POSIX sockets: bind to loopback,
// accept one provider, frame its bytes into lines, all with poll() time
// limits so that nothing waits for ever.
#include "agent_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// poll() on one descriptor, restarted after signals with the time left.
int pollFor(int handle, int milliseconds) {
  // The deadline is fixed once, so a restart after a signal waits only for what is left: a 1000 ms
  // wait interrupted after 300 ms resumes with about 700. A ready poll, a timed-out poll or any
  // other failure is returned as it is.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    pollfd watch{handle, POLLIN, 0};
    int rc = poll(&watch, 1, milliseconds);
    if (rc >= 0 || errno != EINTR) return rc;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    milliseconds = left > 0 ? static_cast<int>(left) : 0;
  }
}

// Setting the handle to -1 makes a second close a no-op, so the destructor can call this after
// accept or closeConnection already closed it.
void closeHandle(int* handle) {
  if (*handle >= 0) ::close(*handle);
  *handle = -1;
}

}  // namespace

AgentListener::~AgentListener() {
  closeHandle(&connection_);
  closeHandle(&listener_);
}

bool AgentListener::listen(int port, std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = std::string("cannot open a socket: ") + std::strerror(errno);
    return false;
  }
  int on = 1;
  // Lets the port be bound again while an earlier run's connection still lingers.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    closeHandle(&listener_);
    return false;
  }
  socklen_t length = sizeof address;
  // Reads back the port actually bound, so that after listen(0) port() gives the one the system
  // chose.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return true;
}

AgentListener::Wait AgentListener::accept(int milliseconds) {
  int rc = pollFor(listener_, milliseconds);
  if (rc == 0) return Wait::kTimedOut;
  if (rc < 0) return Wait::kClosed;
  connection_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  // A connection that vanished before accept4, or a signal, counts as a timeout, so the caller can
  // wait again on the listener, which is still open.
  if (connection_ < 0) return errno == EAGAIN || errno == EINTR ? Wait::kTimedOut : Wait::kClosed;
  int on = 1;
  // Each line is sent whole, so the small-packet delay is turned off and short lines go out at
  // once.
  setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Closing the listener after the first connection keeps any further provider from connecting.
  closeHandle(&listener_);
  return Wait::kReady;
}

bool AgentListener::send(const std::string& line) {
  size_t sent = 0;
  while (connection_ >= 0 && sent < line.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into a failure instead of SIGPIPE; partial
    // writes loop until the whole line is out.
    ssize_t rc = ::send(connection_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    sent += static_cast<size_t>(rc);
  }
  return connection_ >= 0;
}

bool AgentListener::takeLine(std::string* line) {
  size_t end = buffer_.find('\n');
  if (end == std::string::npos) return false;
  line->assign(buffer_, 0, end);
  buffer_.erase(0, end + 1);
  return true;
}

AgentListener::Wait AgentListener::fill(int milliseconds) {
  // peerClosed_ stays set, so after the end of the stream no call polls again.
  if (connection_ < 0 || peerClosed_) return Wait::kClosed;
  int rc = pollFor(connection_, milliseconds);
  if (rc == 0) return Wait::kTimedOut;
  char chunk[4096];
  ssize_t count = rc < 0 ? -1 : ::recv(connection_, chunk, sizeof chunk, 0);
  if (count < 0 && errno == EINTR) return Wait::kTimedOut;
  // Zero bytes is the peer's orderly close; a failed poll or recv is taken as a close too.
  if (count <= 0) {
    peerClosed_ = true;
    return Wait::kClosed;
  }
  buffer_.append(chunk, static_cast<size_t>(count));
  return Wait::kReady;
}

AgentListener::Wait AgentListener::readLine(int milliseconds, std::string* line) {
  // One deadline covers every fill, so several partial arrivals cannot stretch the wait. Buffered
  // whole lines come out before any read: with "a", a line feed and "b" buffered, the call returns
  // "a" at once, and after the close it returns "b" and then kClosed.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (takeLine(line)) return Wait::kReady;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    Wait filled = fill(left > 0 ? static_cast<int>(left) : 0);
    if (filled == Wait::kTimedOut) return Wait::kTimedOut;
    if (filled == Wait::kClosed) {
      if (buffer_.empty()) return Wait::kClosed;
      line->swap(buffer_);
      buffer_.clear();
      return Wait::kReady;
    }
  }
}

void AgentListener::closeConnection() {
  closeHandle(&connection_);
  buffer_.clear();
}
