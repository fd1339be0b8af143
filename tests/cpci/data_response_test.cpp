// SPDX-License-Identifier: Apache-2.0
// Data responses: rows, the response and the error response for open data
// request ids, and what they leave behind.
#include <gtest/gtest.h>

#include <string>

#include "library_fixture.h"
#include "support/test_environment.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

class DataResponseTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
  }
  void open(const char* id, const char* groupName = "Epoch") {
    ASSERT_EQ(cpci::openRequestId(id, group(groupName)), cpci::OpenedId::kOpened);
  }
  static bool isOpen(const char* id) { return cpci::findOpenRequest(id) != nullptr; }
  // With no buffer to compose in, the row and the response for `id` are
  // refused (-10), each with its record on standard output; the id stays
  // open and nothing is sent.
  void expectRowsRefusedForWantOfMemory(const char* const* row, const char* id) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(cp_SetAttributeValues(row, 1, id), -10);
    EXPECT_EQ(cp_SendData(id), -10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Tzo cp_SetAttributeValues no memory in string buffer1\n"
              "Tzo cp_SendData no memory in string buffer\n");
    EXPECT_TRUE(isOpen(id));
    EXPECT_EQ(agent.readAvailable(), "");
  }
};

TEST_F(DataResponseTest, RowsGoOutAsOneResponseThatClosesTheId) {
  open("7");
  const char* first[] = {"a", "b"};
  const char* second[] = {"c", nullptr};
  EXPECT_EQ(cp_SetAttributeValues(first, 2, "7"), 0);
  EXPECT_EQ(cp_SetAttributeValues(second, 2, "7"), 0);
  EXPECT_EQ(agent.readAvailable(), "") << "rows wait for cp_SendData";
  EXPECT_EQ(cp_SendData("7"), 0);
  EXPECT_EQ(sentLine(),
            "<dataResponse id=\"7\"><attrGroup name=\"Epoch\">"
            "<in><al><a v=\"a\"/><a v=\"b\"/></al></in>"
            "<in><al><a v=\"c\"/><a v=\"\"/></al></in>"
            "</attrGroup></dataResponse>");
  EXPECT_FALSE(isOpen("7"));
  EXPECT_EQ(group("Epoch")->rowBuffer.length(), 0);
}

