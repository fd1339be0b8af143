// SPDX-License-Identifier: Apache-2.0
// The soak: 10,000 start, data and stop requests over all three groups
// against one kv_client, its data requests taking turns between rows and the
// failure paths. Every data response is checked in full, and from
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
// Resident memory may move by a few pages as the allocator reuses them.
constexpr long kResidentSlackKb = 256;
// Under AddressSanitizer resident memory also holds the sanitizer's own
// allocator state and allocation stacks, which settle only over thousands of
// requests: there the figures are printed, LeakSanitizer looks for leaks, and
// the growth check is the plain build's.
constexpr bool kChecksResidentMemory = kPlainAllocator;

class SoakTest : public CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    environment["KV_TRACE"] = "error";
    // Under AddressSanitizer freed blocks wait in a quarantine of up to
    // 256 MB, which would read as growth; without it the resident memory is
    // the collector's own again. Builds without the sanitizer ignore this.
    environment["ASAN_OPTIONS"] = "quarantine_size_mb=0";
    // Each script takes turns between its rows and its failure paths, by
    // the request id (the round number): a missing cache file, status 1,
    // status 3, a removed input file.
    install.script("get_one_epoch", "[ $(( $1 / 3 % 2 )) = 1 ] && exit 0\n"
                                    "printf 'a;b;c;d;e;f;g;h;%s\\nx;y\\n' \"$1\" > " +
                                        install.cacheFileOfScript("epochdp"));
    install.script("get_epoch", "case $(( $1 / 3 % 3 )) in 1) exit 1;; 2) exit 3;; esac\n"
                                "printf '%s;2;3;4;5;6;7;8;9;10;11;x\\n' \"$1\" > " +
                                    install.cacheFileOfScript("epoch"));
    install.script("list_one_pkt", "[ $(( $1 / 3 % 2 )) = 1 ] && rm " + install.cacheFileOfScript("pktref") +
                                       " && exit 0\nprintf ';%s\\n' \"$1\" >> " +
                                       install.cacheFileOfScript("pktref"));
  }

  // The start request of a round for `group`; its data and stop requests
  // follow it.
  std::string startLine(int group) const {
    static const char* const kStarts[] = {
        ("<startRequestInfo ag=\"Epoch\"><requestInfo name=\"FAMUUID\" value=\"0123456789abcdef0123456789ABCDEF\"/>"
         "<requestInfo name=\"REPUUID\" value=\"r\"/></startRequestInfo>"),
        "<startRequestInfo ag=\"Epoch_All\"/>",
        "<startRequestInfo ag=\"Packet_References\"><requestInfo name=\"CONCAT\" value=\"pkt\"/></startRequestInfo>"};
    return kStarts[group];
  }
  static std::string expectedResponse(int round) {
    std::string id = std::to_string(round);
    int turn = round / 3;
    switch (round % 3) {
      case 0:
        if (turn % 2 == 1) return errorResponse(id, "Epoch", 1);
        return dataResponse(id, "Epoch",
                            row({"a", "b", "c", "d", "e", "f", "g", "h", id}) +
                                row({"x", "", "", "", "", "", "", "", "y"}));
      case 1:
        if (turn % 3 == 1) return dataResponse(id, "Epoch_All", row(fixedRow(11)));
        if (turn % 3 == 2) return errorResponse(id, "Epoch_All", 5);
        return dataResponse(id, "Epoch_All", row({id, "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "x"}));
      default:
        if (turn % 2 == 1) return dataResponse(id, "Packet_References", row(fixedRow(12)));
        return dataResponse(id, "Packet_References", row({"pkt", "", "", "", "", "", "", "", "", "", "", id, "1"}));
    }
  }
  // `empties` empty values and "2".
  static std::vector<std::string> fixedRow(int empties) {
    std::vector<std::string> values(empties, "");
    values.push_back("2");
    return values;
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
    if (response != expectedResponse(round) && ++wrongResponses < 5) ADD_FAILURE() << response;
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
  if (kChecksResidentMemory) {
    EXPECT_LE(probes.back().residentKb - base.residentKb, kResidentSlackKb);
  }
  EXPECT_EQ(wrongResponses, 0);
  EXPECT_TRUE(install.cacheFiles().empty());
  EXPECT_EQ(shutDown(), 0) << "under the sanitizer, a leak found at exit makes the exit code 1";
  RecordProperty("requests", sent);
  RecordProperty("resident_kb", std::to_string(base.residentKb) + " -> " + std::to_string(probes.back().residentKb));
}

}  // namespace
