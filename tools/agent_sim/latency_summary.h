// SPDX-License-Identifier: Apache-2.0
// The latency figures of a run of data requests, and durations as the
// simulator prints them.
#ifndef KV_TOOLS_AGENT_SIM_LATENCY_SUMMARY_H
#define KV_TOOLS_AGENT_SIM_LATENCY_SUMMARY_H

#include <string>
#include <vector>

struct LatencySummary {
  double minimum = 0;
  double median = 0;  // the mean of the middle two for an even count
  double maximum = 0;
};

// All zero for no samples.
LatencySummary summarizeLatencies(std::vector<double> milliseconds);

// "12.3 ms".
std::string millisecondsText(double milliseconds);
// "0.5 s", "10 s".
std::string secondsText(int milliseconds);

#endif  // KV_TOOLS_AGENT_SIM_LATENCY_SUMMARY_H
