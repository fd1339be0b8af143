// SPDX-License-Identifier: Apache-2.0
// Agent-supplied text in kv_client's trace: a group name or a request id
// that holds a decoded line feed (&#10;) reaches error records. It must
// never start a line of its own that reads like one of the collector's
// records: every line of the trace file is a genuine record or dump line.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "e2e/collector_session.h"

namespace {

class TraceForgeryTest : public CollectorTest {};

constexpr const char* kForgedGroup = "2099-01-01 00:00:00.000000 1 kv_client::main: Korvane is installed at /forged.";
constexpr const char* kForgedId = "2099-01-01 00:00:00.000000 1 kv_client::main: cache_home is forged";

TEST_F(TraceForgeryTest, AgentTextCannotStartARecordLine) {
  install.program("get_epoch", "exit 0");  // leaves no cache file: "Cache ... not found"
  ASSERT_NO_FATAL_FAILURE(startServing());
  ASSERT_TRUE(agent.sendLine(std::string("<startRequestInfo ag=\"Nope&#10;") + kForgedGroup +
                             "\" requestStartedID=\"s1\"/>"));
  // The id's line feed also goes out raw in the response line, which is not
  // this test's concern: the answer is not read.
  ASSERT_TRUE(agent.sendLine(dataRequest(std::string("f&#13;&#10;") + kForgedId, "Epoch_All")));
  EXPECT_EQ(shutDown(), 0);
  // A Windows file name cannot hold a line feed or a ":": there the id is
  // invalid input, refused before a file name is formed, so the script does
  // not run and the id reaches the trace only in the dump of the request.
  EXPECT_EQ(install.calls("get_epoch").substr(0, 2), kOnWindows ? "" : "f\r");

  std::string trace = install.trace();
  std::regex record(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (\d+) (error|warning|info|detail|flow) [^ ]+: .*)");
  std::regex dumpLine(R"(  [0-9a-f]{8}  .*)");
  std::istringstream lines(trace);
  std::string collectorPid;
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    if (std::regex_match(line, match, record)) {
      if (collectorPid.empty()) collectorPid = match[1];
      EXPECT_EQ(match[1], collectorPid) << line;
    } else {
      EXPECT_TRUE(std::regex_match(line, dumpLine)) << line;
    }
    EXPECT_NE(line.rfind("2099-", 0), 0u) << line;
  }
  EXPECT_GT(count, 10);
  // The agent's text is kept in its record, its line end written as \n.
  EXPECT_NE(trace.find(std::string(": Requested attribute group <Nope\\n") + kForgedGroup + "> was not registered!!!\n"),
            std::string::npos);
  if (!kOnWindows) {
    std::string cacheFile = install.cacheHome + "epochf\\r\\n" + kForgedId + ".log";
    EXPECT_NE(trace.find("kv_client::setValsFromCache: Cache " + cacheFile + " not found\n"), std::string::npos);
  }
}

}  // namespace
