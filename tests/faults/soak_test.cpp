// The soak: 10,000 start, data and stop requests over all three groups
// against one kv_client. Every data response is checked in full, and from
// the 1,000th request to the 10,000th nothing may grow: open descriptors,
// child processes (none left, zombies neither) and resident memory. Against
// the sanitizer build (make soak) the exit code also tells whether
// LeakSanitizer found a leak at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

constexpr int kRequests = 10000;
constexpr int kWarmUp = 1000;
// Resident memory may move by a few pages as the allocator reuses them.
constexpr long kResidentSlackKb = 256;

class SoakTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    environment["KV_TRACE"] = "error";
    install.script("get_one_epoch", "printf 'a;b;c;d;e;f;g;h;%s\\nx;y\\n' \"$1\" > " +
                                        install.cacheFileOfScript("epochdp"));
    install.script("get_epoch", "printf '%s;2;3;4;5;6;7;8;9;10;11;x\\n' \"$1\" > " +
                                    install.cacheFileOfScript("epoch"));
    install.script("list_one_pkt", "printf ';%s\\n' \"$1\" >> " + install.cacheFileOfScript("pktref"));
  }

  // The three requests of one round for `group`: start, data, stop.
  std::string startLine(int group) const {
    static const char* const kStarts[] = {
        "<startRequestInfo ag=\"Epoch\"><requestInfo name=\"FAMUUID\" value=\"0123456789abcdef0123456789ABCDEF\"/>"
        "<requestInfo name=\"REPUUID\" value=\"r\"/></startRequestInfo>",
        "<startRequestInfo ag=\"Epoch_All\"/>",
        "<startRequestInfo ag=\"Packet_References\"><requestInfo name=\"CONCAT\" value=\"pkt\"/></startRequestInfo>"};
    return kStarts[group];
  }
  static std::string expectedResponse(int group, const std::string& id) {
    if (group == 0) {
      return dataResponse(id, "Epoch",
                          row({"a", "b", "c", "d", "e", "f", "g", "h", id}) + row({"x", "", "", "", "", "", "", "", "y"}));
    }
    if (group == 1) {
      return dataResponse(id, "Epoch_All", row({id, "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "x"}));
    }
    return dataResponse(id, "Packet_References",
                        row({"pkt", "", "", "", "", "", "", "", "", "", "", id, "1"}));
  }
};

const char* const kGroups[] = {"Epoch", "Epoch_All", "Packet_References"};

void report(const char* when, int requests, const ProcessProbe& probe) {
  std::printf("soak after %d requests (%s): descriptors %d, children %zu, zombies %d, VmRSS %ld kB\n", requests, when,
              probe.descriptors, probe.children.size(), probe.zombies, probe.residentKb);
}

TEST_F(SoakTest, TenThousandRequestsLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<pid_t> collectors = childrenRunning(KV_CLIENT_PATH);
  ASSERT_EQ(collectors.size(), 1u);
  pid_t pid = collectors.front();

  ProcessProbe warm;
  ProcessProbe last;
  int sent = 0;
  int wrongResponses = 0;
  for (int round = 0; sent < kRequests; ++round) {
    int group = round % 3;
    std::string id = std::to_string(round);
    ASSERT_TRUE(agent.sendLine(startLine(group)));
    if (++sent == kRequests) break;
    std::string response = request(dataRequest(id, kGroups[group]));
    ASSERT_FALSE(response.empty()) << "no response to request " << sent;
    if (response != expectedResponse(group, id) && ++wrongResponses < 5) ADD_FAILURE() << response;
    if (++sent == kRequests) break;
    ASSERT_TRUE(agent.sendLine("<stopRequestInfo ag=\"" + std::string(kGroups[group]) + "\"/>"));
    ++sent;
    // The collector has answered and waits for the next line.
    if (sent >= kWarmUp && warm.descriptors < 0) warm = probeProcess(pid);
  }
  // The last requests have been read once an answer to one more comes back.
  EXPECT_EQ(request(dataRequest("last", "Epoch_All")), expectedResponse(1, "last"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  last = probeProcess(pid);
  report("warm", kWarmUp, warm);
  report("end", sent + 1, last);

  EXPECT_EQ(wrongResponses, 0);
  EXPECT_EQ(last.descriptors, warm.descriptors);
  EXPECT_TRUE(last.children.empty());
  EXPECT_EQ(warm.zombies + last.zombies, 0);
  EXPECT_LE(last.residentKb - warm.residentKb, kResidentSlackKb);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0) << "an exit code of 23 is LeakSanitizer's";
  RecordProperty("descriptors", std::to_string(warm.descriptors) + " -> " + std::to_string(last.descriptors));
  RecordProperty("resident_kb", std::to_string(warm.residentKb) + " -> " + std::to_string(last.residentKb));
}

}  // namespace
