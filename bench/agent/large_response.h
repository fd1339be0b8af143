// SPDX-License-Identifier: Apache-2.0
// Measurement 2, large responses: a Packet_References cache file of about
// 100 MB in one row shape, answered `runs` times by one fresh collector,
// each timed from the request to the last byte of the response, beside two
// floors that take turns with it: the response floor, which reads the same
// cache copy, sends the response's exact bytes (taken from a collector
// before the timed runs) and deletes the copy, and the send floor, which
// reads the file and sends it unchanged. Every response counts, the first
// of the fresh process included, and must be the bytes taken before. The
// collector's resident memory is read while it is idle before the first
// request and after every response.
#ifndef KV_BENCH_LARGE_RESPONSE_H
#define KV_BENCH_LARGE_RESPONSE_H

#include <string>

#include "agent_side/temp_installation.h"
#include "packet_cache_maker.h"

struct LargeResponseFigures {
  double cacheMegabytes = 0;  // size of the cache file, 10^6 bytes
  long rows = 0;
  double responseMegabytes = 0;
  // Cache megabytes per second of response time.
  double firstMegabytesPerSecond = 0;   // the fresh process's first response
  double medianMegabytesPerSecond = 0;
  double lowestMegabytesPerSecond = 0;  // the slowest response
  double responseFloorMegabytesPerSecond = 0;  // median of the response floor's runs
  double sendFloorMegabytesPerSecond = 0;      // median of the send floor's runs
  double lowestFloorRatio = 0;   // the spread over the runs of response over
  double highestFloorRatio = 0;  // the response floor run before it
  // Request sent to the response's first byte, in milliseconds.
  double medianFirstByteMs = 0;
  double highestFirstByteMs = 0;
  double peakRssMegabytes = 0;  // the collector's VmHWM after the last response
  double idleRssMegabytes = 0;  // VmRSS before the first request
  double residentAfterMegabytes = 0;  // the highest VmRSS after a response
};

// False, with a message on standard error, when a run fails or a response
// is not the data response taken before the timed runs.
bool measureLargeResponse(const std::string& collector, const std::string& sendFloor,
                          const std::string& responseFloor, const TempInstallation& installation, RowShape shape,
                          int runs, LargeResponseFigures* figures);

#endif  // KV_BENCH_LARGE_RESPONSE_H
