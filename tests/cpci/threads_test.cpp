// SPDX-License-Identifier: Apache-2.0
// Threads of one provider against cp_CloseConnection and against each
// other: a close ends every call under way as a dropped connection would and
// frees nothing that a thread still uses; a thread that holds the
// connection for its stream is refused at once instead of waiting for
// itself; a thread waiting for the connection wakes when it is shut down;
// ids of one group may be answered at the same time. make tsan runs these
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cpci/client_socket.h"
#include "library_fixture.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

// Long enough for a thread that was started to be waiting in its call.
constexpr auto kSettle = std::chrono::milliseconds(300);

class ThreadsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }

  // Opens `id` for `groupName` (a task request when null).
  void open(const std::string& id, const char* groupName) {
    ASSERT_EQ(cpci::openRequestId(id.c_str(), groupName != nullptr ? group(groupName) : nullptr),
              cpci::OpenedId::kOpened);
  }

  // Begins a stream for the open data id `id` and feeds it rows until its
  // first piece has gone out, so that it holds the connection.
  CPDataStream* streamHoldingTheConnection(const std::string& id) {
    open(id, "Packet_References");
    CPDataStream* stream = nullptr;
    EXPECT_EQ(cp_BeginDataResponse(id.c_str(), nullptr, 0, &stream), 0);
    const std::string value(100 * 1024, 's');
    const char* row[] = {value.c_str()};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cp_StreamAttributeValues(stream, row, 1), 0);
    EXPECT_TRUE(cpci::connection->heldByThisThread());
    return stream;
  }
};

// Repeats `call` until it fails, which a close must bring about, and hands
// back its last result.
int untilItFails(const std::function<int()>& call) {
  for (;;) {
    int rc = call();
    if (rc != 0) return rc;
  }
}

