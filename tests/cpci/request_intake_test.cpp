// SPDX-License-Identifier: Apache-2.0
// Request intake: request lines from the agent become CPRequest records,
// data and task ids become open, and skipped lines leave nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library_fixture.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

// Lets a unique_ptr hand each request back to cp_FreeRequest, so a failing assertion partway
// through a test still frees the record.
struct RequestDeleter {
  void operator()(CPRequest* request) const { cp_FreeRequest(request); }
};
using Request = std::unique_ptr<CPRequest, RequestDeleter>;

// Maps null fields to (none), so null and set strings compare in one EXPECT_EQ and print readably
// when they differ.
std::string text(const char* value) { return value != nullptr ? value : "(none)"; }

class IntakeTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }

  // Sends `lines` and waits for the request they give.
  Request waitFor(const std::string& lines) {
    EXPECT_TRUE(agent.send(lines));
    CPRequest* request = nullptr;
    // EXPECT rather than ASSERT lets the helper return a value. On failure the Request may hold
    // null, which EveryRequestType checks with ASSERT_NE before using it.
    EXPECT_EQ(cp_WaitForRequest(&request), 0);
    return Request(request);
  }

  // Returns the group of the open entry for id, null for a task's entry, and the made-up pointer 1
  // when the id is not open. A closed id then never compares equal to a group or to null.
  static AttrGroup* openGroup(const char* id) {
    OpenRequest* entry = cpci::findOpenRequest(id);
    return entry != nullptr ? entry->group : reinterpret_cast<AttrGroup*>(1);
  }
};

// Each case is one line and the fields it should fill; fields the line has no use for stay null or
// false. The attrGroup name or ag attribute is looked up among the registered groups to give that
// group's agData, here &epoch, &packets or &epochAll. tRuE counts as true, and the second line is
// accepted without its closing tag.
TEST_F(IntakeTest, EveryRequestType) {
  struct Case {
    const char* line;
    int type;
    void* agData;
    const char* id;
    const char* requestStartedID;
    const char* taskCommand;
    bool shuttingDown;
    const char* subnode;
  } cases[] = {
      {"<dataRequest id=\"7\" requestStartedID=\"s1\"><attrGroup name=\"Epoch\" subnode=\"sn\"/></dataRequest>",
       CP_COLLECTDATA, &epoch, "7", "s1", nullptr, false, "sn"},
      {"<dataRequest id=\"8\"><attrGroup name=\"Packet_References\"/>", CP_COLLECTDATA, &packets, "8", nullptr,
       nullptr, false, nullptr},
      {"<taskRequest id=\"t1\"><task command=\"restart now\"/></taskRequest>", CP_TASK, nullptr, "t1", nullptr,
       "restart now", false, nullptr},
      {"<startRequestInfo requestStartedID=\"s2\" ag=\"Epoch_All\"/>", CP_STARTREQUEST, &epochAll, nullptr, "s2",
       nullptr, false, nullptr},
      {"<stopRequestInfo requestStartedID=\"s2\" ag=\"Epoch_All\" shuttingDown=\"tRuE\"/>", CP_STOPREQUEST,
       &epochAll, nullptr, "s2", nullptr, true, nullptr},
      {"<stopRequestInfo ag=\"Epoch\" subnode=\"n2\"/>", CP_STOPREQUEST, &epoch, nullptr, nullptr, nullptr, false,
       "n2"},
      {"<shutdown/>", CP_SHUTDOWN, nullptr, nullptr, nullptr, nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    Request request = waitFor(std::string(c.line) + "\n");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->type, c.type) << c.line;
    EXPECT_EQ(request->agData, c.agData) << c.line;
    EXPECT_EQ(text(request->id), text(c.id)) << c.line;
    EXPECT_EQ(text(request->requestStartedID), text(c.requestStartedID)) << c.line;
    EXPECT_EQ(text(request->taskCommand), text(c.taskCommand)) << c.line;
    EXPECT_EQ(request->shuttingDown, c.shuttingDown) << c.line;
    EXPECT_EQ(text(request->subnode), text(c.subnode)) << c.line;
    // None of these lines has requestInfo children, so the list stays null for all of them.
    EXPECT_EQ(request->requestInfo, nullptr) << c.line;
  }
}

TEST_F(IntakeTest, FilterItemsAreCopiedInOrder) {
  TraceCapture capture(0);
  // The middle item has a name but no value, so it is dropped with one record. The other two keep
  // their order, linked by next, and an absent op or logOp stays null.
  Request request = waitFor(
      "<startRequestInfo requestStartedID=\"s\" ag=\"Epoch\">"
      "<requestInfo name=\"FAMUUID\" value=\"f1\" op=\"EQ\"/>"
      "<requestInfo name=\"broken\"/>"
      "<requestInfo name=\"REPUUID\" value=\"r1\" logOp=\"AND\"/>"
      "</startRequestInfo>\n");
  const CPRequestInfo* first = request->requestInfo;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text(first->name) + "=" + text(first->value) + " " + text(first->op) + " " + text(first->logOp),
            "FAMUUID=f1 EQ (none)");
  const CPRequestInfo* second = first->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(text(second->name) + "=" + text(second->value) + " " + text(second->op) + " " + text(second->logOp),
            "REPUUID=r1 (none) AND");
  EXPECT_EQ(second->next, nullptr);
  EXPECT_EQ(capture.count("Received requestInfo with null name or value"), 1) << "written whatever the flags";
}

