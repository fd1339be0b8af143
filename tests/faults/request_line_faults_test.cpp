// SPDX-License-Identifier: Apache-2.0
// kv_client against hostile request lines: very long lines, a line over the
// limit, a million references, 400,000 filter items, NUL bytes, and lines
// that are not XML. Each line is served, skipped or dropped as the intake
// defines, and the collector goes on serving the requests that follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

// How far resident memory may rise over its idle figure while a line over
// the limit streams in, and stay risen after it: the bytes held for one line
// at the limit, and a few pages. Under AddressSanitizer the freed storage of
// that line sits in the allocator's quarantine.
constexpr long kPeakGrowthKb = kPlainAllocator ? 40 * 1024 : 120 * 1024;
constexpr long kKeptGrowthKb = kPlainAllocator ? 1024 : 120 * 1024;

class RequestLineFaultTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // The records of a line of many megabytes would be as large.
    environment["KV_TRACE"] = "error";
  }

  // list_one_pkt keeps a copy of its input (the cache file the collector
  // wrote) in calls/input and leaves the file as it is, so that the answer
  // is a data response without rows.
  void keepPacketReferencesInput() {
    install.program("list_one_pkt", "copy {cache}pktref{1}.log {calls}input");
  }

  // The CONCAT value that reached the script.
  std::string scriptInput() { return install.folder.read("calls/input"); }
};

