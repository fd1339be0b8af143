// SPDX-License-Identifier: Apache-2.0
// Minimum, median and maximum of the latencies that agent_sim measures, and
// how it prints durations.
#include "latency_summary.h"

#include <algorithm>
#include <cstdio>

// Takes the samples by value, so sorting them leaves the caller's vector alone; once sorted, the
// two ends give the minimum and maximum.
LatencySummary summarizeLatencies(std::vector<double> milliseconds) {
  LatencySummary summary;
  if (milliseconds.empty()) return summary;
  std::sort(milliseconds.begin(), milliseconds.end());
  size_t count = milliseconds.size();
  summary.minimum = milliseconds.front();
  summary.maximum = milliseconds.back();
  // With sorted samples 1, 2, 3, 9 (count 4), the median is (2 + 3) / 2 = 2.5; with count 3, it is
  // the element at index 1.
  summary.median = count % 2 == 1 ? milliseconds[count / 2]
                                  : (milliseconds[count / 2 - 1] + milliseconds[count / 2]) / 2;
  return summary;
}

std::string millisecondsText(double milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", milliseconds);
  return text;
}

std::string secondsText(int milliseconds) {
  char text[32];
  // %g drops trailing zeros, so 500 gives "0.5 s" and 10000 gives "10 s".
  std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
  return text;
}