TEST_F(IntakeTest, DataAndTaskIdsAreOpenUntilAnswered) {
  Request data = waitFor("<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>\n");
  Request task = waitFor("<taskRequest id=\"t\"/>\n");
  Request start = waitFor("<startRequestInfo requestStartedID=\"s\" ag=\"Epoch\"/>\n");
  // Data and task requests open their ids, but the start request does not, so three requests leave
  // two entries. Answering each one removes it, bringing the count to 0.
  EXPECT_EQ(cpci::idTable->size(), 2);
  EXPECT_EQ(openGroup("7"), group("Epoch"));
  EXPECT_EQ(openGroup("t"), nullptr) << "a task's entry names no group";

  EXPECT_EQ(cp_SendData(data->id), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"7\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendTaskRC(0, task->id), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"t\" rc=\"0\"/>");
  EXPECT_EQ(cpci::idTable->size(), 0);
  EXPECT_STREQ(data->id, "7") << "the record keeps its own copy";
}

// A request under an id that is still open is refused with an error record
// and no answer, and the next line is read: the open request keeps its
// group and the rows set for it. Once answered, the id may come again.
TEST_F(IntakeTest, ARequestReusingAnOpenIdIsRefused) {
  // The cases are the same data request again, the id under another group, and the id reused
  // across the data and task kinds in both directions. Each second line is refused whatever its
  // kind.
  struct Case {
    const char* first;
    const char* again;
  } cases[] = {
      {"<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>",
       "<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>"},
      {"<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>",
       "<dataRequest id=\"7\"><attrGroup name=\"Packet_References\"/></dataRequest>"},
      {"<dataRequest id=\"7\"><attrGroup name=\"Epoch\"/></dataRequest>", "<taskRequest id=\"7\"/>"},
      {"<taskRequest id=\"7\"/>", "<dataRequest id=\"7\"><attrGroup name=\"Epoch_All\"/></dataRequest>"},
      {"<taskRequest id=\"7\"/>", "<taskRequest id=\"7\"><task command=\"again\"/></taskRequest>"},
  };
  const char* row[] = {"kept"};
  for (const Case& c : cases) {
    Request first = waitFor(std::string(c.first) + "\n");
    bool isData = first->type == CP_COLLECTDATA;
    // Only a data id takes a row. The response afterwards shows the refusal left that row with the
    // open request.
    if (isData) {
      ASSERT_EQ(cp_SetAttributeValues(row, 1, "7"), 0);
    }
    TraceCapture capture;
    // The shutdown follows the refused line so that cp_WaitForRequest has a request to return
    // after skipping it.
    Request next = waitFor(std::string(c.again) + "\n<shutdown/>\n");
    EXPECT_EQ(next->type, CP_SHUTDOWN) << c.again << ": the refused line is not handed out";
    EXPECT_EQ(capture.count("Request id 7 is still open: request refused"), 1) << c.again;
    EXPECT_EQ(agent.readAvailable(), "") << c.again << ": nothing answers the refused request";
    EXPECT_EQ(cpci::idTable->size(), 1);
    EXPECT_EQ(openGroup("7"), isData ? group("Epoch") : nullptr) << c.again;
    if (isData) {
      EXPECT_EQ(cp_SendData("7"), 0);
      EXPECT_EQ(sentLine(), "<dataResponse id=\"7\"><attrGroup name=\"Epoch\"><in><al><a v=\"kept\"/></al></in>"
                            "</attrGroup></dataResponse>") << c.again;
    } else {
      EXPECT_EQ(cp_SendTaskRC(0, "7"), 0);
      EXPECT_EQ(sentLine(), "<taskResponse id=\"7\" rc=\"0\"/>") << c.again;
    }
    // Answering closes 7, so the next case can open it again in an empty table.
    EXPECT_EQ(cpci::idTable->size(), 0);
  }
}

