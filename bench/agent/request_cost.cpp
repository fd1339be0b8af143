// SPDX-License-Identifier: Apache-2.0
// The request-cost measurement: latency and own CPU time per Epoch data
// request of the collector, beside the minimal provider and the
// spawn-and-read floor.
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
// The sides take turns in blocks, so that a drift of the machine's speed
// during the run weighs on all alike.
constexpr int kBlocks = 10;
constexpr int kFloorTimeoutMs = 300000;
// The start request gets no response: this long gives a provider time to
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

// A provider under measurement: its session, the letter of its request ids,
// and what its requests gathered.
struct Provider {
  CollectorSession session;
  const char* idPrefix;
  std::vector<double> latencies;
  double cpuSeconds = 0;
};

// One data request with the id <prefix><number>; appends its latency.
bool requestOnce(Provider& provider, int number) {
  std::string response;
  LineSummary summary;
  std::string id = provider.idPrefix + std::to_string(number);
  auto start = std::chrono::steady_clock::now();
  if (!provider.session.request(dataRequest(id), &summary, &response)) return false;
  std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  provider.latencies.push_back(elapsed.count());
  if (isEpochResponse(response, id)) return true;
  std::fprintf(stderr, "unexpected response to %s: %.300s\n", id.c_str(), response.c_str());
  return false;
}

// One block of the two providers: request by request in turns, each going
// first in every other pair, so that both meet the same machine. Each one
// is idle while the other works, so its CPU time over the block is its own
// requests'. Appends the block's ratio of the medians, real over minimal.
bool runProviderBlock(Provider& real, Provider& minimal, int first, int count, std::vector<double>* ratios) {
  size_t realStart = real.latencies.size();
  size_t minimalStart = minimal.latencies.size();
  double realCpu = processCpuSeconds(real.session.pid());
  double minimalCpu = processCpuSeconds(minimal.session.pid());
  for (int i = first; i < first + count; ++i) {
    Provider& one = i % 2 == 0 ? real : minimal;
    Provider& other = i % 2 == 0 ? minimal : real;
    if (!requestOnce(one, i) || !requestOnce(other, i)) return false;
  }
  real.cpuSeconds += processCpuSeconds(real.session.pid()) - realCpu;
  minimal.cpuSeconds += processCpuSeconds(minimal.session.pid()) - minimalCpu;
  auto medianFrom = [](const std::vector<double>& all, size_t start) {
    return percentile(std::vector<double>(all.begin() + static_cast<long>(start), all.end()), 0.5);
  };
  ratios->push_back(medianFrom(real.latencies, realStart) / medianFrom(minimal.latencies, minimalStart));
  return true;
}

bool startProvider(Provider& provider, const std::string& executable, const TempInstallation& installation) {
  if (!provider.session.start(executable, installation)) return false;
  if (!provider.session.connection().send(startRequest())) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kStartSettleMs));
  return true;
}

SideFigures figuresOf(const std::vector<double>& latencies, double cpuMicroseconds, int requests) {
  return SideFigures{percentile(latencies, 0.5), percentile(latencies, 0.99), cpuMicroseconds / requests};
}

}  // namespace

bool measureRequestCost(const std::string& collector, const std::string& minimalProvider,
                        const std::string& spawnFloor, const TempInstallation& installation, int requests,
                        RequestCostFigures* figures) {
  Provider real;
  real.idPrefix = "e";
  Provider minimal;
  minimal.idPrefix = "m";
  if (!startProvider(real, collector, installation) || !startProvider(minimal, minimalProvider, installation)) {
    return false;
  }

  std::vector<double> floorLatencies;
  double floorCpuMicroseconds = 0;
  std::vector<double> blockRatios;
  int perBlock = (requests + kBlocks - 1) / kBlocks;
  for (int first = 1; first <= requests; first += perBlock) {
    int count = std::min(perBlock, requests - first + 1);
    if (!runFloorBlock(spawnFloor, installation, first, count, &floorLatencies, &floorCpuMicroseconds) ||
        !runProviderBlock(real, minimal, first, count, &blockRatios)) {
      return false;
    }
  }
  figures->collector = figuresOf(real.latencies, real.cpuSeconds * 1e6, requests);
  figures->minimal = figuresOf(minimal.latencies, minimal.cpuSeconds * 1e6, requests);
  figures->spawn = figuresOf(floorLatencies, floorCpuMicroseconds, requests);
  figures->blocks = static_cast<int>(blockRatios.size());
  figures->lowestBlockRatio = *std::min_element(blockRatios.begin(), blockRatios.end());
  figures->highestBlockRatio = *std::max_element(blockRatios.begin(), blockRatios.end());
  return real.session.stop() == 0 && minimal.session.stop() == 0;
}
