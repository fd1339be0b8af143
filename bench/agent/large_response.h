// Measurement 2, a large response: a Packet_References cache file of about
// 100 MB answered by the real collector, timed from the request to the last
// byte of the response, beside the floor that reads the same file and sends
// it unchanged over loopback. Each side runs a few times; the median counts.
// The collector's first response is reported apart: it alone pays for
// growing the row buffer, which later responses of the process reuse.
#ifndef KV_BENCH_LARGE_RESPONSE_H
#define KV_BENCH_LARGE_RESPONSE_H

#include <string>

#include "agent_side/temp_installation.h"

struct LargeResponseFigures {
  double cacheMegabytes = 0;       // size of the cache file, 10^6 bytes
  double responseMegabytes = 0;
  double megabytesPerSecond = 0;   // cache megabytes per second of response time
  double firstMegabytesPerSecond = 0;  // the same for the process's first response
  double floorMegabytesPerSecond = 0;
  double peakRssMegabytes = 0;     // the collector's VmHWM before it exits
};

// False, with a message on standard error, when a run fails or the response
// is not a data response for the request.
bool measureLargeResponse(const std::string& collector, const std::string& sendFloor,
                          const TempInstallation& installation, int runs, LargeResponseFigures* figures);

#endif  // KV_BENCH_LARGE_RESPONSE_H
