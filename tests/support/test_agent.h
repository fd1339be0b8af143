// SPDX-License-Identifier: Apache-2.0
// TestAgent: the agent's side of the loopback connection, for tests of the
// provider library and of the processes built on it. It listens on an
// ephemeral port of 127.0.0.1, accepts one connection at a time, and reads
// and writes lines. Every wait has a time limit, so that a test fails rather
// than hangs.
#ifndef KV_TESTS_SUPPORT_TEST_AGENT_H
#define KV_TESTS_SUPPORT_TEST_AGENT_H

#include <string>

#include "agent_side/line_connection.h"
#include "agent_side/loopback_listener.h"

class TestAgent {
 public:
  // Starts listening; listening() tells whether that worked.
  TestAgent();
  TestAgent(const TestAgent&) = delete;
  TestAgent& operator=(const TestAgent&) = delete;

  bool listening() const { return listener_.listening(); }
  int port() const { return listener_.port(); }

  // Accepts the next connection (closing the current one); false when none
  // comes within the time.
  bool accept(int timeoutMs = 5000);
  // The next line without its line feed; false when no whole line arrives
  // within the time or the peer closes first.
  bool readLine(std::string* line, int timeoutMs = 5000) {
    return connection_.readLine(timeoutMs, line) == LineConnection::Wait::kReady;
  }
  // The next line handed to `take` piece by piece as it arrives, without its
  // line feed, so that a line of any size need not be held; kReady once it
  // ended.
  LineConnection::Wait readLinePieces(int timeoutMs, const LineConnection::PieceSink& take) {
    return connection_.readLinePieces(timeoutMs, take);
  }
  // Whatever arrives until `waitMs` pass without a byte (bytes already held
  // by readLine included); empty when nothing was sent.
  std::string readAvailable(int waitMs = 100) { return connection_.readAvailable(waitMs); }
  // True when the peer closes the connection within the time; bytes that
  // arrive before the close are kept for readLine.
  bool waitForClose(int timeoutMs = 5000) { return connection_.waitForClose(timeoutMs); }

  // Sends the bytes as they are, or the line with a line feed added.
  bool send(const std::string& bytes) { return connection_.send(bytes); }
  bool sendLine(const std::string& line) { return send(line + "\n"); }

  // Closes the connection with a normal close, or with a reset so that the
  // peer's next write fails at once.
  void closeConnection() { connection_.close(); }
  void resetConnection() { connection_.close(true); }
  // Stops listening; connections not yet accepted are refused.
  void stopListening() { listener_.close(); }

 private:
  LoopbackListener listener_;
  LineConnection connection_;
};

#endif  // KV_TESTS_SUPPORT_TEST_AGENT_H