TEST_F(DataResponseTest, AResponseWithoutRows) {
  open("8", "Packet_References");
  EXPECT_EQ(cp_SendData("8"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"8\"><attrGroup name=\"Packet_References\"></attrGroup></dataResponse>");
}

TEST_F(DataResponseTest, AnErrorResponseDropsTheRows) {
  open("9");
  const char* row[] = {"x"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "9"), 0);
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "9"), 0);
  EXPECT_EQ(cp_SendError(-1, "9"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"9\"><attrGroup name=\"Epoch\"><error rc=\"-1\"/></attrGroup></dataResponse>");
  EXPECT_FALSE(isOpen("9"));

  open("10");
  EXPECT_EQ(cp_SendData("10"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"10\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
}

TEST_F(DataResponseTest, TheIdIsEscapedWhereverItIsWritten) {
  open("a\"b<c");
  const char* row[] = {"1"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "a\"b<c"), 0);
  ASSERT_EQ(cp_SendData("a\"b<c"), 0);
  EXPECT_EQ(sentLine(),
            "<dataResponse id=\"a&quot;b&lt;c\"><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/></al></in>"
            "</attrGroup></dataResponse>");
  open("x&y");
  ASSERT_EQ(cp_SendError(4, "x&y"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"x&amp;y\"><attrGroup name=\"Epoch\"><error rc=\"4\"/></attrGroup></dataResponse>");
}

// Two open data requests of one group: rows set for A and for B, then B
// answered, then A. Each response carries exactly the rows of its own id.
TEST_F(DataResponseTest, EachOpenIdOfAGroupIsAnsweredWithItsOwnRows) {
  open("A");
  open("B");
  const char* rowA[] = {"a"};
  const char* rowB[] = {"b"};
  ASSERT_EQ(cp_SetAttributeValues(rowA, 1, "A"), 0);
  ASSERT_EQ(cp_SetAttributeValues(rowB, 1, "B"), 0);
  ASSERT_EQ(cp_SetAttributeValues(rowA, 1, "A"), 0);
  EXPECT_EQ(cp_SendData("B"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"B\"><attrGroup name=\"Epoch\"><in><al><a v=\"b\"/></al></in>"
                        "</attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("A"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"A\"><attrGroup name=\"Epoch\"><in><al><a v=\"a\"/></al></in>"
                        "<in><al><a v=\"a\"/></al></in></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("A"), -9);
  EXPECT_EQ(agent.readAvailable(), "");
}

// Whichever id holds the group's row buffer, an error response drops only
// its own id's rows, a response without rows carries none of the others',
// and once all are answered the next id starts empty.
TEST_F(DataResponseTest, ErrorsAndEmptyResponsesLeaveTheOtherIdsRowsAlone) {
  open("A");
  open("B");
  open("C");
  open("D");
  const char* rowA[] = {"a"};
  const char* rowB[] = {"b"};
  const char* rowD[] = {"d"};
  ASSERT_EQ(cp_SetAttributeValues(rowA, 1, "A"), 0);
  ASSERT_EQ(cp_SetAttributeValues(rowB, 1, "B"), 0);
  ASSERT_EQ(cp_SetAttributeValues(rowD, 1, "D"), 0);
  EXPECT_EQ(cp_SendError(3, "A"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"A\"><attrGroup name=\"Epoch\"><error rc=\"3\"/></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("C"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"C\"><attrGroup name=\"Epoch\"></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendError(4, "D"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"D\"><attrGroup name=\"Epoch\"><error rc=\"4\"/></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("B"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"B\"><attrGroup name=\"Epoch\"><in><al><a v=\"b\"/></al></in>"
                        "</attrGroup></dataResponse>");

  open("E");
  ASSERT_EQ(cp_SetAttributeValues(rowA, 1, "E"), 0);
  EXPECT_GT(group("Epoch")->rowBuffer.length(), 0) << "a lone id composes in the group's own buffer";
  EXPECT_EQ(cp_SendData("E"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"E\"><attrGroup name=\"Epoch\"><in><al><a v=\"a\"/></al></in>"
                        "</attrGroup></dataResponse>");
  EXPECT_EQ(group("Epoch")->rowBuffer.length(), 0);
}

// An id that is still open cannot be opened again, for its group, another
// group or a task: it keeps its group and its rows. Ids still open when the
// connection closes are released with their rows (the sanitizer build
// checks that nothing leaks).
TEST_F(DataResponseTest, AnOpenIdStaysWithItsRequest) {
  open("X");
  const char* row[] = {"r"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "X"), 0);
  for (AttrGroup* other : {group("Epoch"), group("Packet_References"), static_cast<AttrGroup*>(nullptr)}) {
    EXPECT_EQ(cpci::openRequestId("X", other), cpci::OpenedId::kAlreadyOpen);
  }
  EXPECT_EQ(cpci::idTable->size(), 1);
  EXPECT_EQ(cp_SendData("X"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"X\"><attrGroup name=\"Epoch\"><in><al><a v=\"r\"/></al></in>"
                        "</attrGroup></dataResponse>");
  open("X", "Packet_References");  // answered, the id may come again
  open("W");
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "W"), 0);
}

// A second id of a group that gets no buffer of its own says so (-10) and
// stays open; an error response answers it, and the first id's rows stay.
TEST_F(DataResponseTest, AnIdWithoutMemoryForItsOwnRowsReportsIt) {
  open("A");
  open("B");
  const char* row[] = {"a"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "A"), 0);
  cpci::initialBufferSize = INT32_MAX;  // no buffer of that size can be had
  expectRowsRefusedForWantOfMemory(row, "B");
  EXPECT_EQ(cp_SendError(7, "B"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"B\"><attrGroup name=\"Epoch\"><error rc=\"7\"/></attrGroup></dataResponse>");
  EXPECT_EQ(cp_SendData("A"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"A\"><attrGroup name=\"Epoch\"><in><al><a v=\"a\"/></al></in>"
                        "</attrGroup></dataResponse>");
}

TEST_F(DataResponseTest, AnIdThatIsNotOpenIsRefused) {
  TraceCapture capture;
  open("5");
  ASSERT_EQ(cp_SendData("5"), 0);
  EXPECT_EQ(sentLine().substr(0, 22), "<dataResponse id=\"5\"><");
  const char* row[] = {"1"};
  EXPECT_EQ(cp_SendData("5"), -9);
  EXPECT_EQ(cp_SendError(1, "5"), -9);
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "5"), -9);
  EXPECT_EQ(capture.count("Did not find id 5"), 3);
  EXPECT_EQ(cp_SendData(nullptr), -9);
  EXPECT_TRUE(capture.has("Did not find id (null)"));
  EXPECT_EQ(agent.readAvailable(), "");
}

TEST_F(DataResponseTest, ATaskIdIsRefusedAndStaysOpenForItsResult) {
  TraceCapture capture;
  ASSERT_EQ(cpci::openRequestId("t1", nullptr), cpci::OpenedId::kOpened);
  const char* row[] = {"1"};
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "t1"), -9);
  EXPECT_EQ(cp_SendData("t1"), -9);
  EXPECT_EQ(cp_SendError(2, "t1"), -9);
  EXPECT_EQ(capture.count("Id t1 belongs to a task request, not to a data request"), 3);
  EXPECT_EQ(agent.readAvailable(), "");
  EXPECT_TRUE(isOpen("t1"));
  EXPECT_EQ(cp_SendTaskRC(0, "t1"), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"t1\" rc=\"0\"/>");
}

TEST_F(DataResponseTest, CallsNeedACompletedRegistration) {
  TraceCapture capture;
  open("3");
  cpci::state = OPEN_SOCKET_STATE;
  const char* row[] = {"1"};
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "3"), -4);
  EXPECT_EQ(cp_SendData("3"), -4);
  EXPECT_EQ(cp_SendError(1, "3"), -4);
  EXPECT_EQ(capture.count("Called with illegal state.  Expected 2 (REG_COMPLETE_STATE), got 1."), 3);
  EXPECT_TRUE(isOpen("3"));
}

