// SPDX-License-Identifier: Apache-2.0
// The large-response measurement: throughput of Packet_References data
// responses of about 100 MB of cache and the collector's memory, beside the
// read-and-send floor.
#include "large_response.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

#include "agent_side/child_process.h"
#include "agent_side/line_connection.h"
#include "agent_side/loopback_listener.h"
#include "collector_session.h"
#include "latency_stats.h"
#include "packet_cache_maker.h"
#include "process_stats.h"

namespace fs = std::filesystem;

namespace {

constexpr long long kCacheBytes = 100 * 1000 * 1000;
constexpr double kMegabyte = 1e6;
constexpr int kAcceptMs = 10000;
constexpr int kDrainMs = 60000;
// After the start request (which gets no response), and after a response
// before the collector's memory is read: time for it to finish its turn.
constexpr int kSettleMs = 100;
// Enough fresh memory for the larger of the two responses.
constexpr long kFreshMegabytes = 192;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One floor run: the floor connects, waits for "go", reads and sends.
double floorSeconds(const std::string& sendFloor, const std::string& source, long long sourceBytes) {
  LoopbackListener listener;
  std::string error;
  ChildProcess floor;
  if (!listener.listen(0, &error) ||
      !floor.start({sendFloor, std::to_string(listener.port()), source}, environmentWith({}), ChildOptions(), &error)) {
    return -1;
  }
  LineConnection connection;
  double seconds = -1;
  if (listener.accept(kAcceptMs, &connection) == LineConnection::Wait::kReady) {
    Clock::time_point start = Clock::now();
    if (connection.send("go\n") && connection.discardUntilClosed(kDrainMs) == sourceBytes) seconds = secondsSince(start);
  }
  return floor.waitFor(kAcceptMs) && floor.exitCode() == 0 ? seconds : -1;
}

// Fresh memory in megabytes per second of first touch; negative on failure.
double freshMemoryMegabytesPerSecond(const std::string& freshMemoryFloor, long megabytes) {
  std::string output;
  if (runCapturingOutput({freshMemoryFloor, std::to_string(megabytes)}, environmentWith({}), kDrainMs, &output) != 0) {
    return -1;
  }
  double seconds = std::atof(output.c_str());
  return seconds > 0 ? static_cast<double>(megabytes << 20) / kMegabyte / seconds : -1;
}

double residentMegabytes(pid_t pid, const char* field) {
  return static_cast<double>(processStatusKb(pid, field)) * 1024 / kMegabyte;
}

bool isPacketResponse(const LineSummary& summary, const std::string& id) {
  std::string head = "<dataResponse id=\"" + id + "\"><attrGroup name=\"Packet_References\"><in><al>";
  std::string tail = "</al></in></attrGroup></dataResponse>\n";
  return summary.head.compare(0, head.size(), head) == 0 && summary.tail.size() >= tail.size() &&
         summary.tail.compare(summary.tail.size() - tail.size(), tail.size(), tail) == 0;
}

// The floor's run and the collector's response take turns; each response
// is compared with the floor run just before it.
bool runAlternating(const std::string& collector, const std::string& sendFloor, const TempInstallation& installation,
                    const std::string& source, long long sourceBytes, int runs, LargeResponseFigures* figures) {
  CollectorSession session;
  if (!session.start(collector, installation)) return false;
  std::string start =
      "<startRequestInfo requestStartedID=\"s2\" ag=\"Packet_References\">"
      "<requestInfo name=\"CONCAT\" value=\"pool03;segment-000123;packet-0000065536\"/></startRequestInfo>\n";
  if (!session.connection().send(start)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  figures->idleRssMegabytes = residentMegabytes(session.pid(), "VmRSS");

  std::vector<double> throughputs;
  std::vector<double> floorThroughputs;
  std::vector<double> ratios;
  LineSummary summary;
  for (int run = 1; run <= runs; ++run) {
    double floor = floorSeconds(sendFloor, source, sourceBytes);
    if (floor <= 0) {
      std::fprintf(stderr, "send floor failed\n");
      return false;
    }
    floorThroughputs.push_back(figures->cacheMegabytes / floor);

    std::string id = "p" + std::to_string(run);
    std::error_code error;
    fs::copy_file(source, installation.cacheHome + "pktref" + id + ".prepared", error);
    if (error) {
      std::fprintf(stderr, "cannot prepare the cache file: %s\n", error.message().c_str());
      return false;
    }
    sync();  // no write-back of the copy while the response is timed
    std::string request =
        "<dataRequest id=\"" + id + "\" requestStartedID=\"s2\"><attrGroup name=\"Packet_References\"/></dataRequest>\n";
    Clock::time_point begin = Clock::now();
    if (!session.request(request, &summary, nullptr)) return false;
    throughputs.push_back(figures->cacheMegabytes / secondsSince(begin));
    ratios.push_back(throughputs.back() / floorThroughputs.back());
    if (!isPacketResponse(summary, id)) {
      std::fprintf(stderr, "unexpected response to %s: %.200s ... %s\n", id.c_str(), summary.head.c_str(),
                   summary.tail.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    figures->residentAfterMegabytes =
        std::max(figures->residentAfterMegabytes, residentMegabytes(session.pid(), "VmRSS"));
  }
  figures->firstMegabytesPerSecond = throughputs.front();
  figures->medianMegabytesPerSecond = percentile(throughputs, 0.5);
  figures->lowestMegabytesPerSecond = *std::min_element(throughputs.begin(), throughputs.end());
  figures->floorMegabytesPerSecond = percentile(floorThroughputs, 0.5);
  figures->lowestFloorRatio = *std::min_element(ratios.begin(), ratios.end());
  figures->highestFloorRatio = *std::max_element(ratios.begin(), ratios.end());
  figures->responseMegabytes = static_cast<double>(summary.bytes) / kMegabyte;
  figures->peakRssMegabytes = residentMegabytes(session.pid(), "VmHWM");
  return session.stop() == 0;
}

}  // namespace

bool measureLargeResponse(const std::string& collector, const std::string& sendFloor,
                          const std::string& freshMemoryFloor, const TempInstallation& installation, RowShape shape,
                          int runs, LargeResponseFigures* figures) {
  // First, while the cache file is still to be written: the seconds that
  // follow (writing and syncing it) keep the memory this frees from being
  // the collector's first.
  figures->freshMegabytesPerSecond = freshMemoryMegabytesPerSecond(freshMemoryFloor, kFreshMegabytes);
  if (figures->freshMegabytesPerSecond <= 0) {
    std::fprintf(stderr, "fresh memory floor failed\n");
    return false;
  }
  std::string source = installation.folder.file("pktref.source");
  long long sourceBytes = writePacketReferencesCache(source, shape, kCacheBytes, &figures->rows);
  if (sourceBytes < 0) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return false;
  }
  figures->cacheMegabytes = static_cast<double>(sourceBytes) / kMegabyte;
  sync();
  bool measured = runAlternating(collector, sendFloor, installation, source, sourceBytes, runs, figures);
  fs::remove(source);
  return measured;
}
