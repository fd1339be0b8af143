// SPDX-License-Identifier: Apache-2.0
// Misuse of the public calls, as a provider author might make it by
// mistake: null where a text, an array or an out pointer is required, a
// count or a number out of range, an id of the wrong kind. Each is refused
// with its code and an error record of the call, sends nothing and changes
// nothing; none of them crashes (make asan runs this under
// AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "library_fixture.h"
#include "support/trace_capture.h"

using namespace cpci;

namespace {

// Besides the serving fixture, each test starts with data id d open for Epoch with one row set,
// and task id t open. The final checks can then show that no refused call changed either of them.
class MisuseTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    startServing();
    ASSERT_EQ(cpci::openRequestId("d", group("Epoch")), cpci::OpenedId::kOpened);
    ASSERT_EQ(cpci::openRequestId("t", nullptr), cpci::OpenedId::kOpened);
    // The row array is a member, so the pointers cp_SetAttributeValues receives here stay valid
    // for the whole test.
    ASSERT_EQ(cp_SetAttributeValues(row, 1, "d"), 0);
  }

  // Runs `call` on a stream begun for the data id "s", which is abandoned
  // after it.
  int onStream(const std::function<int(CPDataStream*)>& call) {
    CPDataStream* stream = nullptr;
    // Returns 1 when the stream cannot be set up. No caller expects 1, so a failed setup shows as
    // a mismatch instead of passing by chance.
    if (cpci::openRequestId("s", group("Epoch_All")) != cpci::OpenedId::kOpened) return 1;
    if (cp_BeginDataResponse("s", nullptr, 0, &stream) != 0) return 1;
    int rc = call(stream);
    // Every case that uses onStream opens s again, so the stream is abandoned here whatever the
    // call returned. This closes s and writes an error response for it.
    cp_AbandonDataResponse(stream, 2);
    sentLine();  // the abandoned stream's error response
    return rc;
  }

  // The single value d keeps; the end of the table test expects exactly this row in d's response.
  const char* row[1] = {"kept"};
};

