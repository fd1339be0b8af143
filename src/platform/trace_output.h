// SPDX-License-Identifier: Apache-2.0
// What the trace library takes from the operating system: the destination
// of its records (standard error or a file opened for appending), the local
// time and process id of each record's prefix, and the sleep of SVC_Sleep.
#ifndef KV_PLATFORM_TRACE_OUTPUT_H
#define KV_PLATFORM_TRACE_OUTPUT_H

#include <cstddef>
#include <cstdint>

#include "trace_format.h"

namespace cpci::platform {

// A destination of trace records: a descriptor on POSIX, a handle on
// Windows; kNoTraceFile when none could be opened.
using TraceFile = intptr_t;
constexpr TraceFile kNoTraceFile = -1;

// The process's standard error stream.
TraceFile standardErrorTraceFile();
// Opens `path` for appending, creating it when missing, when it is (or
// becomes) a regular file; no script inherits it. Never waits: a FIFO or a
// device is refused without being opened for writing. kNoTraceFile when
// it cannot be opened or is no regular file; `why` (`size` bytes) then says
// why: "a FIFO, not a regular file" or the system's words.
TraceFile openTraceFile(const char* path, char* why, size_t size);
// Closes a file that openTraceFile opened.
void closeTraceFile(TraceFile file);
// Writes `length` bytes, all of them unless the destination fails. A
// destination that has gone away (a pipe without reader) loses the bytes
// and never ends the process.
void writeTraceFile(TraceFile file, const char* data, size_t length);

// The local time now, to the microsecond.
trace_format::RecordTime localRecordTime();
long currentProcessId();
// Sleeps whole seconds, resuming after an interruption; returns at once for
// 0 or fewer.
void sleepSeconds(int seconds);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_TRACE_OUTPUT_H
