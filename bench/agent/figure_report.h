// SPDX-License-Identifier: Apache-2.0
// The benchmark's printed report: one line per figure, with the baseline
// measured in the same run, their ratio, the target and whether it is met.
//
//   median latency        1234.5 us  baseline   1200.0 us  ratio 1.03  target ratio <= 1.10  met
#ifndef KV_BENCH_FIGURE_REPORT_H
#define KV_BENCH_FIGURE_REPORT_H

enum class Target {
  kNone,
  kRatioAtMost,   // value / baseline <= limit
  kRatioAtLeast,  // value / baseline >= limit
  kValueAtMost,   // value <= limit
  kExcessAtMost,  // value - baseline <= limit, in the figure's unit
};

struct Figure {
  const char* name;
  double value;
  const char* unit;
  double baseline;  // negative: no baseline
  const char* against;  // what the baseline is; null for "baseline"
  Target target;
  double limit;  // the ratio or value the target names
};

void printHeading(const char* heading);
// Prints the figure's line; false when it has a target and misses it.
bool printFigure(const Figure& figure);

#endif  // KV_BENCH_FIGURE_REPORT_H
