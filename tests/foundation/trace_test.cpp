#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "foundation/trace_scope.h"
#include "platform/trace_control.h"
#include "platform/trace_output.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "support/trace_capture.h"

KV_TRACE_UNIT();

namespace {

int tracedFunction(int value) {
  TRACE_FUNCTION("tracedFunction");
  TRACE_ERROR("error %d", value);
  TRACE_DETAIL("detail %d", value);
  TRACE_ALWAYS("always %d\n", value);
  if (value < 0) return trace.result(-4);
  return trace.result(value);
}

void tracedWithoutValue() {
  TRACE_FUNCTION("tracedWithoutValue");
  TRACE_DUMP("0123456789abcdefXY", 18, "caption %d \n", 7);
}

TEST(TraceTest, ParsesFlagTextsAndTellsWhetherEveryWordIsKnown) {
  struct Case {
    const char* text;
    unsigned flags;
    bool allKnown;
  } cases[] = {{nullptr, TRC_ERROR, true},
               {"", 0, true},
               {"none", 0, true},
               {"error", TRC_ERROR, true},
               {"FLOW,Detail", TRC_FLOW | TRC_DETAIL, true},
               {"all", TRC_ERROR | TRC_FLOW | TRC_DETAIL, true},
               {"error, flow", TRC_ERROR | TRC_FLOW, true},
               {"65", 0x41, true},
               {"0xC1", 0xC1, true},
               {"bogus,error", TRC_ERROR, false},
               {"error,,flow", TRC_ERROR | TRC_FLOW, false},
               {"12abc", 12, false}};
  for (const Case& c : cases) {
    bool allKnown = !c.allKnown;
    EXPECT_EQ(trace_control::parseFlags(c.text, &allKnown), c.flags) << (c.text ? c.text : "null");
    EXPECT_EQ(allKnown, c.allKnown) << (c.text ? c.text : "null");
    EXPECT_EQ(trace_control::parseFlags(c.text), c.flags) << (c.text ? c.text : "null");
  }
}

TEST(TraceTest, ScopeWritesEntryRecordsAndExitWithTheResult) {
  TraceCapture capture;
  EXPECT_EQ(tracedFunction(3), 3);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"Entry", "error 3", "detail 3", "always 3\n", "Exit rc=3"}));
  for (const TraceRecord& r : capture.records) EXPECT_EQ(r.function, "tracedFunction");

  capture.records.clear();
  tracedFunction(-1);
  EXPECT_EQ(capture.records.back().text, "Exit rc=-4");
}

TEST(TraceTest, FlagsGateEachKindOfRecord) {
  TraceCapture capture(TRC_ERROR);
  tracedFunction(1);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"error 1", "always 1\n"}));

  trace_control::setFlags(0);
  capture.records.clear();
  tracedFunction(1);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"always 1\n"}));
}

TEST(TraceTest, ExitWithoutValueAndDump) {
  TraceCapture capture;
  tracedWithoutValue();
  ASSERT_EQ(capture.records.size(), 5u);
  EXPECT_EQ(capture.records[0].text, "Entry");
  EXPECT_EQ(capture.records[1].text, "caption 7 \n");
  EXPECT_NE(capture.records[2].text.find("30 31 32 33"), std::string::npos);
  EXPECT_NE(capture.records[2].text.find("|0123456789abcdef|"), std::string::npos);
  EXPECT_NE(capture.records[3].text.find("|XY|"), std::string::npos);
  EXPECT_EQ(capture.records[4].text, "Exit");
}

TEST(TraceTest, RecordsGoToTheTraceFileInTheRecordFormat) {
  TempFolder folder;
  setEnvironment("KV_TRACE_FILE", folder.file("trace"));
  setEnvironment("KV_TRACE", "error,flow");
  trace_control::reloadFromEnvironment();
  tracedFunction(5);
  unsetEnvironment("KV_TRACE_FILE");
  unsetEnvironment("KV_TRACE");
  trace_control::reloadFromEnvironment();

  std::string prefix = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )" +
                       std::to_string(platform::currentProcessId()) + " tracedFunction: ";
  std::regex expected(prefix + "Entry\n" + prefix + "error 5\n" + prefix + "always 5\n" + prefix + "Exit rc=5\n");
  std::string content = folder.read("trace");
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(TraceTest, ZeroFilledLockIsFreeAndReusableAfterDestroy) {
  static SVC_Lock lock;
  SVC_GetLock(&lock);
  SVC_ReleaseLock(&lock);
  SVC_DestroyLock(&lock);
  SVC_GetLock(&lock);
  EXPECT_EQ(lock.held.load(), 1);
  SVC_ReleaseLock(&lock);
}

TEST(TraceTest, SleepCanBeReplaced) {
  TraceCapture capture;
  SVC_Sleep(16);
  EXPECT_EQ(capture.sleeps, std::vector<int>{16});
}

TEST(TraceTest, GetEnvFallsBackToDefault) {
  setEnvironment("KV_TRACE_TEST_VAR", "x");
  EXPECT_STREQ(SVC_GetEnv("KV_TRACE_TEST_VAR", nullptr), "x");
  unsetEnvironment("KV_TRACE_TEST_VAR");
  EXPECT_EQ(SVC_GetEnv("KV_TRACE_TEST_VAR", nullptr), nullptr);
  EXPECT_STREQ(SVC_GetEnv("KV_TRACE_TEST_VAR", "d"), "d");
}

}  // namespace
