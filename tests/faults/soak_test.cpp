// The soak: 10,000 start, data and stop requests over all three groups
// against one kv_client. Every data response is checked in full, and from
// the 1,000th request to the 10,000th nothing may grow: open descriptors,
// child processes (none left, zombies neither) and resident memory. Against
// the sanitizer build (make soak) the exit code also tells whether
// LeakSanitizer found a leak at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/collector_session.h"
#include "fault_support.h"

namespace {

constexpr int kRequests = 10000;
// Figures are taken every kProbeEvery requests; the first, after warm-up,
// is the base that nothing may outgrow.
constexpr int kProbeEvery = 1000;
// Resident memory may move by a few pages as the allocator reuses them; the
// sanitizer's own allocator and bookkeeping settle more slowly.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kResidentSlackKb = 1024;
#else
constexpr long kResidentSlackKb = 256;
#endif

class SoakTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    environment["KV_TRACE"] = "error";
    // Under AddressSanitizer freed blocks wait in a quarantine of up to
    // 256 MB, which would read as growth; without it the resident memory is
    // the collector's own again. Builds without the sanitizer ignore this.
    environment["ASAN_OPTIONS"] = "quarantine_size_mb=0";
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

void report(int requests, const ProcessProbe& probe) {
  std::printf("soak after %5d requests: descriptors %d, children %zu, zombies %d, VmRSS %ld kB\n", requests,
              probe.descriptors, probe.children.size(), probe.zombies, probe.residentKb);
}

TEST_F(SoakTest, TenThousandRequestsLeaveNothingBehind) {
  ASSERT_NO_FATAL_FAILURE(startServing());
  std::vector<pid_t> collectors = childrenRunning(KV_CLIENT_PATH);
  ASSERT_EQ(collectors.size(), 1u);
  pid_t pid = collectors.front();

  std::vector<ProcessProbe> probes;
  int sent = 0;
  int wrongResponses = 0;
  for (int round = 0; sent < kRequests; ++round) {
    int group = round % 3;
    std::string id = std::to_string(round);
    ASSERT_TRUE(agent.sendLine(startLine(group)));
    std::string response = request(dataRequest(id, kGroups[group]));
    ASSERT_FALSE(response.empty()) << "no response to request " << sent + 2;
    if (response != expectedResponse(group, id) && ++wrongResponses < 5) ADD_FAILURE() << response;
    ASSERT_TRUE(agent.sendLine("<stopRequestInfo ag=\"" + std::string(kGroups[group]) + "\"/>"));
    // The answer shows that the start and data requests have been handled;
    // the stop request is read with the next round.
    int before = sent;
    sent += 3;
    if (sent / kProbeEvery > before / kProbeEvery) {
      probes.push_back(probeProcess(pid));
      report(sent - 1, probes.back());
    }
  }
  ASSERT_GE(probes.size(), 2u);
  const ProcessProbe& base = probes.front();
  for (const ProcessProbe& probe : probes) {
    EXPECT_EQ(probe.descriptors, base.descriptors);
    EXPECT_TRUE(probe.children.empty());
    EXPECT_EQ(probe.zombies, 0);
  }
  EXPECT_LE(probes.back().residentKb - base.residentKb, kResidentSlackKb);
  EXPECT_EQ(wrongResponses, 0);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0) << "an exit code of 23 is LeakSanitizer's";
  RecordProperty("requests", sent);
  RecordProperty("resident_kb", std::to_string(base.residentKb) + " -> " + std::to_string(probes.back().residentKb));
}

}  // namespace
