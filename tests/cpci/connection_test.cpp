// SPDX-License-Identifier: Apache-2.0
// Connecting to the agent, registering groups and the registration message.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "cpci/client_socket.h"
#include "cpci/decimal_text.h"
#include "library_fixture.h"
#include "platform/system_error.h"
#include "support/test_environment.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

// The error numbers in the socket records: errno on POSIX, WSAGetLastError()
// on Windows (WSAECONNREFUSED, WSAECONNRESET, WSAECONNABORTED).
#ifdef _WIN32
constexpr int kConnectionRefused = 10061;
// A write to a reset connection may fail with either number, so the test at the end of the
// registration tests accepts either, provided exactly one such record appears.
constexpr int kWriteAfterReset[] = {10054, 10053};
#else
constexpr int kConnectionRefused = ECONNREFUSED;
constexpr int kWriteAfterReset[] = {ECONNRESET, EPIPE};
#endif

// An error number as the socket records give it: the number, then the
// system's words for it.
std::string numberAndWords(int error) {
  // For kConnectionRefused on POSIX this yields its number followed by " (Connection refused)", as
  // SocketErrorWordsTest checks below; it must match the library's socket records character for
  // character.
  return std::to_string(error) + " (" + platform::SystemErrorText(static_cast<unsigned long>(error)).text + ")";
}

// The warning expected after each refused attempt names the port, while kRetriesExceeded, the
// final error, names none.
std::string retryingRecord(int port) {
  return "Unable to connect to TCP socket for port " + std::to_string(port) + ", errno=" +
         numberAndWords(kConnectionRefused) + " - retrying....\n";
}

const std::string kRetriesExceeded =
    "Unable to connect to TCP socket, errno=" + numberAndWords(kConnectionRefused) + " - retry count exceeded.\n";

// The system's words, not a number alone: what an administrator reads.
TEST(SocketErrorWordsTest, AreTheSystemsOwn) {
  // Compares against the bare "error N" form so that a lookup falling back to the number alone is
  // caught; the lowercase search requires actual words.
  std::string words = platform::SystemErrorText(static_cast<unsigned long>(kConnectionRefused)).text;
  EXPECT_NE(words, "error " + std::to_string(kConnectionRefused));
  EXPECT_NE(words.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << words;
#ifndef _WIN32
  EXPECT_EQ(words, "Connection refused");
#endif
}

// The message lists groups in the group table's iteration order, not registration order: Epoch_All
// comes before Epoch although it was registered after it.
TEST_F(LibraryTest, RegistrationListsTheGroupsInTableOrder) {
  connect();
  EXPECT_EQ(cpci::state, OPEN_SOCKET_STATE);
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), 0);
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch_All", 1, &epochAll), 0);
  ASSERT_EQ(cp_RegisterAttrGroup("Packet_References", 1, &packets), 0);
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  EXPECT_EQ(cpci::state, REG_COMPLETE_STATE);
  EXPECT_EQ(agent.readAvailable(),
            "<cpciRegister ver=\"4\"><attrGroupList>"
            "<attrGroup name=\"Epoch_All\" ver=\"1\"/>"
            "<attrGroup name=\"Epoch\" ver=\"1\"/>"
            "<attrGroup name=\"Packet_References\" ver=\"1\"/>"
            "</attrGroupList></cpciRegister>\n");
}

// With no groups registered, the attrGroupList element is still written, just empty.
TEST_F(LibraryTest, RegistrationWithoutGroupsHasAnEmptyList) {
  connect();
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  EXPECT_EQ(sentLine(), "<cpciRegister ver=\"4\"><attrGroupList></attrGroupList></cpciRegister>");
}

// Registering "Epoch" again keeps one record, with the new agData and version 7, and keeps its
// place ahead of Packet_References in the message.
TEST_F(LibraryTest, RegisteringANameAgainReplacesItsRecordInPlace) {
  connect();
  int replacement = 0;
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), 0);
  ASSERT_EQ(cp_RegisterAttrGroup("Packet_References", 1, &packets), 0);
  ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 7, &replacement), 0);

  // Two records remain, not three: the duplicate name replaced the first one rather than adding a
  // second.
  EXPECT_EQ(cpci::groupTable->size(), 2);
  EXPECT_EQ(group("Epoch")->agData, &replacement);
  StringMapIterator it = cpci::groupTable->iterator();
  while (it.hasNext()) {
    it.next();
    EXPECT_EQ(it.key(), static_cast<AttrGroup*>(it.value())->name) << "the key is the record's own name copy";
  }
  ASSERT_EQ(cp_RegistrationComplete(), 0);
  EXPECT_EQ(sentLine(),
            "<cpciRegister ver=\"4\"><attrGroupList><attrGroup name=\"Epoch\" ver=\"7\"/>"
            "<attrGroup name=\"Packet_References\" ver=\"1\"/></attrGroupList></cpciRegister>");
}

