// SPDX-License-Identifier: Apache-2.0
// The trace and services interface of the host agent's library.
//
// Every traced function owns one static TraceEntry (see trace_scope.h for the
// macros that declare it); every traced source file owns one TraceUnit. The
// records go through TRC_Event, TRC_Printf and TRC_Dump; which of them are
// written depends on the flags that TRC_Sync hands out. The services part
// offers an environment lookup, one kind of lock and a sleep.
//
// The implementation lives in src/platform/trace_library.cpp.
#ifndef KV_FOUNDATION_TRACE_H
#define KV_FOUNDATION_TRACE_H

#include <atomic>

#include "foundation/printf_format.h"

namespace cpci {

// Flag bits; no other bit is tested.
enum : unsigned {
  TRC_DETAIL = 0x01,  // detail records and dumps
  TRC_FLOW = 0x40,    // entry and exit events
  TRC_ERROR = 0x80,   // error records
};

// Severities of records: what a record reports, whatever flag gates it.
enum : int {
  TRC_SEVERITY_ERROR = 0,    // a failure
  TRC_SEVERITY_WARNING = 1,  // something the run survives but an administrator should fix
  TRC_SEVERITY_INFO = 2,     // a normal fact: where things are, a normal end
  TRC_SEVERITY_DETAIL = 3,   // detail records and dumps
  TRC_SEVERITY_FLOW = 4,     // entry and exit events
};

// Kinds of TRC_Event.
enum : int {
  TRC_EVENT_ENTRY = 0,
  TRC_EVENT_EXIT_VALUE = 1,  // followed by an int value
  TRC_EVENT_EXIT = 2,
};

struct TraceBuildInfo {
  const char* product;
  const char* version;
};

// One per traced source file.
struct TraceUnit {
  int magic;  // 400
  int kind;   // 0x8000
  const char* sourceFile;
  int sourceFileLength;
  const char* buildDate;  // "Mmm dd yyyy"
  int buildDateLength;
  const char* buildTime;  // "hh:mm:ss"
  int buildTimeLength;
  const char* version;
  int versionLength;
  const char* productCode;  // "vtj"
  int productCodeLength;
  long reserved[2];
  const TraceBuildInfo* (*buildInfo)();
};

// One per traced function. The cached fields belong to the trace library.
struct TraceEntry {
  const TraceUnit* unit;
  const char* function;
  int functionLength;
  int line;
  const unsigned* stampWord;
  int kind;  // 512
  unsigned cachedFlags;
  unsigned cachedStamp;
  long reserved[2];
};

// The stamp word that every entry points to. It starts at 1; the library
// moves it on when the flags change, so that every entry syncs again.
extern unsigned TRC_StampWord;

// The program's build identification, shared by every TraceUnit.
const TraceBuildInfo* TRC_BuildInfo();

// Reads the flags (once per stamp) and caches them in the entry.
unsigned TRC_Sync(TraceEntry* entry);
// The flags that serve `entry` now: the cached ones while the stamp holds.
inline unsigned TRC_Flags(TraceEntry* entry) {
  return entry->cachedStamp == *entry->stampWord ? entry->cachedFlags : TRC_Sync(entry);
}

// kind TRC_EVENT_EXIT_VALUE takes one int after `kind`.
int TRC_Event(TraceEntry* entry, int line, int kind, ...);
// One record, unconditional: the caller tests the flag that gates it.
// TRC_Printf writes it as an error; TRC_Record with the given severity
// (TRC_SEVERITY_*), which the record line shows.
int TRC_Printf(TraceEntry* entry, int line, const char* format, ...)
    KV_PRINTF_FORMAT(3, 4);
int TRC_Record(TraceEntry* entry, int line, int severity, const char* format, ...)
    KV_PRINTF_FORMAT(4, 5);
// `length` bytes at `data` under a formatted caption; written when
// TRC_DETAIL is set for the entry.
int TRC_Dump(TraceEntry* entry, int line, const void* data, int length, const char* format, ...)
    KV_PRINTF_FORMAT(5, 6);

// The variable's value, or `defaultValue` when unset; not to be freed.
const char* SVC_GetEnv(const char* name, const char* defaultValue);

// A lock that is valid and free when zero-filled, also after SVC_DestroyLock.
struct SVC_Lock {
  std::atomic<int> held;
};
void SVC_GetLock(SVC_Lock* lock);
void SVC_ReleaseLock(SVC_Lock* lock);
void SVC_DestroyLock(SVC_Lock* lock);

// Sleeps whole seconds.
void SVC_Sleep(int seconds);

}  // namespace cpci

#endif  // KV_FOUNDATION_TRACE_H
