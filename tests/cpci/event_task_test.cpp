// SPDX-License-Identifier: Apache-2.0
// Event rows, event errors and task results.
#include <gtest/gtest.h>

#include <string>

#include "library_fixture.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

// Every test here starts with the library connected and registration complete, and the
// registration line has already been read, so the first sentLine in a test sees only the line its
// own call writes.
class EventTaskTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }
};

// Each case gives a subnode, a count and the exact line expected. A null subnode leaves out the
// subnode attribute. The count limits how many of the two values are written. Values and subnode
// are escaped: x<y becomes x&lt;y, and a"b&c becomes a&quot;b&amp;c.
TEST_F(EventTaskTest, EventRowsWithAndWithoutSubnode) {
  struct Case {
    const char* subnode;
    int count;
    const char* message;
  } cases[] = {
      {"node1", 2,
       "<pureEvent subnode=\"node1\"><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/><a v=\"x&lt;y\"/></al></in>"
       "</attrGroup></pureEvent>"},
      {nullptr, 2,
       "<pureEvent><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/><a v=\"x&lt;y\"/></al></in></attrGroup></pureEvent>"},
      {nullptr, 0, "<pureEvent><attrGroup name=\"Epoch\"><in><al></al></in></attrGroup></pureEvent>"},
      {"a\"b&c", 1,
       "<pureEvent subnode=\"a&quot;b&amp;c\"><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/></al></in>"
       "</attrGroup></pureEvent>"},
  };
  const char* values[] = {"1", "x<y"};
  for (const Case& c : cases) {
    EXPECT_EQ(cp_SendEventData(values, c.count, &epoch, c.subnode), 0);
    EXPECT_EQ(sentLine(), c.message);
  }
  // The call without a subnode argument writes the same line as a null subnode, with only "1"
  // because the count is 1.
  EXPECT_EQ(cp_SendEventData(values, 1, &epoch), 0);
  EXPECT_EQ(sentLine(), "<pureEvent><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/></al></in></attrGroup></pureEvent>");
}

// An error event carries only the group name and the rc as given, negative numbers included. The
// optional subnode is escaped as in data rows, so n<1 comes out as n&lt;1.
TEST_F(EventTaskTest, EventErrors) {
  EXPECT_EQ(cp_SendEventError(3, &packets), 0);
  EXPECT_EQ(sentLine(), "<pureEvent><attrGroup name=\"Packet_References\"><error rc=\"3\"/></attrGroup></pureEvent>");
  EXPECT_EQ(cp_SendEventError(-2, &packets, "n<1"), 0);
  EXPECT_EQ(sentLine(),
            "<pureEvent subnode=\"n&lt;1\"><attrGroup name=\"Packet_References\"><error rc=\"-2\"/></attrGroup></pureEvent>");
}

// An agData that matches no registered group is refused with -8 before anything is written, and so
// is a null one.
TEST_F(EventTaskTest, AnUnknownAgDataSendsNothing) {
  TraceCapture capture;
  int stranger = 0;
  const char* values[] = {"1"};
  EXPECT_EQ(cp_SendEventData(values, 1, &stranger, "n"), -8);
  EXPECT_EQ(cp_SendEventError(1, &stranger), -8);
  EXPECT_EQ(cp_SendEventData(values, 1, nullptr), -8);
  EXPECT_EQ(agent.readAvailable(), "");
  // rfind with position 0 tests for a prefix, so an Exit record passes whatever rc it shows. The
  // capture holds entry and exit records but no error record.
  for (const TraceRecord& r : capture.records) EXPECT_TRUE(r.text == "Entry" || r.text.rfind("Exit", 0) == 0) << r.text;
}

TEST_F(EventTaskTest, EventsNeedACompletedRegistration) {
  TraceCapture capture;
  // Setting the shared state back makes every call see registration as not complete. The record
  // text shows that state as 1 and REG_COMPLETE_STATE as 2.
  cpci::state = OPEN_SOCKET_STATE;
  EXPECT_EQ(cp_SendEventData(nullptr, 0, &epoch), -4);
  EXPECT_EQ(cp_SendEventError(1, &epoch), -4);
  EXPECT_EQ(capture.count("Called with illegal state.  Expected 2 (REG_COMPLETE_STATE), got 1."), 2);
  // The task id is opened first, so the -4 from cp_SendTaskRC can only come from the state check
  // and not from an unknown id.
  ASSERT_EQ(cpci::openRequestId("t", nullptr), cpci::OpenedId::kOpened);
  EXPECT_EQ(cp_SendTaskRC(0, "t"), -4);
  EXPECT_EQ(capture.count("Called with illegal state.  Expected 2 (REG_COMPLETE_STATE), got 1."), 2)
      << "the task call writes no record";
  EXPECT_EQ(agent.readAvailable(), "");
}

