// SPDX-License-Identifier: Apache-2.0
// What the trace library takes from the operating system: the destination
// of its records (standard error or a file opened for appending, and what
// became of that file's name, for rotation), the local time and process id
// of each record's prefix, and the sleep of SVC_Sleep.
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

// Which file an open trace file is, so that its path can be asked whether
// it names that file still: device and inode on POSIX, volume and file
// index on Windows.
struct TraceFileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

enum class TraceOpening {
  kOpened,
  kRefused,  // what stands at the path, or the way to it, must not take records
  kFailed,   // the system would not open it
};

// The process's standard error stream.
TraceFile standardErrorTraceFile();
// Opens `path` for appending, creating it when missing (no script inherits
// it), when that is safe for a process that may run as root beside other
// users: the folders above it are judged as the cache folder's way is
// (path_trust.h), a symbolic link at the path is not followed, and what is
// opened must be a regular file of one name that belongs to root or this
// user. Never waits: a FIFO or a device is refused without being opened
// for writing. kOpened: `*file` and `*identity` are set. Otherwise `why`
// (`size` bytes) says why: "a FIFO, not a regular file", "a symbolic link,
// which is not followed", or the system's words for kFailed.
TraceOpening openTraceFile(const char* path, TraceFile* file, TraceFileIdentity* identity, char* why, size_t size);

// What became of a file opened at a path since: still named by it; renamed
// (the path names another file or nothing, but the file keeps a name, as
// after logrotate's rename); or removed (it has no name left, or, on
// Windows, loses its last when the handle closes).
enum class TraceFileFate { kNamed, kRenamed, kRemoved };
// The fate of `file`, opened at `path` as `identity`. Costs one lstat on
// POSIX while the path names the file.
TraceFileFate traceFileFate(const char* path, TraceFile file, const TraceFileIdentity& identity);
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
