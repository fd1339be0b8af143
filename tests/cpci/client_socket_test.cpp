// SPDX-License-Identifier: Apache-2.0
// ClientSocket: line framing of received bytes, whole writes, trace dumps.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent_side/loopback_listener.h"
#include "cpci/client_socket.h"
#include "platform/system_error.h"
#include "platform/trace_control.h"
#include "support/system_kind.h"
#include "support/test_agent.h"
#include "support/trace_capture.h"
#include "support/wine.h"

using namespace cpci;

namespace {

const char kNoNewline[] = "Did not find newline, continue reading";

class ClientSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent.listening());
    ASSERT_TRUE(socket.open());
    ASSERT_TRUE(agent.accept());
  }

  std::string receive() {
    StringBuffer line(256);
    EXPECT_TRUE(socket.receive(line));
    return std::string(line.text(), static_cast<size_t>(line.length()));
  }

  TestAgent agent;
  ClientSocket socket{agent.port(), "127.0.0.1"};
};

// Counts "Did not find newline" records as they are written, so that a
// sender can wait until the receiver has taken each piece in a read of its own.
class NewlineWatch {
 public:
  NewlineWatch() { trace_control::setSink(&NewlineWatch::note, this); }

  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return seen_.wait_for(lock, std::chrono::seconds(5), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  static void note(const char*, int, const char* text, void* user) {
    auto* watch = static_cast<NewlineWatch*>(user);
    if (std::string(text) != kNoNewline) return;
    std::lock_guard<std::mutex> lock(watch->mutex_);
    ++watch->count_;
    watch->seen_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable seen_;
  int count_ = 0;
};

TEST_F(ClientSocketTest, ALineInThreeReadsIsOneMessage) {
  TraceCapture capture;
  NewlineWatch watch;
  std::thread sender([&] {
    agent.send("<dataRequest ");
    if (!watch.waitFor(1)) return;
    agent.send("id=\"7\">");
    if (!watch.waitFor(2)) return;
    agent.send("</dataRequest>\n");
  });
  EXPECT_EQ(receive(), "<dataRequest id=\"7\"></dataRequest>");
  sender.join();
  EXPECT_EQ(watch.count(), 2);
}

TEST_F(ClientSocketTest, EachLineIsOneMessageHowEverTheBytesArrive) {
  TraceCapture capture;
  ASSERT_TRUE(agent.send("first\nsecond\nthi"));
  EXPECT_EQ(receive(), "first");
  EXPECT_EQ(receive(), "second");
  ASSERT_TRUE(agent.send("rd\n\nlast\n"));
  agent.closeConnection();
  EXPECT_EQ(receive(), "third");
  EXPECT_EQ(receive(), "");
  EXPECT_EQ(receive(), "last");
  EXPECT_EQ(capture.count(kNoNewline), 0);

  StringBuffer line(16);
  EXPECT_FALSE(socket.receive(line));
  // A normal end, said as one: no error record.
  EXPECT_TRUE(capture.has("the agent closed the connection", "ClientSocket::receive"));
  EXPECT_EQ(capture.severityOf("the agent closed the connection"), TRC_SEVERITY_INFO);
  for (const TraceRecord& r : capture.records) EXPECT_NE(r.severity, TRC_SEVERITY_ERROR) << r.text;
}

// A connection that the agent's side resets is a failure, said in the
// system's words.
TEST_F(ClientSocketTest, AResetConnectionIsAReceiveErrorInWords) {
#ifdef _WIN32
  if (runningUnderWine()) GTEST_SKIP() << "Wine's receive reports a reset connection as closed";
#endif
  TraceCapture capture;
  agent.resetConnection();
  StringBuffer line(16);
  EXPECT_FALSE(socket.receive(line));
  std::vector<std::string> errors;
  for (const TraceRecord& r : capture.records) {
    if (r.severity == TRC_SEVERITY_ERROR) errors.push_back(r.text);
  }
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(capture.texts());
  std::string reset = std::to_string(kOnWindows ? 10054 : ECONNRESET);
  EXPECT_EQ(errors[0], "socket receive error: " + reset + " (" +
                           platform::SystemErrorText(static_cast<unsigned long>(std::stoi(reset))).text + ")");
}

TEST_F(ClientSocketTest, ANulByteSpoilsOnlyItsOwnLine) {
  ASSERT_TRUE(agent.send(std::string("ab\0cd\nnext\n", 11)));
  EXPECT_EQ(receive(), std::string("ab\0cd", 5));
  EXPECT_EQ(receive(), "next");
}

TEST_F(ClientSocketTest, AnAgentThatClosesMidLineEndsTheReceive) {
  TraceCapture capture;
  ASSERT_TRUE(agent.send("<shutd"));
  agent.closeConnection();
  StringBuffer line(16);
  EXPECT_FALSE(socket.receive(line));
}

TEST_F(ClientSocketTest, LongLinesAndMessagesPassWhole) {
  TraceCapture capture(TRC_ERROR);
  std::string longLine(3 * 1024 * 1024 + 17, 'x');
  for (size_t i = 0; i < longLine.size(); i += 4093) longLine[i] = static_cast<char>('a' + i % 26);
  std::thread sender([&] { agent.sendLine(longLine); });
  EXPECT_EQ(receive(), longLine);
  sender.join();

  StringBuffer message(longLine.c_str());
  message.append("\n");
  std::string arrived;
  std::thread reader([&] { agent.readLine(&arrived, 10000); });
  EXPECT_TRUE(socket.write(message));
  reader.join();
  EXPECT_EQ(arrived, longLine);
}

// A line over the limit is dropped as it arrives, up to its line feed, with
// one record; the bytes after that line feed are the next line. The line is
// sent after some lines that fit, so that its bytes arrive while others are
// held, and its line feed may come in the same read as its last bytes or in
// a later one.
TEST_F(ClientSocketTest, ALineOverTheLimitIsDroppedAndTheNextOneHandedOut) {
  const char kDropped[] = "Request line longer than 16777216 bytes dropped";
  const std::string atLimit(ClientSocket::kLineLimit, 'a');
  const std::string overLimit(ClientSocket::kLineLimit + 1, 'b');
  const std::string farOver(3 * ClientSocket::kLineLimit, 'c');
  // A long line shows as its length and first bytes.
  auto shown = [](const std::string& line) {
    return line.size() <= 64 ? line : std::to_string(line.size()) + " bytes: " + line.substr(0, 8) + "...";
  };
  TraceCapture capture(TRC_ERROR);
  std::thread sender([&] {
    agent.send("first\n" + atLimit + "\n" + overLimit + "\nsecond\n");
    agent.send(farOver);
    agent.send("\nthird\n");
  });
  EXPECT_EQ(shown(receive()), "first");
  EXPECT_EQ(shown(receive()), shown(atLimit));
  EXPECT_EQ(shown(receive()), "second");
  EXPECT_EQ(capture.count(kDropped), 1);
  EXPECT_EQ(shown(receive()), "third");
  EXPECT_EQ(capture.count(kDropped), 2);
  socket.close();  // a sender left with bytes nobody reads fails instead of waiting
  sender.join();
}

// After a long line the storage for received bytes is small again, whether
// the line was handed out or dropped.
TEST_F(ClientSocketTest, StorageGrownForALongLineIsGivenBack) {
  TraceCapture capture(TRC_ERROR);
  for (size_t length : {size_t{3} << 20, size_t{ClientSocket::kLineLimit} + 4096}) {
    std::thread sender([&] { agent.send(std::string(length, 'x') + "\nnext\n"); });
    StringBuffer line(256);
    EXPECT_TRUE(socket.receive(line));
    if (length <= static_cast<size_t>(ClientSocket::kLineLimit)) {
      EXPECT_EQ(line.length(), static_cast<int32_t>(length));
      EXPECT_LE(socket.pendingCapacity(), ClientSocket::kKeptCapacity);
      EXPECT_TRUE(socket.receive(line));
    }
    EXPECT_EQ(line.length(), 4) << "not the line after the long one";
    EXPECT_LE(socket.pendingCapacity(), ClientSocket::kKeptCapacity) << length;
    sender.join();
  }
}

TEST_F(ClientSocketTest, TrafficIsDumpedUnderItsCaptions) {
  TraceCapture capture;
  StringBuffer message("hello\n");
  ASSERT_TRUE(socket.write(message));
  ASSERT_TRUE(agent.sendLine("world"));
  EXPECT_EQ(receive(), "world");
  std::string handle = std::to_string(socket.handle());
  EXPECT_TRUE(capture.has("send on socket " + handle + " \n", "ClientSocket::write"));
  EXPECT_TRUE(capture.has("receive on socket " + handle + " \n", "ClientSocket::receive"));
}

TEST(ClientSocketOpenTest, ConnectingRecordsTheSocketAndTheAddress) {
  TestAgent agent;
  TraceCapture capture;
  ClientSocket socket(agent.port(), "127.0.0.1");
  ASSERT_TRUE(socket.open());
  std::string handle = std::to_string(socket.handle());
  EXPECT_TRUE(capture.has("ClientSocket initialized socket for ipaddr 127.0.0.1 port " + std::to_string(agent.port())));
  EXPECT_TRUE(capture.has("Opened socket " + handle));
  EXPECT_TRUE(capture.has("Connect successful for socket " + handle + " addr 127.0.0.1 port " +
                          std::to_string(agent.port())));
  EXPECT_TRUE(capture.sleeps.empty());
}

// The attempts to connect, counted through the sleeps between them: an
// agent that starts listening during the n-th sleep is reached by attempt
// n + 1, if there is one. No second of real waiting.
struct LateAgent {
  static void sleep(int seconds) {
    sleeps.push_back(seconds);
    std::string error;
    if (static_cast<int>(sleeps.size()) == listenDuringSleep) {
      EXPECT_TRUE(listener->listen(port, &error)) << error;
    }
  }
  static inline std::vector<int> sleeps;
  static inline int listenDuringSleep = 0;
  static inline int port = 0;
  static inline LoopbackListener* listener = nullptr;
};

TEST(ClientSocketOpenTest, FourAttemptsWithSleepsOf2To16Seconds) {
  struct Case {
    int listenDuringSleep;
    bool connected;
    std::vector<int> sleeps;
  } cases[] = {
      {1, true, {2}}, {3, true, {2, 4, 8}}, {4, false, {2, 4, 8, 16}}, {0, false, {2, 4, 8, 16}}};
  for (const Case& c : cases) {
    TestAgent absent;
    absent.stopListening();
    LoopbackListener late;
    TraceCapture capture;
    LateAgent::sleeps.clear();
    LateAgent::listenDuringSleep = c.listenDuringSleep;
    LateAgent::port = absent.port();
    LateAgent::listener = &late;
    trace_control::setSleeper(LateAgent::sleep);
    ClientSocket socket(absent.port(), "127.0.0.1");
    EXPECT_EQ(socket.open(), c.connected) << "listening from sleep " << c.listenDuringSleep;
    EXPECT_EQ(LateAgent::sleeps, c.sleeps) << "listening from sleep " << c.listenDuringSleep;
    int attempts = 0;
    for (const TraceRecord& record : capture.records) attempts += record.text.rfind("Opened socket ", 0) == 0;
    EXPECT_EQ(attempts, static_cast<int>(c.sleeps.size()) + (c.connected ? 1 : 0));
  }
}

}  // namespace
