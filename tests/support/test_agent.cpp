#include "support/test_agent.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

TestAgent::TestAgent() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    stopListening();
    return;
  }
  port_ = ntohs(address.sin_port);
}

TestAgent::~TestAgent() {
  closeConnection();
  stopListening();
}

bool TestAgent::accept(int timeoutMs) {
  closeConnection();
  if (listener_ < 0 || !waitReadable(listener_, timeoutMs)) return false;
  connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection_ < 0) return false;
  int on = 1;
  setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

int TestAgent::readSome(int timeoutMs) {
  if (connection_ < 0) return -1;
  if (!waitReadable(connection_, timeoutMs)) return 0;
  char chunk[65536];
  ssize_t n;
  do {
    n = recv(connection_, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return -1;
  received_.append(chunk, static_cast<size_t>(n));
  return 1;
}

bool TestAgent::readLine(std::string* line, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t searched = 0;  // only new bytes are searched, so a long line stays linear
  size_t end;
  while ((end = received_.find('\n', searched)) == std::string::npos) {
    searched = received_.size();
    if (readSome(remainingMs(deadline)) <= 0) return false;
  }
  line->assign(received_, 0, end);
  received_.erase(0, end + 1);
  return true;
}

std::string TestAgent::readAvailable(int waitMs) {
  while (readSome(waitMs) > 0) {
  }
  std::string all;
  all.swap(received_);
  return all;
}

bool TestAgent::waitForClose(int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int rc = readSome(remainingMs(deadline));
    if (rc < 0) return true;
    if (rc == 0) return false;
  }
}

bool TestAgent::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void TestAgent::closeConnection() {
  if (connection_ >= 0) close(connection_);
  connection_ = -1;
  received_.clear();
}

void TestAgent::resetConnection() {
  if (connection_ >= 0) {
    linger immediate{1, 0};
    setsockopt(connection_, SOL_SOCKET, SO_LINGER, &immediate, sizeof immediate);
  }
  closeConnection();
}

void TestAgent::stopListening() {
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}
