// SPDX-License-Identifier: Apache-2.0
// Percentiles for the latency figures of the benchmarks and their floors.
#include "latency_stats.h"

#include <algorithm>
#include <cmath>

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(samples.size())));
  size_t index = rank == 0 ? 0 : rank - 1;
  if (index >= samples.size()) index = samples.size() - 1;
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(index), samples.end());
  return samples[index];
}
