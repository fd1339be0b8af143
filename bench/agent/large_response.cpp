// The large-response measurement: throughput of one Packet_References data
// response of about 100 MB of cache and the collector's peak memory, beside
// the read-and-send floor.
#include "large_response.h"

#include <chrono>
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
constexpr int kStartSettleMs = 100;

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

bool isPacketResponse(const LineSummary& summary, const std::string& id) {
  std::string head = "<dataResponse id=\"" + id + "\"><attrGroup name=\"Packet_References\"><in><al>";
  std::string tail = "</al></in></attrGroup></dataResponse>\n";
  return summary.head.compare(0, head.size(), head) == 0 && summary.tail.size() >= tail.size() &&
         summary.tail.compare(summary.tail.size() - tail.size(), tail.size(), tail) == 0;
}

bool runCollector(const std::string& collector, const TempInstallation& installation, const std::string& source,
                  int runs, LargeResponseFigures* figures) {
  CollectorSession session;
  if (!session.start(collector, installation)) return false;
  std::string start =
      "<startRequestInfo requestStartedID=\"s2\" ag=\"Packet_References\">"
      "<requestInfo name=\"CONCAT\" value=\"pool03;segment-000123;packet-0000065536\"/></startRequestInfo>\n";
  if (!session.connection().send(start)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kStartSettleMs));

  std::vector<double> throughputs;
  LineSummary summary;
  for (int run = 1; run <= runs; ++run) {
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
    if (!isPacketResponse(summary, id)) {
      std::fprintf(stderr, "unexpected response to %s: %.200s ... %s\n", id.c_str(), summary.head.c_str(),
                   summary.tail.c_str());
      return false;
    }
  }
  figures->firstMegabytesPerSecond = throughputs.front();
  figures->megabytesPerSecond = percentile(throughputs, 0.5);
  figures->responseMegabytes = static_cast<double>(summary.bytes) / kMegabyte;
  figures->peakRssMegabytes = static_cast<double>(processStatusKb(session.pid(), "VmHWM")) * 1024 / kMegabyte;
  return session.stop() == 0;
}

}  // namespace

bool measureLargeResponse(const std::string& collector, const std::string& sendFloor,
                          const TempInstallation& installation, int runs, LargeResponseFigures* figures) {
  std::string source = installation.folder.file("pktref.source");
  long long sourceBytes = writePacketReferencesCache(source, kCacheBytes);
  if (sourceBytes < 0) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return false;
  }
  figures->cacheMegabytes = static_cast<double>(sourceBytes) / kMegabyte;
  sync();

  std::vector<double> floorThroughputs;
  for (int run = 0; run < runs; ++run) {
    double seconds = floorSeconds(sendFloor, source, sourceBytes);
    if (seconds <= 0) {
      std::fprintf(stderr, "send floor failed\n");
      return false;
    }
    floorThroughputs.push_back(figures->cacheMegabytes / seconds);
  }
  figures->floorMegabytesPerSecond = percentile(floorThroughputs, 0.5);
  bool measured = runCollector(collector, installation, source, runs, figures);
  fs::remove(source);
  return measured;
}
