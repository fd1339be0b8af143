// SPDX-License-Identifier: Apache-2.0
// CPU time of the test process, for tests that bound how much work an
// operation does: unlike the wall clock it does not grow when other
// processes share the machine, so a bound on it fails for a quadratic
// algorithm and not for a busy host.
#ifndef KV_TESTS_SUPPORT_CPU_CLOCK_H
#define KV_TESTS_SUPPORT_CPU_CLOCK_H

#include <ctime>

// Seconds of CPU that the process has used so far.
inline double processCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

#endif  // KV_TESTS_SUPPORT_CPU_CLOCK_H