// Each entry names the call as text for failure messages, runs it, and gives the code, the
// function the error record must come from and that record's text. Most refusals are -11 for a
// null or out-of-range argument. A second connect while connected is refused with -4 by the state
// check. A task result for a data id that has a row is refused with -9.
TEST_F(MisuseTest, EachMisuseIsRefusedWithItsCodeAndRecord) {
  const char* values[] = {"a", "b"};
  struct Misuse {
    const char* call;
    std::function<int()> run;
    int result;
    const char* function;
    const char* record;
  } cases[] = {
      {"cp_setPort(0)", [] { return cp_setPort(0); }, -11, "cp_setPort",
       "Port 0 is not a port number from 1 to 65535: not set"},
      {"cp_setPort(70000)", [] { return cp_setPort(70000); }, -11, "cp_setPort",
       "Port 70000 is not a port number from 1 to 65535: not set"},
      {"cp_setPort(-1)", [] { return cp_setPort(-1); }, -11, "cp_setPort",
       "Port -1 is not a port number from 1 to 65535: not set"},
      {"cp_SetConnectAttempts(0)", [] { return cp_SetConnectAttempts(0); }, -11, "cp_SetConnectAttempts",
       "0 connection attempts are not from 1 to 10: not set"},
      {"cp_ConnectToAgent() while connected", [] { return cp_ConnectToAgent(); }, -4, "cp_ConnectToAgent",
       "Called with illegal state.  Expected 3 (CLOSED_STATE), got 2."},
      {"cp_WaitForRequest(NULL)", [] { return cp_WaitForRequest(nullptr); }, -11, "cp_WaitForRequest",
       "Called without a place for the request."},
      {"cp_SetAttributeValues(NULL, 3, id)", [] { return cp_SetAttributeValues(nullptr, 3, "d"); }, -11,
       "cp_SetAttributeValues", "Called without the row's values."},
      {"cp_SetAttributeValues(values, 0, id)", [&] { return cp_SetAttributeValues(values, 0, "d"); }, -11,
       "cp_SetAttributeValues", "Called with 0 values: a row has at least one."},
      {"cp_SetAttributeValues(values, -1, id)", [&] { return cp_SetAttributeValues(values, -1, "d"); }, -11,
       "cp_SetAttributeValues", "Called with -1 values: a row has at least one."},
      {"cp_SetAttributeValues(values, 2, NULL)", [&] { return cp_SetAttributeValues(values, 2, nullptr); }, -11,
       "cp_SetAttributeValues", "Called without a request id."},
      {"cp_SendData(NULL)", [] { return cp_SendData(nullptr); }, -11, "cp_SendData", "Called without a request id."},
      {"cp_SendError(1, NULL)", [] { return cp_SendError(1, nullptr); }, -11, "cp_SendError",
       "Called without a request id."},
      {"cp_SendEventData(NULL, 2, tag, NULL)", [&] { return cp_SendEventData(nullptr, 2, &epoch, nullptr); }, -11,
       "cp_SendEventData", "Called without the row's values."},
      {"cp_SendEventData(values, 0, tag, NULL)", [&] { return cp_SendEventData(values, 0, &epoch, nullptr); }, -11,
       "cp_SendEventData", "Called with 0 values: a row has at least one."},
      {"cp_SendTaskRC(0, NULL)", [] { return cp_SendTaskRC(0, nullptr); }, -11, "cp_SendTaskRC",
       "Called without a request id."},
      {"cp_SendTaskRC(0, data id)", [] { return cp_SendTaskRC(0, "d"); }, -9, "cp_SendTaskRC",
       "Id d belongs to a data request, not to a task request"},
      {"cp_BeginDataResponse(id, NULL, 0, NULL)", [] { return cp_BeginDataResponse("d", nullptr, 0, nullptr); }, -11,
       "cp_BeginDataResponse", "Called without a place for the data stream."},
      {"cp_BeginDataResponse(NULL, ...)",
       [] {
         // A real out pointer is given, so the refusal can only come from the null id.
         CPDataStream* stream = nullptr;
         return cp_BeginDataResponse(nullptr, nullptr, 0, &stream);
       },
       -11, "cp_BeginDataResponse", "Called without a request id."},
      {"cp_StreamAttributeValues(NULL, values, 2)", [&] { return cp_StreamAttributeValues(nullptr, values, 2); },
       -11, "cp_StreamAttributeValues", "Called without a data stream."},
      {"cp_StreamAttributeValues(stream, NULL, 2)",
       [&] { return onStream([](CPDataStream* s) { return cp_StreamAttributeValues(s, nullptr, 2); }); }, -11,
       "cp_StreamAttributeValues", "Called without the row's values."},
      {"cp_StreamAttributeValues(stream, values, 0)",
       [&] { return onStream([&](CPDataStream* s) { return cp_StreamAttributeValues(s, values, 0); }); }, -11,
       "cp_StreamAttributeValues", "Called with 0 values: a row has at least one."},
      {"cp_StreamCacheText(NULL, 1)", [] { return cp_StreamCacheText(nullptr, 1); }, -11, "cp_StreamCacheText",
       "Called without a data stream."},
      {"cp_EndCacheText(NULL)", [] { return cp_EndCacheText(nullptr); }, -11, "cp_EndCacheText",
       "Called without a data stream."},
      {"cp_EndDataResponse(NULL)", [] { return cp_EndDataResponse(nullptr); }, -11, "cp_EndDataResponse",
       "Called without a data stream."},
      {"cp_AbandonDataResponse(NULL, 1)", [] { return cp_AbandonDataResponse(nullptr, 1); }, -11,
       "cp_AbandonDataResponse", "Called without a data stream."},
      {"cp_SetDataResponseTimeLimit(NULL, 5)", [] { return cp_SetDataResponseTimeLimit(nullptr, 5); }, -11,
       "cp_SetDataResponseTimeLimit", "Called without a data stream."},
      {"cp_SetDataResponseTimeLimit(stream, -2)",
       [&] { return onStream([](CPDataStream* s) { return cp_SetDataResponseTimeLimit(s, -2); }); }, -11,
       "cp_SetDataResponseTimeLimit", "Called with a time limit of -2 ms: -1 (none), or 0 and more."},
  };
  for (const Misuse& c : cases) {
    // A fresh capture per case, with TRC_ERROR as its flags, makes each record check see only that
    // one call's records.
    TraceCapture capture(TRC_ERROR);
    EXPECT_EQ(c.run(), c.result) << c.call;
    EXPECT_TRUE(capture.has(c.record, c.function)) << c.call << ": " << ::testing::PrintToString(capture.texts());
    // An empty read shows that the refused call wrote nothing to the agent.
    EXPECT_EQ(agent.readAvailable(10), "") << c.call;
  }
  // Nothing changed: the ids are open, "d" with its row.
  EXPECT_EQ(cp_SendTaskRC(0, "t"), 0);
  EXPECT_EQ(sentLine(), "<taskResponse id=\"t\" rc=\"0\"/>");
  EXPECT_EQ(cp_SendData("d"), 0);
  EXPECT_EQ(sentLine(), "<dataResponse id=\"d\"><attrGroup name=\"Epoch\"><in><al><a v=\"kept\"/></al></in>"
                        "</attrGroup></dataResponse>");
  EXPECT_EQ(cpci::port, agent.port()) << "a refused port leaves the port as it was";
}

