// Measurement 1, the cost of one data request: the floor program and the
// real collector each answer `requests` Epoch data requests, one after the
// other, with the stand-in get_one_epoch writing a 10-row cache file. The
// two take turns in blocks of the run.
#ifndef KV_BENCH_REQUEST_COST_H
#define KV_BENCH_REQUEST_COST_H

#include <string>

#include "agent_side/temp_installation.h"

struct RequestCostFigures {
  double medianUs = 0;  // request sent to response received
  double p99Us = 0;
  double floorMedianUs = 0;  // spawn, wait, read and delete the cache file
  double floorP99Us = 0;
  double cpuUsPerRequest = 0;  // the collector's own user + system time
  double floorCpuUsPerRequest = 0;  // the floor program's own, likewise
};

// False, with a message on standard error, when a run fails or a response
// is not the expected 10-row data response.
bool measureRequestCost(const std::string& collector, const std::string& spawnFloor,
                        const TempInstallation& installation, int requests, RequestCostFigures* figures);

#endif  // KV_BENCH_REQUEST_COST_H
