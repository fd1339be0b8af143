// SPDX-License-Identifier: Apache-2.0
// Line framing over a loopback socket. Reads go through one large chunk, so
// that a response of hundreds of megabytes takes few reads, and only bytes
// not yet searched are searched for the line feed, so that a long line costs
// time in proportion to its length.
#include "agent_side/line_connection.h"

#include <chrono>
#include <cstring>

namespace {

// Each receive asks for up to 1 MiB at once; chunk_ grows to this size only at the first receive,
// so a connection that never reads allocates nothing.
constexpr size_t kChunkBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a deadline already past still allows one check for bytes that have arrived,
// with no waiting.
int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

LineConnection::~LineConnection() { close(); }

// Closing first also drops the held bytes and the peer-closed mark, so nothing left from the
// previous connection is read as a line of the new one.
void LineConnection::adopt(SocketHandle handle) {
  close();
  handle_ = handle;
}

// Resets every field even when no socket is held, which leaves the object ready for adopt().
void LineConnection::close(bool reset) {
  if (handle_ != kNoSocket) loopback_socket::closeSocket(handle_, reset);
  handle_ = kNoSocket;
  peerClosed_ = false;
  held_.clear();
  searched_ = 0;
  received_ = 0;
}

// sendSome may take fewer bytes than asked, so the loop sends the rest. A count of 0 or an error
// ends with false. Empty `bytes` returns true without checking the socket.
bool LineConnection::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (handle_ == kNoSocket) return false;
    long count = loopback_socket::sendSome(handle_, bytes.data() + sent, bytes.size() - sent);
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

// received_ is cleared first so it never describes an earlier chunk after a timeout or close. Once
// peerClosed_ is set, every later call returns kClosed without touching the socket.
LineConnection::Wait LineConnection::receiveChunk(int milliseconds) {
  received_ = 0;
  if (handle_ == kNoSocket || peerClosed_) return Wait::kClosed;
  int ready = loopback_socket::waitReadable(handle_, milliseconds);
  if (ready == 0) return Wait::kTimedOut;
  if (chunk_.empty()) chunk_.resize(kChunkBytes);
  // A failed wait is treated like a failed read: both, and a 0-byte read, mark the peer closed.
  long count = ready < 0 ? -1 : loopback_socket::receiveSome(handle_, chunk_.data(), chunk_.size());
  if (count <= 0) {
    peerClosed_ = true;
    return Wait::kClosed;
  }
  received_ = static_cast<size_t>(count);
  return Wait::kReady;
}

void LineConnection::holdChunk() {
  held_.append(chunk_.data(), received_);
  received_ = 0;
}

LineConnection::Wait LineConnection::readLine(int milliseconds, std::string* line) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  size_t end;
  // Searching starts at searched_. For example, with 10 bytes held and no line feed, a 5-byte
  // chunk is searched only from offset 10.
  while ((end = held_.find('\n', searched_)) == std::string::npos) {
    // Set before waiting, so that after a timeout the next call skips the bytes already searched.
    searched_ = held_.size();
    Wait wait = receiveChunk(millisecondsLeft(deadline));
    if (wait != Wait::kReady) return wait;
    holdChunk();
  }
  if (end + 1 == held_.size()) {
    // The usual case: the line is all that is held, and it moves out whole.
    line->swap(held_);
    line->pop_back();
    held_.clear();
  } else {
    // Example: held "ab\ncd" gives the line "ab" and leaves "cd".
    line->assign(held_, 0, end);
    held_.erase(0, end + 1);
  }
  // The bytes left after the line feed were never searched, so the search starts over.
  searched_ = 0;
  return Wait::kReady;
}

LineConnection::Wait LineConnection::readLinePieces(int milliseconds, const PieceSink& take) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // The held bytes are searched from the start, not from searched_.
  size_t end = held_.find('\n');
  if (end != std::string::npos) {
    take(held_.data(), end);
    held_.erase(0, end + 1);
    searched_ = 0;
    return Wait::kReady;
  }
  // Held bytes go out as the first piece before any receive, so pieces arrive in order. After a
  // timeout nothing is held back.
  if (!held_.empty()) take(held_.data(), held_.size());
  held_.clear();
  searched_ = 0;
  for (;;) {
    Wait wait = receiveChunk(millisecondsLeft(deadline));
    if (wait != Wait::kReady) return wait;
    const char* data = chunk_.data();
    const void* lineFeed = std::memchr(data, '\n', received_);
    if (lineFeed == nullptr) {
      take(data, received_);
      continue;
    }
    // Example: received_ 10, line feed at offset 3: 3 bytes go to `take`, and the 6 bytes after
    // the line feed are held.
    size_t length = static_cast<size_t>(static_cast<const char*>(lineFeed) - data);
    take(data, length);
    held_.assign(data + length + 1, received_ - length - 1);
    received_ = 0;
    return Wait::kReady;
  }
}

bool LineConnection::waitReadable(int milliseconds) const {
  // A failed wait (-1) also counts as readable.
  return handle_ != kNoSocket && loopback_socket::waitReadable(handle_, milliseconds) != 0;
}

bool LineConnection::takeUnfinishedLine(std::string* line) {
  // Returns a line only when readLine could no longer complete it: the peer has closed and no line
  // feed is held.
  if (!peerClosed_ || held_.empty() || held_.find('\n') != std::string::npos) return false;
  line->swap(held_);
  held_.clear();
  searched_ = 0;
  return true;
}

std::string LineConnection::readAvailable(int quietMilliseconds) {
  while (receiveChunk(quietMilliseconds) == Wait::kReady) holdChunk();
  std::string all;
  all.swap(held_);
  searched_ = 0;
  return all;
}

bool LineConnection::waitForClose(int milliseconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    Wait wait = receiveChunk(millisecondsLeft(deadline));
    if (wait == Wait::kClosed) return true;
    if (wait == Wait::kTimedOut) return false;
    holdChunk();
  }
}

long long LineConnection::discardUntilClosed(int milliseconds) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Held bytes count toward the total. Received chunks are counted but never held.
  long long total = static_cast<long long>(held_.size());
  held_.clear();
  searched_ = 0;
  for (;;) {
    Wait wait = receiveChunk(millisecondsLeft(deadline));
    if (wait == Wait::kClosed) return total;
    // Returns -1 even though the bytes counted so far are already dropped.
    if (wait == Wait::kTimedOut) return -1;
    total += static_cast<long long>(received_);
  }
}
