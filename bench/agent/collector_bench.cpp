// SPDX-License-Identifier: Apache-2.0
// The whole-process benchmarks of the collector (request cost, large
// response, footprint), run by `make bench` on the Release build. Each
// figure is printed beside its floor, measured in the same run, and its
// target. Exits 0 when every measurement ran, whether or not its target was
// met, and 1 when one could not be taken.
//
// Arguments name the measurements to run ("request", "large", "footprint"),
// for a profiler run of one of them; none runs all three.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "agent_side/temp_installation.h"
#include "figure_report.h"
#include "footprint.h"
#include "large_response.h"
#include "machine_line.h"
#include "request_cost.h"

namespace {

// Number of Epoch requests the request-cost measurement sends.
constexpr int kRequests = 2000;
// Number of responses one fresh collector gives for each row shape.
constexpr int kLargeResponseRuns = 5;
// Both paths come from macros that the build must define.
const std::string kBinFolder = KV_BENCH_BIN_DIR;
const std::string kCollector = KV_CLIENT_PATH;

// Counts figures whose target was missed; it is printed at the end but never changes the exit
// code.
int missed = 0;

void report(const Figure& figure) {
  // printFigure returns true for figures without a target, so only real targets can be missed.
  if (!printFigure(figure)) ++missed;
}

bool requestCost(const TempInstallation& installation) {
  printHeading("1. one data request: 2000 Epoch requests, 10-row cache file (floor: the minimal provider, "
               "same script, same file, same connection)");
  RequestCostFigures f;
  if (!measureRequestCost(kCollector, kBinFolder + "/minimal_provider", kBinFolder + "/spawn_floor", installation,
                          kRequests, &f)) {
    return false;
  }
  // Example: a collector median of 1050 us against a minimal median of 1000 us gives ratio 1.05,
  // which still meets the target.
  report({"median latency", f.collector.medianUs, "us", f.minimal.medianUs, "minimal", Target::kRatioAtMost, 1.05});
  std::printf("    per block (%d blocks): ratio %.2f to %.2f\n", f.blocks, f.lowestBlockRatio, f.highestBlockRatio);
  report({"p99 latency", f.collector.p99Us, "us", f.minimal.p99Us, "minimal", Target::kRatioAtMost, 1.05});
  report({"own CPU per request", f.collector.cpuUsPerRequest, "us", f.minimal.cpuUsPerRequest, "minimal",
          Target::kRatioAtMost, 1.10});
  // The figures below use Target::kNone, so they are printed for context and never counted as
  // missed.
  std::printf("  the minimal provider against the spawn floor (spawn, wait, read, delete; no connection):\n");
  report({"  median latency", f.minimal.medianUs, "us", f.spawn.medianUs, "spawn", Target::kNone, 0});
  report({"  p99 latency", f.minimal.p99Us, "us", f.spawn.p99Us, "spawn", Target::kNone, 0});
  report({"  own CPU per request", f.minimal.cpuUsPerRequest, "us", f.spawn.cpuUsPerRequest, "spawn", Target::kNone,
          0});
  // The collector is compared with the spawn floor directly, next to the minimal provider's own
  // comparison above.
  report({"kv_client median latency", f.collector.medianUs, "us", f.spawn.medianUs, "spawn", Target::kNone, 0});
  return true;
}

bool largeResponseOf(const TempInstallation& installation, RowShape shape, const char* heading) {
  printHeading(heading);
  LargeResponseFigures f;
  if (!measureLargeResponse(kCollector, kBinFolder + "/send_floor", kBinFolder + "/response_floor", installation,
                            shape, kLargeResponseRuns, &f)) {
    return false;
  }
  std::printf("  cache file %.1f MB, %ld rows; response %.1f MB\n", f.cacheMegabytes, f.rows, f.responseMegabytes);
  // The response floor is the baseline of all three throughput targets; the send floor appears
  // only in an untargeted line.
  double floor = f.responseFloorMegabytesPerSecond;
  // A ratio-at-least target: the collector's throughput must reach at least half the response
  // floor's.
  report({"first response (cache MB/s)", f.firstMegabytesPerSecond, "MB/s", floor, "response", Target::kRatioAtLeast,
          0.5});
  report({"slowest response", f.lowestMegabytesPerSecond, "MB/s", floor, "response", Target::kRatioAtLeast, 0.5});
  report({"median response", f.medianMegabytesPerSecond, "MB/s", floor, "response", Target::kRatioAtLeast, 0.6});
  std::printf("    per run, against the response floor run before it: ratio %.2f to %.2f\n", f.lowestFloorRatio,
              f.highestFloorRatio);
  report({"median response", f.medianMegabytesPerSecond, "MB/s", f.sendFloorMegabytesPerSecond, "send", Target::kNone,
          0});
  // A baseline of -1 prints no baseline column, and the target compares the value alone.
  report({"first byte, median", f.medianFirstByteMs, "ms", -1, nullptr, Target::kValueAtMost, 20});
  report({"first byte, slowest", f.highestFirstByteMs, "ms", -1, nullptr, Target::kValueAtMost, 20});
  // An excess target: peak RSS may exceed the idle RSS by at most 16 MB.
  report({"peak RSS (VmHWM)", f.peakRssMegabytes, "MB", f.idleRssMegabytes, "idle", Target::kExcessAtMost, 16.0});
  report({"resident after a response", f.residentAfterMegabytes, "MB", f.idleRssMegabytes, "idle",
          Target::kExcessAtMost, 1.0});
  return true;
}

bool largeResponse(const TempInstallation& installation) {
  // && stops at the first failure, so the short-row shape is skipped when the long-row shape could
  // not be measured.
  return largeResponseOf(installation, RowShape::kLong,
                         "2a. large response, long rows: Packet_References, 100 MB cache file of ~500-byte rows, "
                         "5 responses of one fresh collector (floors: read the file and send the response's bytes, "
                         "or the file's, on loopback)") &&
         largeResponseOf(installation, RowShape::kShort,
                         "2b. large response, short rows: the same with ~133-byte rows of plain fields");
}

bool footprint(const TempInstallation& installation) {
  printHeading("4. footprint (floor: a provider that only connects, registers and waits)");
  FootprintFigures f;
  if (!measureFootprint(kCollector, kBinFolder + "/idle_floor", installation, &f)) return false;
  // 2.0 MB, read strictly: 2000 kB.
  report({"idle RSS after registration", f.idleRssKb, "kB", f.floorIdleRssKb, nullptr, Target::kValueAtMost, 2000});
  // These baselines are printed with the label "baseline", since `against` is null.
  report({"  of which anonymous", f.idleAnonymousKb, "kB", f.floorIdleAnonymousKb, nullptr, Target::kNone, 0});
  report({"stripped executable", f.strippedKb, "kB", f.floorStrippedKb, nullptr, Target::kNone, 0});
  return true;
}

struct Measurement {
  const char* name;
  bool (*run)(const TempInstallation&);
};

// Measurements run in this order, whatever the order of the arguments.
const Measurement kMeasurements[] = {{"request", requestCost}, {"large", largeResponse}, {"footprint", footprint}};

bool selected(const char* name, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  // With no arguments every measurement is selected; an unknown argument simply selects nothing.
  return argc == 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("kv_client benchmarks (Release) on %s\n", machineLine().c_str());
  TempInstallation installation;
  std::string error;
  for (const char* script : {"get_one_epoch", "list_one_pkt"}) {
    // ready() is checked before each copy; the loop stops at the first script that cannot be laid
    // out.
    if (!installation.ready() || !installation.copyScript(script, kBinFolder + "/scripts/" + script, &error)) {
      std::fprintf(stderr, "cannot lay out the installation: %s\n", error.c_str());
      return 1;
    }
  }
  bool measured = true;
  for (const Measurement& measurement : kMeasurements) {
    // Once a measurement fails, the rest are skipped.
    if (measured && selected(measurement.name, argc, argv)) measured = measurement.run(installation);
  }
  if (!measured) {
    // The collector's trace file is copied to standard error to help explain the failure.
    std::cerr << "a measurement failed; the collector's trace:\n" << std::ifstream(installation.traceFile).rdbuf();
    return 1;
  }
  std::printf("\n%d target(s) missed\n", missed);
  // Exits 0 even when targets were missed, because only a measurement that could not be taken
  // fails the run.
  return 0;
}
