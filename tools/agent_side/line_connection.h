// SPDX-License-Identifier: Apache-2.0
// LineConnection: the agent's end of one accepted provider connection, read
// as lines (a line ends with a line feed, which is never handed out) and
// written as bytes. Every wait has a time limit, so that a caller notices a
// silent provider instead of hanging. Bytes received but not yet handed out
// are kept for the next read.
#ifndef KV_TOOLS_AGENT_SIDE_LINE_CONNECTION_H
#define KV_TOOLS_AGENT_SIDE_LINE_CONNECTION_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "agent_side/loopback_socket.h"

class LineConnection {
 public:
  enum class Wait { kReady, kTimedOut, kClosed };
  // Receives the pieces of one line in order.
  using PieceSink = std::function<void(const char* data, size_t length)>;

  LineConnection() = default;
  ~LineConnection();
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  // Takes over `handle` (an accepted socket), closing what it held before.
  void adopt(SocketHandle handle);
  bool connected() const { return handle_ != kNoSocket; }
  SocketHandle handle() const { return handle_; }

  // Writes all of `bytes`; false when the connection is gone.
  bool send(const std::string& bytes);

  // The next line within `milliseconds` (0: only what has arrived already).
  // kClosed once the peer has closed and no whole line is left; bytes after
  // the last line feed then stay for takeUnfinishedLine().
  Wait readLine(int milliseconds, std::string* line);
  // The same, for lines too large to keep: hands each piece to `take` as it
  // arrives. After kTimedOut or kClosed the pieces handed are all there was.
  Wait readLinePieces(int milliseconds, const PieceSink& take);
  // After the peer's close: the bytes after the last line feed, if any.
  bool takeUnfinishedLine(std::string* line);
  // Whether a whole line has been received and not handed out yet.
  bool holdsLine() const { return held_.find('\n') != std::string::npos; }
  // True when, within `milliseconds`, the socket has something to read:
  // bytes, or the peer's close. Reads nothing.
  bool waitReadable(int milliseconds) const;

  // Everything received until `quietMilliseconds` pass without a byte, with
  // the bytes already held; empty when nothing came.
  std::string readAvailable(int quietMilliseconds);
  // True when the peer closes within the time; bytes that arrive before
  // the close are kept for the reads.
  bool waitForClose(int milliseconds);
  // Receives and drops everything up to the peer's close (or a failed
  // read); the count of bytes, held ones included, or -1 when time ran out.
  long long discardUntilClosed(int milliseconds);

  // Closes the connection; with `reset` the peer's next write fails at once.
  void close(bool reset = false);

 private:
  // Receives what arrives within `milliseconds` into chunk_[0, received_).
  Wait receiveChunk(int milliseconds);
  // Moves the received chunk behind the held bytes.
  void holdChunk();

  SocketHandle handle_ = kNoSocket;
  bool peerClosed_ = false;
  std::string held_;      // received, not yet handed out
  size_t searched_ = 0;   // held_[0, searched_) holds no line feed
  std::vector<char> chunk_;
  size_t received_ = 0;
};

#endif  // KV_TOOLS_AGENT_SIDE_LINE_CONNECTION_H
