// SPDX-License-Identifier: Apache-2.0
// The large-response measurement: throughput and first byte of
// Packet_References data responses of about 100 MB of cache and the
// collector's memory, beside the response floor and the send floor.
#include "large_response.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

const std::string kStartRequest =
    "<startRequestInfo requestStartedID=\"s2\" ag=\"Packet_References\">"
    "<requestInfo name=\"CONCAT\" value=\"pool03;segment-000123;packet-0000065536\"/></startRequestInfo>\n";
// Every request has the same id, so that every response is the same bytes.
const std::string kRequest =
    "<dataRequest id=\"p\" requestStartedID=\"s2\"><attrGroup name=\"Packet_References\"/></dataRequest>\n";

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A copy of the cache file at `copy`, synced, so that no write-back runs
// while a response or a floor is timed.
bool prepareCopy(const std::string& source, const std::string& copy) {
  std::error_code error;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "cannot copy the cache file: %s\n", error.message().c_str());
    return false;
  }
  sync();
  return true;
}

// One floor run: the floor (`command` followed by the listener's port and
// `arguments`) connects, waits for "go" and sends; the seconds from "go" to
// the end of `expectedBytes`, or -1.
double floorSeconds(const std::string& floor, const std::vector<std::string>& arguments, long long expectedBytes) {
  LoopbackListener listener;
  std::string error;
  ChildProcess process;
  std::vector<std::string> command = {floor, ""};
  command.insert(command.end(), arguments.begin(), arguments.end());
  if (!listener.listen(0, &error)) return -1;
  command[1] = std::to_string(listener.port());
  if (!process.start(command, environmentWith({}), ChildOptions(), &error)) return -1;
  LineConnection connection;
  double seconds = -1;
  if (listener.accept(kAcceptMs, &connection) == LineConnection::Wait::kReady) {
    Clock::time_point start = Clock::now();
    if (connection.send("go\n") && connection.discardUntilClosed(kDrainMs) == expectedBytes) seconds = secondsSince(start);
  }
  return process.waitFor(kAcceptMs) && process.exitCode() == 0 ? seconds : -1;
}

double residentMegabytes(pid_t pid, const char* field) {
  return static_cast<double>(processStatusKb(pid, field)) * 1024 / kMegabyte;
}

// The collector's response, from a fresh collector before the timed runs:
// what every timed response must be, and what the response floor sends.
bool takeResponse(const std::string& collector, const TempInstallation& installation, const std::string& source,
                  std::string* response) {
  CollectorSession session;
  LineSummary summary;
  if (!session.start(collector, installation) || !session.connection().send(kStartRequest)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  if (!prepareCopy(source, installation.cacheHome + "pktrefp.prepared") ||
      !session.request(kRequest, &summary, response)) {
    return false;
  }
  return session.stop() == 0;
}

bool isTheResponse(const LineSummary& summary, const std::string& response) {
  return summary.bytes == response.size() && response.compare(0, summary.head.size(), summary.head) == 0 &&
         response.compare(response.size() - summary.tail.size(), summary.tail.size(), summary.tail) == 0;
}

// The floors' runs and the collector's responses take turns; each response
// is compared with the response floor's run just before it.
bool runAlternating(const std::string& collector, const std::string& sendFloor, const std::string& responseFloor,
                    const TempInstallation& installation, const std::string& source, long long sourceBytes,
                    const std::string& responseFile, const std::string& response, int runs,
                    LargeResponseFigures* figures) {
  CollectorSession session;
  if (!session.start(collector, installation) || !session.connection().send(kStartRequest)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  figures->idleRssMegabytes = residentMegabytes(session.pid(), "VmRSS");

  std::vector<double> throughputs;
  std::vector<double> responseFloorThroughputs;
  std::vector<double> sendFloorThroughputs;
  std::vector<double> ratios;
  std::vector<double> firstBytes;
  std::string floorCopy = installation.folder.file("floor.copy");
  for (int run = 1; run <= runs; ++run) {
    double sent = floorSeconds(sendFloor, {source}, sourceBytes);
    double answered = prepareCopy(source, floorCopy)
                          ? floorSeconds(responseFloor, {floorCopy, responseFile},
                                         static_cast<long long>(response.size()))
                          : -1;
    if (sent <= 0 || answered <= 0) {
      std::fprintf(stderr, "%s failed\n", sent <= 0 ? "send floor" : "response floor");
      return false;
    }
    sendFloorThroughputs.push_back(figures->cacheMegabytes / sent);
    responseFloorThroughputs.push_back(figures->cacheMegabytes / answered);

    if (!prepareCopy(source, installation.cacheHome + "pktrefp.prepared")) return false;
    LineSummary summary;
    Clock::time_point begin = Clock::now();
    if (!session.request(kRequest, &summary, nullptr)) return false;
    throughputs.push_back(figures->cacheMegabytes / secondsSince(begin));
    firstBytes.push_back(std::chrono::duration<double, std::milli>(summary.firstPiece - begin).count());
    ratios.push_back(throughputs.back() / responseFloorThroughputs.back());
    if (!isTheResponse(summary, response)) {
      std::fprintf(stderr, "response %d is not the one taken before: %zu bytes, %.200s ... %s\n", run, summary.bytes,
                   summary.head.c_str(), summary.tail.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    figures->residentAfterMegabytes =
        std::max(figures->residentAfterMegabytes, residentMegabytes(session.pid(), "VmRSS"));
  }
  figures->firstMegabytesPerSecond = throughputs.front();
  figures->medianMegabytesPerSecond = percentile(throughputs, 0.5);
  figures->lowestMegabytesPerSecond = *std::min_element(throughputs.begin(), throughputs.end());
  figures->responseFloorMegabytesPerSecond = percentile(responseFloorThroughputs, 0.5);
  figures->sendFloorMegabytesPerSecond = percentile(sendFloorThroughputs, 0.5);
  figures->lowestFloorRatio = *std::min_element(ratios.begin(), ratios.end());
  figures->highestFloorRatio = *std::max_element(ratios.begin(), ratios.end());
  figures->medianFirstByteMs = percentile(firstBytes, 0.5);
  figures->highestFirstByteMs = *std::max_element(firstBytes.begin(), firstBytes.end());
  figures->responseMegabytes = static_cast<double>(response.size()) / kMegabyte;
  figures->peakRssMegabytes = residentMegabytes(session.pid(), "VmHWM");
  fs::remove(floorCopy);
  return session.stop() == 0;
}

}  // namespace

bool measureLargeResponse(const std::string& collector, const std::string& sendFloor,
                          const std::string& responseFloor, const TempInstallation& installation, RowShape shape,
                          int runs, LargeResponseFigures* figures) {
  std::string source = installation.folder.file("pktref.source");
  long long sourceBytes = writePacketReferencesCache(source, shape, kCacheBytes, &figures->rows);
  if (sourceBytes < 0) {
    std::fprintf(stderr, "cannot write %s\n", source.c_str());
    return false;
  }
  figures->cacheMegabytes = static_cast<double>(sourceBytes) / kMegabyte;
  std::string response;
  std::string responseFile = installation.folder.file("response.bytes");
  if (!takeResponse(collector, installation, source, &response) ||
      !(std::ofstream(responseFile, std::ios::binary) << response)) {
    std::fprintf(stderr, "cannot take the response to time against\n");
    return false;
  }
  bool measured = runAlternating(collector, sendFloor, responseFloor, installation, source, sourceBytes, responseFile,
                                 response, runs, figures);
  fs::remove(source);
  fs::remove(responseFile);
  return measured;
}