TEST_F(EventTaskTest, GroupsSharingAgDataAnswerForTheFirstInTableOrder) {
  // Closing and connecting again lets this test register its own groups in place of the fixture's.
  cp_CloseConnection();
  connect();
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), 0);
  // Epoch_All shares Epoch's agData. The error event then names Epoch_All, the group the table
  // lists first, not Epoch, which was registered first.
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch_All", 1, &epoch), 0);
  ASSERT_EQ(cp_RegisterAttrGroup("A&B", 1, &packets), 0);
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  // Discards the registration line so the next sentLine reads the event.
  sentLine();
  EXPECT_EQ(cp_SendEventError(1, &epoch), 0);
  EXPECT_EQ(sentLine(), "<pureEvent><attrGroup name=\"Epoch_All\"><error rc=\"1\"/></attrGroup></pureEvent>");
  EXPECT_EQ(cp_SendEventError(1, &packets), 0);
  EXPECT_EQ(sentLine(), "<pureEvent><attrGroup name=\"A&B\"><error rc=\"1\"/></attrGroup></pureEvent>")
      << "the group name is never escaped";
}

// A row set for the open data id 7 is held until cp_SendData. The event sent in between goes out
// at once and leaves that row alone, so the event line comes first and the response still carries
// r.
TEST_F(EventTaskTest, AnEventLeavesAPendingDataResponseAlone) {
  ASSERT_EQ(cpci::openRequestId("7", group("Epoch")), cpci::OpenedId::kOpened);
  const char* row[] = {"r"};
  const char* event[] = {"e"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "7"), 0);
  ASSERT_EQ(cp_SendEventData(event, 1, &epoch), 0);
  ASSERT_EQ(cp_SendData("7"), 0);
  EXPECT_EQ(agent.readAvailable(),
            "<pureEvent><attrGroup name=\"Epoch\"><in><al><a v=\"e\"/></al></in></attrGroup></pureEvent>\n"
            "<dataResponse id=\"7\"><attrGroup name=\"Epoch\"><in><al><a v=\"r\"/></al></in></attrGroup></dataResponse>\n");
}

// Once its result is written, t1 is closed. A second result for it, an id never opened and a null
// id all return -9. Each writes a Did not find record naming the id, with null shown as (null),
// and nothing more is sent.
TEST_F(EventTaskTest, ATaskResultClosesItsId) {
  TraceCapture capture;
  ASSERT_EQ(cpci::openRequestId("t1", nullptr), cpci::OpenedId::kOpened);
  EXPECT_EQ(cp_SendTaskRC(0, "t1"), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"t1\" rc=\"0\"/>");
  EXPECT_EQ(cp_SendTaskRC(0, "t1"), -9);
  EXPECT_EQ(cp_SendTaskRC(0, "never"), -9);
  EXPECT_EQ(cp_SendTaskRC(0, nullptr), -9);
  EXPECT_TRUE(capture.has("Did not find id t1", "cp_SendTaskRC"));
  EXPECT_TRUE(capture.has("Did not find id never", "cp_SendTaskRC"));
  EXPECT_TRUE(capture.has("Did not find id (null)", "cp_SendTaskRC"));
  EXPECT_EQ(agent.readAvailable(), "");
}

TEST_F(EventTaskTest, ADataRequestIdClosesWithATaskResult) {
  ASSERT_EQ(cpci::openRequestId("d1", group("Epoch")), cpci::OpenedId::kOpened);
  EXPECT_EQ(cp_SendTaskRC(-3, "d1"), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"d1\" rc=\"-3\"/>");
  EXPECT_EQ(cp_SendData("d1"), -9);
}

// The id ends in a quote and a less-than, which come out as &quot; and &lt;. The rc -2147483647 is
// written in full.
TEST_F(EventTaskTest, ATaskResultGrowsWithItsIdAndEscapesIt) {
  std::string id(200, 'k');
  id += "\"<end";
  ASSERT_EQ(cpci::openRequestId(id.c_str(), nullptr), cpci::OpenedId::kOpened);
  EXPECT_EQ(cp_SendTaskRC(-2147483647, id.c_str()), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"" + std::string(200, 'k') + "&quot;&lt;end\" rc=\"-2147483647\"/>");
}

TEST_F(EventTaskTest, AFailedTaskWriteStillClosesTheId) {
  ASSERT_EQ(cpci::openRequestId("t2", nullptr), cpci::OpenedId::kOpened);
  // Breaking the socket after t2 is opened makes the write fail with -5. The id is closed anyway,
  // so the retry gets -9, and an event sent afterwards also fails with -5.
  agent.resetConnection();
  TraceCapture capture;
  EXPECT_EQ(cp_SendTaskRC(1, "t2"), -5);
  EXPECT_EQ(cp_SendTaskRC(1, "t2"), -9);
  const char* values[] = {"1"};
  EXPECT_EQ(cp_SendEventData(values, 1, &epoch), -5);
}

}  // namespace