// Calls that hand out a pointer refuse with null; the configuration
// queries answer null for a missing name or type.
TEST_F(MisuseTest, PointerResultsAreNullForMisuse) {
  // room starts at 7 so the check below can see that the null-stream call set it to 0.
  size_t room = 7;
  EXPECT_EQ(cp_CacheTextSpace(nullptr, &room), nullptr);
  EXPECT_EQ(room, 0u);
  // With a real stream but no place for the size, the call still returns null. The lambda maps
  // null to 0, so onStream's 1 for a failed setup remains distinguishable.
  EXPECT_EQ(onStream([](CPDataStream* s) { return cp_CacheTextSpace(s, nullptr) == nullptr ? 0 : 1; }), 0);
  EXPECT_EQ(cp_GetConfigurationProperty(nullptr), nullptr);
  // A null in either the subnode name or the type slot is enough to get null back.
  EXPECT_EQ(cp_GetSubnodeConfigurationProperty(nullptr, "T", "k"), nullptr);
  EXPECT_EQ(cp_GetSubnodeConfigurationProperty("N", nullptr, "k"), nullptr);
}

TEST(ResultTextTest, EveryLibraryCodeHasWordsAndOthersSaySo) {
  // Each of the listed library codes must have text of its own rather than the fallback. Codes
  // outside the list, including positive ones and -3 and -12, get the fallback.
  for (int code : {0, -1, -2, -4, -5, -8, -9, -10, -11}) {
    std::string text = cp_ResultText(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_NE(text, "not a result code of the library") << code;
  }
  EXPECT_EQ(std::string(cp_ResultText(-9)), "the request id is not open for this call");
  for (int code : {1, 5, -3, -12, 1000}) {
    EXPECT_EQ(std::string(cp_ResultText(code)), "not a result code of the library") << code;
  }
}

TEST(LibraryVersionTest, TheLinkedLibraryIsTheHeadersVersion) {
  EXPECT_EQ(std::string(cp_LibraryVersion()), CPCI_VERSION);
  // The number packs major shifted by 16 and minor by 8 with patch, so a version 1.2.3 gives
  // (1<<16)|(2<<8)|3 = 66051.
  EXPECT_EQ(CPCI_VERSION_NUMBER, (CPCI_VERSION_MAJOR << 16) | (CPCI_VERSION_MINOR << 8) | CPCI_VERSION_PATCH);
  // The version text must be the same three numbers joined by dots.
  EXPECT_EQ(std::to_string(CPCI_VERSION_MAJOR) + "." + std::to_string(CPCI_VERSION_MINOR) + "." +
                std::to_string(CPCI_VERSION_PATCH),
            CPCI_VERSION);
}

}  // namespace
