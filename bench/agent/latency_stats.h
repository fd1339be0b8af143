// SPDX-License-Identifier: Apache-2.0
// Percentiles of a set of latency samples, by nearest rank.
#ifndef KV_BENCH_LATENCY_STATS_H
#define KV_BENCH_LATENCY_STATS_H

#include <vector>

// The sample at `fraction` (0 to 1) of the sorted samples, by nearest rank;
// 0 for no samples.
double percentile(std::vector<double> samples, double fraction);

#endif  // KV_BENCH_LATENCY_STATS_H