// Before any connect the state is 3; after startServing it is 2. Each refused call logs one
// record, so two calls give a count of 2.
TEST_F(LibraryTest, RegistrationCallsNeedAnOpenSocket) {
  TraceCapture capture;
  EXPECT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), -4);
  EXPECT_EQ(cp_RegistrationComplete(), -4);
  EXPECT_EQ(capture.count("Called with illegal state.  Expected 1 (OPEN_SOCKET_STATE), got 3."), 2);

  startServing();
  capture.records.clear();
  EXPECT_EQ(cp_RegisterAttrGroup("Late", 1, &epoch), -4);
  EXPECT_EQ(cp_RegistrationComplete(), -4);
  EXPECT_EQ(capture.count("Called with illegal state.  Expected 1 (OPEN_SOCKET_STATE), got 2."), 2);
  EXPECT_EQ(group("Late"), nullptr);
  EXPECT_EQ(agent.readAvailable(), "") << "a second registration sends nothing";
  EXPECT_EQ(cpci::state, REG_COMPLETE_STATE);
}

// The agent resets the connection before the message goes out, so the write fails with -5, yet the
// state still moves to REG_COMPLETE_STATE.
TEST_F(LibraryTest, AFailedRegistrationWriteGivesMinus5AndCompletesAllTheSame) {
  TraceCapture capture;
  connect();
  agent.resetConnection();
  EXPECT_EQ(cp_RegistrationComplete(), -5);
  EXPECT_EQ(cpci::state, REG_COMPLETE_STATE);
  EXPECT_EQ(capture.count("socket write error:" + numberAndWords(kWriteAfterReset[0]) + "\n") +
                capture.count("socket write error:" + numberAndWords(kWriteAfterReset[1]) + "\n"),
            1)
      << ::testing::PrintToString(capture.texts());
}

// Closing frees the connection and both tables; a second close finds nothing to free and still
// returns 0.
TEST_F(LibraryTest, CloseReleasesEverythingAndMayBeRepeated) {
  startServing();
  ASSERT_EQ(cpci::openRequestId("7", group("Epoch")), cpci::OpenedId::kOpened);
  EXPECT_EQ(cp_CloseConnection(), 0);
  EXPECT_EQ(cpci::state, CLOSED_STATE);
  EXPECT_EQ(cpci::connection, nullptr);
  EXPECT_EQ(cpci::groupTable, nullptr);
  EXPECT_EQ(cpci::idTable, nullptr);
  EXPECT_TRUE(agent.waitForClose());
  EXPECT_EQ(cp_CloseConnection(), 0);
  EXPECT_EQ(cpci::state, CLOSED_STATE);
}

// startServing left registration complete; connecting again drops that connection, so the state
// returns to OPEN_SOCKET_STATE with an empty group table, and registration can be completed again.
TEST_F(LibraryTest, ConnectingAgainClosesTheEarlierConnection) {
  startServing();
  connect();
  EXPECT_EQ(cpci::state, OPEN_SOCKET_STATE);
  EXPECT_EQ(cpci::groupTable->size(), 0);
  EXPECT_EQ(cp_RegistrationComplete(), 0);
}

// A port of -1 means none was set, so CP_PORT is consulted; when it is absent, -1 is returned
// before anything is allocated, and the port stays -1.
TEST_F(LibraryTest, WithoutPortNothingIsMade) {
  TraceCapture capture;
  cpci::port = -1;
  unsetEnvironment("CP_PORT");
  EXPECT_EQ(cp_ConnectToAgent(), -1);
  EXPECT_TRUE(capture.has("CP_PORT not found in the environment", "cp_ConnectToAgent"));
  EXPECT_EQ(cpci::state, CLOSED_STATE);
  EXPECT_EQ(cpci::connection, nullptr);
  EXPECT_EQ(cpci::groupTable, nullptr);
  EXPECT_EQ(cpci::port, -1);
}

// " +<port>xyz" is read the way atoi reads it: leading blanks and a plus sign are accepted, and
// trailing text is ignored. A valid reading logs nothing about CP_PORT.
TEST_F(LibraryTest, ThePortComesFromCpPortUnlessItWasSet) {
  cpci::port = -1;
  TraceCapture capture;
  setEnvironment("CP_PORT", (" +" + std::to_string(agent.port()) + "xyz").c_str());
  connect();
  EXPECT_EQ(cpci::port, agent.port());
  for (const std::string& text : capture.texts()) EXPECT_EQ(text.find("CP_PORT"), std::string::npos) << text;

  // A port set by cp_setPort wins over an unparseable CP_PORT.
  setEnvironment("CP_PORT", "not a port");
  cp_setPort(agent.port());
  connect();
  unsetEnvironment("CP_PORT");
}

// Each text reads as 0: letters give 0, and -5, 65536 and the overflowing text fall outside
// 1..65535. Connecting to port 0 then fails with -2, so four texts give four retries-exceeded
// records.
TEST_F(LibraryTest, APortTextThatIsNoPortReadsAsZero) {
  TraceCapture capture(TRC_ERROR);
  for (const char* text : {"abc", "-5", "65536", "99999999999999999999999"}) {
    cpci::port = -1;
    setEnvironment("CP_PORT", text);
    EXPECT_EQ(cp_ConnectToAgent(), -2) << text;
    EXPECT_EQ(cpci::port, 0) << text;
    EXPECT_EQ(capture.count(std::string("CP_PORT \"") + text + "\" is not a port number from 1 to 65535: port 0 is used"),
              1)
        << text;
  }
  unsetEnvironment("CP_PORT");
  EXPECT_EQ(capture.count(kRetriesExceeded), 4);
}

