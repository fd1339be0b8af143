// SPDX-License-Identifier: Apache-2.0
// The one line on the machine that goes beside every set of figures.
#ifndef KV_BENCH_MACHINE_LINE_H
#define KV_BENCH_MACHINE_LINE_H

#include <string>

// "<CPU model>, <n> cores, Linux <kernel release>".
std::string machineLine();

#endif  // KV_BENCH_MACHINE_LINE_H
