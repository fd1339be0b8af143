// SPDX-License-Identifier: Apache-2.0
// What /proc tells about another process: its own CPU time and its memory.
#ifndef KV_BENCH_PROCESS_STATS_H
#define KV_BENCH_PROCESS_STATS_H

#include <sys/types.h>

// User + system CPU time of the process itself, its children excluded, in
// seconds: the scheduler's exact sum for the process's (main) thread from
// /proc/<pid>/schedstat, or clock ticks from /proc/<pid>/stat where the
// kernel keeps no schedstat; negative when neither can be read.
double processCpuSeconds(pid_t pid);

// The value of a "<field>:" line of /proc/<pid>/status ("VmRSS",
// "VmHWM"), in kB; -1 when it cannot be read.
long processStatusKb(pid_t pid, const char* field);

#endif  // KV_BENCH_PROCESS_STATS_H