TEST_F(DataResponseTest, AFailedWriteStillClosesTheIdAndDropsTheRows) {
  TraceCapture capture;
  open("6");
  const char* row[] = {"1"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "6"), 0);
  agent.resetConnection();
  EXPECT_EQ(cp_SendData("6"), -5);
  EXPECT_FALSE(isOpen("6"));
  EXPECT_EQ(group("Epoch")->rowBuffer.length(), 0);
  open("16");
  EXPECT_EQ(cp_SendError(3, "16"), -5);
  EXPECT_FALSE(isOpen("16"));
  EXPECT_EQ(cpci::state, REG_COMPLETE_STATE);
}

TEST_F(DataResponseTest, RowBufferGrowsOnceWithHeadroomForTheEstimate) {
  cp_CloseConnection();
  setEnvironment("CDP_CPCI_INITIAL_SIZE", "256");
  startServing();
  unsetEnvironment("CDP_CPCI_INITIAL_SIZE");
  open("7");
  std::string value(1000, 'v');
  const char* row[] = {value.c_str()};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "7"), 0);
  const int header = static_cast<int>(std::string("<dataResponse id=\"7\"><attrGroup name=\"Epoch\">").size());
  EXPECT_EQ(group("Epoch")->rowBuffer.capacity(), 2 * (header + 640 + 1000 + 18));
}