// The waits double from 2: 2, 4, 8, 16. Four refusals are logged as retrying warnings before the
// single retries-exceeded error.
TEST_F(LibraryTest, NoListenerGivesMinus2AfterFourAttempts) {
  TraceCapture capture;
  agent.stopListening();
  setEnvironment("CDP_CPCI_INITIAL_SIZE", "300");
  EXPECT_EQ(cp_ConnectToAgent(), -2);
  EXPECT_EQ(capture.sleeps, (std::vector<int>{2, 4, 8, 16}));
  EXPECT_EQ(capture.count(retryingRecord(agent.port())), 4);
  EXPECT_EQ(capture.count(kRetriesExceeded), 1);
  // Each refused attempt but the last is retried: a warning; the last an error.
  EXPECT_EQ(capture.severityOf(retryingRecord(agent.port())), TRC_SEVERITY_WARNING);
  EXPECT_EQ(capture.severityOf(kRetriesExceeded), TRC_SEVERITY_ERROR);
  EXPECT_EQ(cpci::state, CLOSED_STATE);
  // CDP_CPCI_INITIAL_SIZE is read even when the connection fails.
  EXPECT_EQ(cpci::initialBufferSize, 300) << "read on the failed path too";
  EXPECT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), -4);
}

// The failed attempt leaves its connection object behind; the next connect releases it by calling
// cp_CloseConnection, which the Entry record shows.
TEST_F(LibraryTest, AConnectAfterAFailedOneReleasesItsLeftovers) {
  TraceCapture capture;
  TestAgent absent;
  absent.stopListening();
  cp_setPort(absent.port());
  ASSERT_EQ(cp_ConnectToAgent(), -2);
  EXPECT_NE(cpci::connection, nullptr) << "kept until the next connect or close";
  cp_setPort(agent.port());
  connect();
  EXPECT_TRUE(capture.has("Entry", "cp_CloseConnection"));
  EXPECT_EQ(cpci::state, OPEN_SOCKET_STATE);
}

// Unset gives the default of 4096. Texts below 256, or ones that do not parse, give 256. " 5000x"
// reads as 5000. The group's row buffer starts at exactly that size and grows by 100 percent.
TEST_F(LibraryTest, InitialRowBufferSizeComesFromTheEnvironment) {
  struct Case {
    const char* text;  // null: unset
    int size;
  } cases[] = {{nullptr, 4096}, {"100", 256}, {"0", 256}, {"-300", 256}, {"many", 256}, {"300", 300}, {" 5000x", 5000}};
  for (const Case& c : cases) {
    cpci::initialBufferSize = 4096;
    if (c.text != nullptr) setEnvironment("CDP_CPCI_INITIAL_SIZE", c.text);
    connect();
    ASSERT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), 0);
    EXPECT_EQ(cpci::initialBufferSize, c.size) << (c.text ? c.text : "unset");
    EXPECT_EQ(group("Epoch")->rowBuffer.capacity(), c.size);
    EXPECT_EQ(group("Epoch")->rowBuffer.growthPercent(), 100);
    unsetEnvironment("CDP_CPCI_INITIAL_SIZE");
  }
}

// 99999999999999 saturates at INT_MAX rather than wrapping. The allocation of 2147483647 bytes
// fails, so registration returns -4 and no record is added.
TEST_F(LibraryTest, AnInitialSizeTooLargeToAllocateFailsTheRegistration) {
  TraceCapture capture;
  setEnvironment("CDP_CPCI_INITIAL_SIZE", "99999999999999");
  connect();
  EXPECT_EQ(cpci::initialBufferSize, INT_MAX);
  EXPECT_EQ(cp_RegisterAttrGroup("Epoch", 1, &epoch), -4);
  EXPECT_TRUE(capture.has("malloc failed for agPtr->rowBuffer of 2147483647 bytes."));
  EXPECT_EQ(cpci::groupTable->size(), 0);
  unsetEnvironment("CDP_CPCI_INITIAL_SIZE");
}

// readDecimal parses like atoi. Null and empty text give 0, a sign not directly followed by a
// digit gives 0, and overflowing text saturates at plus or minus 2^40.
TEST(DecimalTextTest, ReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"42", 42},     {"  \t-17", -17}, {"+8", 8},  {"12ab3", 12}, {"abc", 0},
               {"", 0},        {nullptr, 0},     {"- 5", 0}, {"99999999999999999999999", int64_t{1} << 40},
               {"-99999999999999999999", -(int64_t{1} << 40)}};
  for (const Case& c : cases) EXPECT_EQ(readDecimal(c.text), c.value) << (c.text ? c.text : "null");
}

}  // namespace
