// SPDX-License-Identifier: Apache-2.0
// Measurement 4, footprint: the resident memory of an idle collector right
// after registration and the size of its stripped executable, beside the
// same two figures of the idle floor, the least a provider can be.
#ifndef KV_BENCH_FOOTPRINT_H
#define KV_BENCH_FOOTPRINT_H

#include <string>

#include "agent_side/temp_installation.h"

struct FootprintFigures {
  double idleRssKb = 0;
  double floorIdleRssKb = 0;
  double idleAnonymousKb = 0;  // RssAnon: the process's own, not file pages
  double floorIdleAnonymousKb = 0;
  double strippedKb = 0;
  double floorStrippedKb = 0;
};

// False, with a message on standard error, when a process does not run or
// a copy cannot be stripped.
bool measureFootprint(const std::string& collector, const std::string& idleFloor,
                      const TempInstallation& installation, FootprintFigures* figures);

#endif  // KV_BENCH_FOOTPRINT_H
