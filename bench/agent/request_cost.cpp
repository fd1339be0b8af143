// The request-cost measurement: latency per Epoch data request and the
// collector's CPU time per request, beside the spawn-and-read floor.
#include "request_cost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collector_session.h"
#include "latency_stats.h"
#include "process_stats.h"

namespace {

const char kFamuuid[] = "3f2a9c1e5b7d4e8fa0c6b2d19e4f7a35";
const char kRepuuid[] = "rep-0007";
constexpr int kRows = 10;
// Floor and collector take turns in blocks, so that a drift of the machine's
// speed during the run weighs on both alike.
constexpr int kBlocks = 8;
constexpr int kFloorTimeoutMs = 300000;
// The start request gets no response: this long gives the collector time to
// read it alone, before the first data request follows.
constexpr int kStartSettleMs = 100;

std::string startRequest() {
  return std::string("<startRequestInfo requestStartedID=\"s1\" ag=\"Epoch\">") +
         "<requestInfo name=\"FAMUUID\" value=\"" + kFamuuid + "\"/>" + "<requestInfo name=\"REPUUID\" value=\"" +
         kRepuuid + "\"/></startRequestInfo>\n";
}

std::string dataRequest(const std::string& id) {
  return "<dataRequest id=\"" + id + "\" requestStartedID=\"s1\"><attrGroup name=\"Epoch\"/></dataRequest>\n";
}

int countOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

bool isEpochResponse(const std::string& response, const std::string& id) {
  std::string head = "<dataResponse id=\"" + id + "\"><attrGroup name=\"Epoch\">";
  std::string tail = "</attrGroup></dataResponse>\n";
  return response.compare(0, head.size(), head) == 0 && response.size() > tail.size() &&
         response.compare(response.size() - tail.size(), tail.size(), tail) == 0 &&
         countOf(response, "<in><al>") == kRows;
}

// One block of floor runs, with the ids f<first> on; appends their latencies
// and adds the floor's own CPU time to `cpuMicroseconds`.
bool runFloorBlock(const std::string& spawnFloor, const TempInstallation& installation, int first, int count,
                   std::vector<double>* latencies, double* cpuMicroseconds) {
  std::string output;
  int status = runCapturingOutput({spawnFloor, installation.scriptPath("get_one_epoch"), std::to_string(first),
                                   std::to_string(count), kFamuuid, kRepuuid},
                                  benchEnvironment(installation, 0), kFloorTimeoutMs, &output);
  std::istringstream lines(output);
  std::string word;
  int read = 0;
  bool cpuRead = false;
  while (lines >> word) {
    if (word == "cpu") {
      double cpu = 0;
      cpuRead = static_cast<bool>(lines >> cpu);
      *cpuMicroseconds += cpu;
      continue;
    }
    latencies->push_back(std::atof(word.c_str()));
    ++read;
  }
  if (status == 0 && read == count && cpuRead) return true;
  std::fprintf(stderr, "spawn floor failed (status %d)\n", status);
  return false;
}

// One block of data requests, with the ids e<first> on; appends their
// latencies.
bool runCollectorBlock(CollectorSession& session, int first, int count, std::vector<double>* latencies) {
  std::string response;
  LineSummary summary;
  for (int i = first; i < first + count; ++i) {
    std::string id = "e" + std::to_string(i);
    auto start = std::chrono::steady_clock::now();
    if (!session.request(dataRequest(id), &summary, &response)) return false;
    std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    latencies->push_back(elapsed.count());
    if (!isEpochResponse(response, id)) {
      std::fprintf(stderr, "unexpected response to %s: %.300s\n", id.c_str(), response.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool measureRequestCost(const std::string& collector, const std::string& spawnFloor,
                        const TempInstallation& installation, int requests, RequestCostFigures* figures) {
  CollectorSession session;
  if (!session.start(collector, installation)) return false;
  if (!session.connection().send(startRequest())) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kStartSettleMs));

  std::vector<double> floorLatencies;
  std::vector<double> latencies;
  double cpuSeconds = 0;
  double floorCpuMicroseconds = 0;
  int perBlock = (requests + kBlocks - 1) / kBlocks;
  for (int first = 1; first <= requests; first += perBlock) {
    int count = std::min(perBlock, requests - first + 1);
    if (!runFloorBlock(spawnFloor, installation, first, count, &floorLatencies, &floorCpuMicroseconds)) return false;
    double cpuBefore = processCpuSeconds(session.pid());
    if (!runCollectorBlock(session, first, count, &latencies)) return false;
    cpuSeconds += processCpuSeconds(session.pid()) - cpuBefore;
  }
  figures->medianUs = percentile(latencies, 0.5);
  figures->p99Us = percentile(latencies, 0.99);
  figures->floorMedianUs = percentile(floorLatencies, 0.5);
  figures->floorP99Us = percentile(floorLatencies, 0.99);
  figures->cpuUsPerRequest = cpuSeconds * 1e6 / requests;
  figures->floorCpuUsPerRequest = floorCpuMicroseconds / requests;
  return session.stop() == 0;
}
