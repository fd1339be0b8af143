// SPDX-License-Identifier: Apache-2.0
// Measurement 1, the cost of one data request: the real collector and the
// minimal provider (the least a provider of this design can do: the same
// script, the same cache file, the same connection) each answer `requests`
// Epoch data requests, one after the other, with the stand-in get_one_epoch
// writing a 10-row cache file; the spawn floor (spawn, wait, read and
// delete in one process, no connection) runs as many. A block of the floor
// and a block of the two providers take turns; within a block the providers
// answer request by request in turns, so that they meet the same machine.
#ifndef KV_BENCH_REQUEST_COST_H
#define KV_BENCH_REQUEST_COST_H

#include <string>

#include "agent_side/temp_installation.h"

// One side's figures; CPU is the process's own (user + system, children
// excluded), per request.
struct SideFigures {
  double medianUs = 0;  // request sent to response received
  double p99Us = 0;
  double cpuUsPerRequest = 0;
};

struct RequestCostFigures {
  SideFigures collector;
  SideFigures minimal;  // the minimal provider
  SideFigures spawn;    // the spawn floor: its latency is spawn to file deleted
  // The spread over the blocks of the collector's median divided by the
  // minimal provider's, both from the same block.
  double lowestBlockRatio = 0;
  double highestBlockRatio = 0;
  int blocks = 0;
};

// False, with a message on standard error, when a run fails or a response
// is not the expected 10-row data response.
bool measureRequestCost(const std::string& collector, const std::string& minimalProvider,
                        const std::string& spawnFloor, const TempInstallation& installation, int requests,
                        RequestCostFigures* figures);

#endif  // KV_BENCH_REQUEST_COST_H
