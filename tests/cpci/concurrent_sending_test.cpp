// SPDX-License-Identifier: Apache-2.0
// Two threads of a provider that send on one connection at the same time:
// every message arrives whole, as one line of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "library_fixture.h"

using namespace cpci;

namespace {

class ConcurrentSendingTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }
};

// Messages of a megabyte do not fit in the socket's buffers at once, and
// the agent starts reading only once both threads are sending: a send that
// is not held whole then gives way to the other thread's in the middle of
// its message.
TEST_F(ConcurrentSendingTest, EveryMessageArrivesWholeOnALineOfItsOwn) {
  constexpr int kMessagesPerThread = 20;
  const std::string eventValue(1024 * 1024, 'e');
  const std::string rowValue(1024 * 1024, 'r');
  std::map<std::string, int> expected;
  const std::string event =
      "<pureEvent><attrGroup name=\"Epoch\"><in><al><a v=\"" + eventValue + "\"/></al></in></attrGroup></pureEvent>";
  expected[event] = kMessagesPerThread;
  for (int i = 0; i < kMessagesPerThread; ++i) {
    std::string id = "d" + std::to_string(i);
    expected["<dataResponse id=\"" + id + "\"><attrGroup name=\"Packet_References\"><in><al><a v=\"" + rowValue +
             "\"/></al></in></attrGroup></dataResponse>"] = 1;
    ASSERT_EQ(cpci::openRequestId(id.c_str(), group("Packet_References")), cpci::OpenedId::kOpened);
  }

  std::thread events([&] {
    const char* row[] = {eventValue.c_str()};
    for (int i = 0; i < kMessagesPerThread; ++i) EXPECT_EQ(cp_SendEventData(row, 1, &epoch), 0);
  });
  std::thread responses([&] {
    const char* row[] = {rowValue.c_str()};
    for (int i = 0; i < kMessagesPerThread; ++i) {
      std::string id = "d" + std::to_string(i);
      EXPECT_EQ(cp_SetAttributeValues(row, 1, id.c_str()), 0);
      EXPECT_EQ(cp_SendData(id.c_str()), 0);
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int broken = 0;
  for (int i = 0; i < 2 * kMessagesPerThread; ++i) {
    std::string line;
    if (!agent.readLine(&line, 10000)) break;
    auto found = expected.find(line);
    if (found == expected.end() || found->second == 0) {
      ++broken;
      continue;
    }
    --found->second;
  }
  events.join();
  responses.join();
  EXPECT_EQ(broken, 0) << "lines that are not one whole message";
  for (const auto& left : expected) EXPECT_EQ(left.second, 0) << left.first.substr(0, 40);
}

}  // namespace
