// SPDX-License-Identifier: Apache-2.0
// The footprint measurement: idle VmRSS after registration, and the size of
// a stripped copy of the executable.
#include "footprint.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "collector_session.h"
#include "process_stats.h"

namespace fs = std::filesystem;

namespace {

// After its registration line the collector still forms its paths before it
// waits for the first request; this long lets it settle.
constexpr int kSettleMs = 200;
constexpr int kStripMs = 30000;

// VmRSS and, of it, RssAnon (what is not shared code or data of files).
bool idleRss(const std::string& executable, const TempInstallation& installation, double* rssKb,
             double* anonymousKb) {
  CollectorSession session;
  if (!session.start(executable, installation)) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
  *rssKb = static_cast<double>(processStatusKb(session.pid(), "VmRSS"));
  *anonymousKb = static_cast<double>(processStatusKb(session.pid(), "RssAnon"));
  session.stop();
  return *rssKb > 0 && *anonymousKb > 0;
}

double strippedKb(const std::string& executable, const TempInstallation& installation) {
  std::string copy = installation.folder.file(fs::path(executable).filename().string() + ".stripped");
  std::string output;
  if (runCapturingOutput({"strip", "-o", copy, executable}, environmentWith({}), kStripMs, &output) != 0) return -1;
  std::error_code error;
  auto size = fs::file_size(copy, error);
  if (error) return -1;
  fs::remove(copy, error);
  return static_cast<double>(size) / 1024;
}

}  // namespace

bool measureFootprint(const std::string& collector, const std::string& idleFloor,
                      const TempInstallation& installation, FootprintFigures* figures) {
  bool measured = idleRss(collector, installation, &figures->idleRssKb, &figures->idleAnonymousKb) &&
                  idleRss(idleFloor, installation, &figures->floorIdleRssKb, &figures->floorIdleAnonymousKb);
  figures->strippedKb = strippedKb(collector, installation);
  figures->floorStrippedKb = strippedKb(idleFloor, installation);
  measured = measured && figures->strippedKb > 0 && figures->floorStrippedKb > 0;
  if (!measured) std::fprintf(stderr, "footprint could not be measured\n");
  return measured;
}
