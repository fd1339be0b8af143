// SPDX-License-Identifier: Apache-2.0
// Printing the figures of the benchmark report.
#include "figure_report.h"

#include <cstdio>

namespace {

// `ratio` comes from printFigure; untargeted figures always count as met.
bool meets(const Figure& figure, double ratio) {
  switch (figure.target) {
    case Target::kRatioAtMost:
      return ratio <= figure.limit;
    case Target::kRatioAtLeast:
      return ratio >= figure.limit;
    case Target::kValueAtMost:
      return figure.value <= figure.limit;
    case Target::kExcessAtMost:
      // Example: value 18, baseline 3 and limit 16 give an excess of 15, so the target is met.
      return figure.value - figure.baseline <= figure.limit;
    case Target::kNone:
      break;
  }
  return true;
}

void printTarget(const Figure& figure, bool met) {
  switch (figure.target) {
    case Target::kRatioAtMost:
      std::printf("  target ratio <= %.2f  %s", figure.limit, met ? "met" : "MISSED");
      break;
    case Target::kRatioAtLeast:
      std::printf("  target ratio >= %.2f  %s", figure.limit, met ? "met" : "MISSED");
      break;
    case Target::kValueAtMost:
      std::printf("  target <= %.1f %s  %s", figure.limit, figure.unit, met ? "met" : "MISSED");
      break;
    case Target::kExcessAtMost:
      std::printf("  target <= %s + %.1f %s  %s", figure.against != nullptr ? figure.against : "baseline",
                  figure.limit, figure.unit, met ? "met" : "MISSED");
      break;
    case Target::kNone:
      break;
  }
}

}  // namespace

void printHeading(const char* heading) {
  std::printf("\n== %s\n", heading);
  // Flushed so the heading shows before a measurement that may run for a long time.
  std::fflush(stdout);
}

bool printFigure(const Figure& figure) {
  std::printf("  %-26s %12.1f %-6s", figure.name, figure.value, figure.unit);
  double ratio = 0;
  // A negative baseline prints no baseline column and leaves the ratio at 0; a zero baseline also
  // gives ratio 0. That ratio meets any ratio-at-most target with a limit of at least 0 and misses
  // a ratio-at-least target with a positive limit.
  if (figure.baseline >= 0) {
    ratio = figure.baseline > 0 ? figure.value / figure.baseline : 0;
    std::printf("  %-8s %12.1f %-6s", figure.against != nullptr ? figure.against : "baseline", figure.baseline,
                figure.unit);
    // Excess targets show the difference in the figure's unit; all other targets show the ratio.
    if (figure.target == Target::kExcessAtMost) {
      std::printf("  excess %+5.1f", figure.value - figure.baseline);
    } else {
      std::printf("  ratio %5.2f", ratio);
    }
  }
  bool met = meets(figure, ratio);
  printTarget(figure, met);
  std::printf("\n");
  std::fflush(stdout);
  return met;
}