TEST_F(ThreadsTest, AWaitingThreadWakesAsForADroppedConnection) {
  std::atomic<int> result{1};
  std::atomic<int> type{-1};
  std::thread waiter([&] {
    CPRequest* request = nullptr;
    result = cp_WaitForRequest(&request);
    type = request != nullptr ? request->type : -1;
    cp_FreeRequest(request);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(cp_CloseConnection(), 0);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(type, CP_SHUTDOWN);
  EXPECT_EQ(cpci::connection, nullptr);
  EXPECT_TRUE(agent.waitForClose());
  CPRequest* request = nullptr;
  EXPECT_EQ(cp_WaitForRequest(&request), -4) << "a wait after the close";
  cp_FreeRequest(request);
}

// The agent reads nothing, so that every sender soon waits in a send or for
// its turn; the close ends all of them: -5 for the call under way, -4 for
// a call after it.
TEST_F(ThreadsTest, SendersWaitingForTheAgentFailAtTheClose) {
  const std::string value(1024 * 1024, 'v');
  const char* row[] = {value.c_str()};
  constexpr int kIds = 200;  // far more than the connection takes unread
  for (int i = 0; i < kIds; ++i) open("d" + std::to_string(i), "Packet_References");
  std::vector<std::thread> senders;
  std::vector<int> results(3, 0);
  senders.emplace_back([&] { results[0] = untilItFails([&] { return cp_SendEventData(row, 1, &epoch); }); });
  senders.emplace_back([&] { results[1] = untilItFails([&] { return cp_SendEventError(3, &epochAll, "n"); }); });
  senders.emplace_back([&] {
    for (int i = 0; i < kIds && results[2] == 0; ++i) {
      std::string id = "d" + std::to_string(i);
      results[2] = cp_SetAttributeValues(row, 1, id.c_str());
      if (results[2] == 0) results[2] = cp_SendData(id.c_str());
    }
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(cp_CloseConnection(), 0);
  for (std::thread& sender : senders) sender.join();
  for (int rc : results) EXPECT_TRUE(rc == -5 || rc == -4) << rc;
  EXPECT_EQ(cpci::idTable, nullptr);
}

TEST_F(ThreadsTest, AStreamWaitingForTheAgentTakesNothingMoreAfterTheClose) {
  open("big", "Packet_References");
  std::atomic<int> fed{0};
  std::atomic<int> ended{0};
  std::thread streamer([&] {
    CPDataStream* stream = nullptr;
    ASSERT_EQ(cp_BeginDataResponse("big", nullptr, 0, &stream), 0);
    const std::string value(1024 * 1024, 'b');
    const char* row[] = {value.c_str()};
    fed = untilItFails([&] { return cp_StreamAttributeValues(stream, row, 1); });
    ended = cp_EndDataResponse(stream);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(cp_CloseConnection(), 0);
  streamer.join();
  EXPECT_EQ(fed, -5);
  EXPECT_EQ(ended, -5);
}

// The thread that streams holds the connection from the first piece on: a
// message of its own would wait for it behind itself. Each such call is
// refused at once and changes nothing; once the stream ended, they go out.
TEST_F(ThreadsTest, AThreadHoldingTheConnectionIsRefusedOtherSendsAtOnce) {
  open("d", "Epoch");
  open("t", nullptr);
  open("e", "Epoch_All");
  const char* row[] = {"r"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "d"), 0);
  CPDataStream* stream = streamHoldingTheConnection("s");
  CPDataStream* second = nullptr;
  ASSERT_EQ(cp_BeginDataResponse("e", nullptr, 0, &second), 0) << "beginning sends nothing";

  TraceCapture capture(TRC_ERROR);
  EXPECT_EQ(cp_SendEventData(row, 1, &epoch), -4);
  EXPECT_EQ(cp_SendEventError(1, &epoch), -4);
  EXPECT_EQ(cp_SendData("d"), -4);
  EXPECT_EQ(cp_SendError(1, "d"), -4);
  EXPECT_EQ(cp_SendTaskRC(0, "t"), -4);
  EXPECT_EQ(cp_StreamAttributeValues(second, row, 1), -4);
  EXPECT_EQ(cp_EndDataResponse(second), -4);
  EXPECT_EQ(cp_AbandonDataResponse(second, 2), -4);
  EXPECT_EQ(capture.count("Called while this thread holds the connection for a data response that it streams."), 8);

  EXPECT_EQ(cp_EndDataResponse(stream), 0);
  std::string line;
  ASSERT_TRUE(agent.readLine(&line));
  EXPECT_EQ(line.substr(0, 22), "<dataResponse id=\"s\"><");
  EXPECT_EQ(cp_SendData("d"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"d\"><attrGroup name=\"Epoch\"><in><al><a v=\"r\"/></al></in></attrGroup>"
                        "</dataResponse>");
  EXPECT_EQ(cp_SendTaskRC(0, "t"), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"t\" rc=\"0\"/>");
  EXPECT_EQ(cp_StreamAttributeValues(second, row, 1), 0);
  EXPECT_EQ(cp_EndDataResponse(second), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"e\"><attrGroup name=\"Epoch_All\"><in><al><a v=\"r\"/></al></in>"
                        "</attrGroup></dataResponse>");
}

// Another thread's message waits for the stream to end; when the stream is
// cut instead, which shuts the connection down, the waiter wakes and fails.
TEST_F(ThreadsTest, AThreadWaitingForTheConnectionWakesWhenItIsShutDown) {
  CPDataStream* stream = streamHoldingTheConnection("s");
  std::atomic<int> result{1};
  std::thread waiter([&] {
    const char* row[] = {"e"};
    result = cp_SendEventData(row, 1, &epoch);
  });
  std::this_thread::sleep_for(kSettle);
  EXPECT_EQ(result, 1) << "the event waits for the stream";
  TraceCapture capture(TRC_ERROR);
  EXPECT_EQ(cp_AbandonDataResponse(stream, 2), -5);
  waiter.join();
  EXPECT_EQ(result, -5);
  EXPECT_TRUE(capture.has("The connection was shut down: message not sent", "ClientSocket::write"));
  EXPECT_EQ(agent.readAvailable().find("<pureEvent"), std::string::npos);
}

// Two threads answer ids of one group at the same time, each id with rows
// of its own; every response carries exactly its own id's rows.
TEST_F(ThreadsTest, IdsOfOneGroupAreAnsweredAtTheSameTime) {
  constexpr int kIdsPerThread = 200;
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < kIdsPerThread; ++i) open("t" + std::to_string(t) + "-" + std::to_string(i), "Epoch");
  }
  std::vector<std::string> lines;
  std::thread reader([&] {
    std::string line;
    while (lines.size() < 2 * kIdsPerThread && agent.readLine(&line, 10000)) lines.push_back(line);
  });
  std::vector<std::thread> answerers;
  for (int t = 0; t < 2; ++t) {
    answerers.emplace_back([t] {
      for (int i = 0; i < kIdsPerThread; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        for (int r = 0; r < 3; ++r) {
          std::string value = id + "/" + std::to_string(r);
          const char* row[] = {value.c_str()};
          EXPECT_EQ(cp_SetAttributeValues(row, 1, id.c_str()), 0);
        }
        EXPECT_EQ(cp_SendData(id.c_str()), 0);
      }
    });
  }
  for (std::thread& answerer : answerers) answerer.join();
  reader.join();
  ASSERT_EQ(lines.size(), 2u * kIdsPerThread);
  for (const std::string& line : lines) {
    size_t start = line.find("id=\"") + 4;
    std::string id = line.substr(start, line.find('"', start) - start);
    std::string rows;
    for (int r = 0; r < 3; ++r) rows += "<in><al><a v=\"" + id + "/" + std::to_string(r) + "\"/></al></in>";
    EXPECT_EQ(line, "<dataResponse id=\"" + id + "\"><attrGroup name=\"Epoch\">" + rows + "</attrGroup></dataResponse>");
  }
}

}  // namespace