TEST_F(IntakeTest, SkippedLinesLeaveNothingBehind) {
  TraceCapture capture;
  // Seven lines are skipped before the data request for id 2. They are: a data, a start and a stop
  // request for the unregistered Nope, an unknown element, a data and a task request without an
  // id, and a start request naming no group. The request returned carries none of their subnode,
  // requestInfo, shuttingDown or task command.
  Request request = waitFor(
      "<dataRequest id=\"1\" subnode=\"old\"><attrGroup name=\"Nope\"/><requestInfo name=\"a\" value=\"b\"/>"
      "</dataRequest>\n"
      "<bogus subnode=\"x\"/>\n"
      "<startRequestInfo ag=\"Nope\"><requestInfo name=\"c\" value=\"d\"/></startRequestInfo>\n"
      "<stopRequestInfo ag=\"Nope\" shuttingDown=\"true\"/>\n"
      "<dataRequest><attrGroup name=\"Epoch\"/></dataRequest>\n"
      "<taskRequest><task command=\"x\"/></taskRequest>\n"
      "<startRequestInfo requestStartedID=\"s\"/>\n"
      "<dataRequest id=\"2\"><attrGroup name=\"Epoch\"/></dataRequest>\n");
  EXPECT_EQ(request->type, CP_COLLECTDATA);
  EXPECT_STREQ(request->id, "2");
  EXPECT_EQ(request->subnode, nullptr);
  EXPECT_EQ(request->requestInfo, nullptr);
  EXPECT_FALSE(request->shuttingDown);
  EXPECT_EQ(request->taskCommand, nullptr);
  // Id 1 was never opened, since its group is unknown; only 2 is.
  EXPECT_EQ(cpci::idTable->size(), 1);

  // The three lines naming Nope write three not-registered records between them, in two wordings.
  // The shutting-down record comes although its stop line is skipped.
  EXPECT_TRUE(capture.has("Got data request for attribute group Nope"));
  EXPECT_EQ(capture.count("Requested attribute group was not registered for!!!"), 2);
  EXPECT_EQ(capture.count("Requested attribute group <Nope> was not registered!!!"), 1);
  EXPECT_TRUE(capture.has("Agent is in the process of shutting down."));
  EXPECT_EQ(capture.count("Unrecognized request type"), 1);
  EXPECT_EQ(capture.count("Request without id skipped"), 2);
  EXPECT_EQ(capture.count("Request names no attribute group"), 1);
}

TEST_F(IntakeTest, TwoRequestsInOneReadAreTwoRequests) {
  // Both lines arrive in one send. The second is kept for the next cp_WaitForRequest instead of
  // being lost with the read.
  ASSERT_TRUE(agent.send("<taskRequest id=\"a\"/>\n<shutdown/>\n"));
  CPRequest* first = nullptr;
  ASSERT_EQ(cp_WaitForRequest(&first), 0);
  Request firstOwned(first);
  CPRequest* second = nullptr;
  ASSERT_EQ(cp_WaitForRequest(&second), 0);
  Request secondOwned(second);
  EXPECT_EQ(first->type, CP_TASK);
  EXPECT_EQ(second->type, CP_SHUTDOWN);
}

TEST_F(IntakeTest, ADroppedConnectionIsAShutdown) {
  // The half line is never completed. When the agent closes, the wait returns 0 with a shutdown
  // request carrying no id, and the library state stays REG_COMPLETE_STATE.
  ASSERT_TRUE(agent.send("<dataRequest id=\"9\"><attr"));
  agent.closeConnection();
  CPRequest* request = nullptr;
  ASSERT_EQ(cp_WaitForRequest(&request), 0);
  Request owned(request);
  EXPECT_EQ(request->type, CP_SHUTDOWN);
  EXPECT_EQ(request->id, nullptr);
  EXPECT_EQ(cpci::state, REG_COMPLETE_STATE);
}

TEST(IntakeStateTest, BeforeRegistrationCompletesNothingIsRead) {
  // This test uses its own TestAgent without the fixture, so registration has not completed when
  // it waits.
  TestAgent agent;
  cp_setPort(agent.port());
  ASSERT_EQ(cp_ConnectToAgent(), 0);
  ASSERT_TRUE(agent.accept());
  ASSERT_TRUE(agent.sendLine("<taskRequest id=\"z\"/>"));
  {
    TraceCapture capture;
    CPRequest* request = nullptr;
    // The wait returns -4 at once but still hands out a record of type 0 that must be freed. It
    // writes only entry and exit records and leaves the pending line unread.
    EXPECT_EQ(cp_WaitForRequest(&request), -4);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->type, 0);
    EXPECT_EQ(request->id, nullptr);
    cp_FreeRequest(request);
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Entry", "Exit rc=-4"}));
  }
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  CPRequest* request = nullptr;
  // After registration completes, the line sent earlier is read as the task request.
  ASSERT_EQ(cp_WaitForRequest(&request), 0);
  EXPECT_EQ(request->type, CP_TASK);
  cp_FreeRequest(request);
  // A null request can be passed to cp_FreeRequest, as this call shows.
  cp_FreeRequest(nullptr);
  // Without the fixture's TearDown, this test closes the connection itself.
  EXPECT_EQ(cp_CloseConnection(), 0);
}

}  // namespace