TEST_F(RequestLineFaultTest, TenMegabyteLinesAreReadWholeAndCutWhereTheCollectorKeepsThem) {
  keepPacketReferencesInput();
  ASSERT_NO_FATAL_FAILURE(startServing());
  const std::string tenMegabytes(10 << 20, 'A');
  startRequest("Packet_References", {{"CONCAT", tenMegabytes}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References")), dataResponse("p1", "Packet_References", ""));
  EXPECT_EQ(scriptInput(), std::string(1023, 'A'));

  // An id of 10 MB forms no cache file name: result 5, under the whole id.
  EXPECT_EQ(request(dataRequest(tenMegabytes, "Epoch_All"), 30000), errorResponse(tenMegabytes, "Epoch_All", 5));
  EXPECT_EQ(install.calls("get_epoch"), "");
  EXPECT_EQ(shutDown(), 0);
}

TEST_F(RequestLineFaultTest, AMillionReferencesAreDecoded) {
  keepPacketReferencesInput();
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string references;
  for (int i = 0; i < 1000000; ++i) references += i % 2 == 0 ? "&amp;" : "&#x41;";
  startRequest("Packet_References", {{"CONCAT", references}});
  EXPECT_EQ(request(dataRequest("p1", "Packet_References"), 30000), dataResponse("p1", "Packet_References", ""));
  std::string expected;
  while (expected.size() < 1023) expected += expected.size() % 2 == 0 ? '&' : 'A';
  EXPECT_EQ(scriptInput(), expected);
  EXPECT_EQ(shutDown(), 0);
}

// 400,000 items of 39 bytes: a line just under the 16 MiB limit.
TEST_F(RequestLineFaultTest, FourHundredThousandFilterItemsAreTakenInOrder) {
  install.program("get_one_epoch");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string line = "<startRequestInfo ag=\"Epoch\">";
  for (int i = 0; i < 400000; ++i) line += "<requestInfo name=\"FAMUUID\" value=\"x\"/>";
  line += "<requestInfo name=\"FAMUUID\" value=\"" + kFamUuid + "\"/><requestInfo name=\"REPUUID\" value=\"last\"/>";
  ASSERT_TRUE(agent.sendLine(line + "</startRequestInfo>"));
  // The script leaves no cache file: result 1, after a run with the last
  // FAMUUID and REPUUID of the list.
  EXPECT_EQ(request(dataRequest("e1", "Epoch"), 60000), errorResponse("e1", "Epoch", 1));
  EXPECT_EQ(install.calls("get_one_epoch"), "e1|" + kFamUuid + "|last|\n");
  EXPECT_EQ(shutDown(), 0);
}

// A request line of 300 MB is dropped as it arrives, with one record: the
// collector's resident memory stays within a few megabytes of its idle
// figure while the line streams in and after it, and the request that
// follows is served.
TEST_F(RequestLineFaultTest, ALineOverTheLimitIsDroppedInBoundedMemory) {
  install.program("get_epoch", "exit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<pid_t> collectors = childrenRunning(KV_CLIENT_PATH);
  ASSERT_EQ(collectors.size(), 1u);
  pid_t pid = collectors.front();
  const long idleKb = probeProcess(pid).residentKb;

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    const std::string megabyte(1 << 20, 'A');
    agent.send("<dataRequest id=\"");
    for (int i = 0; i < 300; ++i) agent.send(megabyte);
    agent.send("\"><attrGroup name=\"Epoch_All\"/></dataRequest>\n");
    sent = true;
  });
  long peakKb = idleKb;
  while (!sent) {
    peakKb = std::max(peakKb, probeProcess(pid).residentKb);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sender.join();
  std::vector<std::string> fixed(11, "");
  fixed.push_back("2");
  EXPECT_EQ(request(dataRequest("ok", "Epoch_All")), dataResponse("ok", "Epoch_All", row(fixed)));
  const long afterKb = probeProcess(pid).residentKb;
  EXPECT_EQ(install.calls("get_epoch"), "ok|\n");
  EXPECT_EQ(install.tracedCount("Request line longer than 16777216 bytes dropped", "ClientSocket::receive"), 1);
  EXPECT_EQ(shutDown(), 0);

  RecordProperty("resident_kb", std::to_string(idleKb) + " idle, " + std::to_string(peakKb) + " peak, " +
                                    std::to_string(afterKb) + " after");
  EXPECT_LE(peakKb - idleKb, kPeakGrowthKb) << "idle " << idleKb << " kB";
  EXPECT_LE(afterKb - idleKb, kKeptGrowthKb) << "idle " << idleKb << " kB";
}

// The text of a line ends at its first NUL byte: a line that holds a whole
// request before the NUL is served, one that holds nothing before it is
// skipped, and the line framing goes on after either.
TEST_F(RequestLineFaultTest, NulBytesEndTheTextOfTheirLine) {
  install.program("get_epoch", "exit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<std::string> fixed(11, "");
  fixed.push_back("2");
  std::string nul(1, '\0');
  ASSERT_TRUE(agent.send(nul + "\n" + nul + nul + dataRequest("skipped", "Epoch_All") + "\n"));
  ASSERT_TRUE(agent.send("<dataRequest id=\"n1\"><attrGroup name=\"Epoch_All\"/>" + nul + "</dataRequest>\n"));
  EXPECT_EQ(request(nul + "\n" + dataRequest("n2", "Epoch_All")), dataResponse("n1", "Epoch_All", row(fixed)));
  std::string second;
  ASSERT_TRUE(agent.readLine(&second));
  EXPECT_EQ(second, dataResponse("n2", "Epoch_All", row(fixed)));
  EXPECT_EQ(install.calls("get_epoch"), "n1|\nn2|\n");
  EXPECT_EQ(shutDown(), 0);
}

TEST_F(RequestLineFaultTest, LinesThatAreNotXmlOrNoRequestAreSkipped) {
  install.program("get_epoch", "exit 1");
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::string binary;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\n') binary += static_cast<char>(byte);
  }
  const std::string junk[] = {"",
                              "plain text",
                              "<<<>>>",
                              "</dataRequest>",
                              "<dataRequest id=\"x\"",
                              "<?xml version=\"1.0\"?><!-- <dataRequest id=\"x\"/> -->",
                              "<![CDATA[<dataRequest id=\"x\">]]>",
                              "&bogus;<",
                              "<dataRequest id=\"x\"><attrGroup/></dataRequest>",
                              binary};
  for (const std::string& line : junk) ASSERT_TRUE(agent.sendLine(line));
  std::vector<std::string> fixed(11, "");
  fixed.push_back("2");
  // Only the request that follows is answered.
  EXPECT_EQ(request(dataRequest("ok", "Epoch_All")), dataResponse("ok", "Epoch_All", row(fixed)));
  EXPECT_EQ(install.calls("get_epoch"), "ok|\n");
  EXPECT_EQ(shutDown(), 0);
  EXPECT_EQ(install.calls("end_collector"), "\n");
}

}  // namespace