// A response that made the group's row buffer grow beyond four times its
// initial capacity gives that storage back once it is answered, sent or
// replaced by an error; an ordinary one keeps what it grew.
TEST_F(DataResponseTest, ALargeResponseGivesItsRowBufferBack) {
  StringBuffer& rows = group("Epoch")->rowBuffer;
  std::string value(1000, 'v');
  const char* row[] = {value.c_str()};
  auto answerWithRows = [&](const char* id, int count, bool asError) {
    open(id);
    for (int i = 0; i < count; ++i) ASSERT_EQ(cp_SetAttributeValues(row, 1, id), 0);
    ASSERT_EQ(asError ? cp_SendError(3, id) : cp_SendData(id), 0);
    sentLine();
  };

  answerWithRows("7", 5, false);
  int32_t grown = rows.capacity();
  EXPECT_GT(grown, cpci::initialBufferSize);
  EXPECT_LE(grown, 4 * cpci::initialBufferSize);
  answerWithRows("8", 5, false);
  EXPECT_EQ(rows.capacity(), grown) << "an ordinary response keeps its buffer";

  for (bool asError : {false, true}) {
    answerWithRows(asError ? "10" : "9", 2000, asError);
    EXPECT_EQ(rows.capacity(), cpci::initialBufferSize) << (asError ? "error response" : "data response");
    EXPECT_EQ(rows.length(), 0);
    ASSERT_NE(rows.text(), nullptr);
  }
  answerWithRows("11", 1, false);  // the buffer serves the next request as before
}

// A response of a little over a gigabyte takes its rows up to the largest
// capacity, 2^31 - 2, rather than doubling past it; near the end a row that
// fits is taken although the estimate's room to spare does not, and only a
// row that cannot fit is refused. The rows set before are stood in for by
// extend(), which writes only the terminator, so that the row buffer's
// pages are not resident: no gigabytes are written, and none are sent.
TEST_F(DataResponseTest, ALargeResponseGrowsToTheLargestCapacityThenRefusesWhatCannotFit) {
  constexpr int32_t kMax = StringBuffer::kMaxCapacity;
  open("big");
  StringBuffer& rows = group("Epoch")->rowBuffer;
  const char* row[] = {"v"};
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "big"), 0);
  rows.setGrowthPercent(0);
  rows.reserve(int64_t{1100} << 20);
  rows.setGrowthPercent(cpci::rowBufferGrowth);
  ASSERT_NE(rows.extend(rows.capacity() - rows.length() - 1), nullptr);

  EXPECT_EQ(cp_SetAttributeValues(row, 1, "big"), 0);
  EXPECT_EQ(rows.capacity(), kMax);
  ASSERT_NE(rows.extend(kMax - 100 - rows.length()), nullptr);
  EXPECT_EQ(cp_SetAttributeValues(row, 1, "big"), 0);
  EXPECT_EQ(std::string(rows.text() + rows.length() - 28), "<in><al><a v=\"v\"/></al></in>");

  const std::string tooLong(100, 'w');
  const char* tooLongRow[] = {tooLong.c_str()};
  testing::internal::CaptureStdout();
  EXPECT_EQ(cp_SetAttributeValues(tooLongRow, 1, "big"), -10);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tzo cp_SetAttributeValues no memory in string buffer1\n");
  EXPECT_TRUE(isOpen("big"));
  EXPECT_EQ(cp_SendError(2, "big"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"big\"><attrGroup name=\"Epoch\"><error rc=\"2\"/></attrGroup></dataResponse>");
  ASSERT_NE(rows.text(), nullptr);
  EXPECT_EQ(rows.capacity(), cpci::initialBufferSize);
}

TEST_F(DataResponseTest, ARowBufferThatLostItsStorageRecoversThroughAnErrorResponse) {
  open("11");
  StringBuffer& rows = group("Epoch")->rowBuffer;
  rows.reserve(int64_t{1} << 33);  // more than a buffer can hold: the storage goes
  ASSERT_EQ(rows.text(), nullptr);

  const char* row[] = {"1"};
  expectRowsRefusedForWantOfMemory(row, "11");

  EXPECT_EQ(cp_SendError(6, "11"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"11\"><attrGroup name=\"Epoch\"><error rc=\"6\"/></attrGroup></dataResponse>");
  ASSERT_NE(rows.text(), nullptr);
  EXPECT_EQ(rows.capacity(), 4096);

  open("12");
  ASSERT_EQ(cp_SetAttributeValues(row, 1, "12"), 0);
  ASSERT_EQ(cp_SendData("12"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"12\"><attrGroup name=\"Epoch\"><in><al><a v=\"1\"/></al></in></attrGroup></dataResponse>");
}

}  // namespace
