// Minimum, median and maximum of the latencies that agent_sim measures.
#include "latency_summary.h"

#include <algorithm>

LatencySummary summarizeLatencies(std::vector<double> milliseconds) {
  LatencySummary summary;
  if (milliseconds.empty()) return summary;
  std::sort(milliseconds.begin(), milliseconds.end());
  size_t count = milliseconds.size();
  summary.minimum = milliseconds.front();
  summary.maximum = milliseconds.back();
  summary.median = count % 2 == 1 ? milliseconds[count / 2]
                                  : (milliseconds[count / 2 - 1] + milliseconds[count / 2]) / 2;
  return summary;
}
