// SPDX-License-Identifier: Apache-2.0
// The trace and services library: flags from KV_TRACE, records to
// KV_TRACE_FILE or standard error, one line a record:
//   YYYY-MM-DD HH:MM:SS.uuuuuu <pid> <function>: <text>
// (laid out and escaped by trace_format), and the services (environment
// lookup, lock, sleep) that the client library takes from the agent's
// library. The system's part (the destination, the clock, the process id,
// the sleep) is trace_output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include "environment.h"
#include "foundation/trace.h"
#include "trace_control.h"
#include "trace_format.h"
#include "trace_output.h"

namespace cpci {

unsigned TRC_StampWord = 1;

namespace {

// A plain POSIX mutex rather than std::mutex, whose lock() reports a failure
// by throwing std::system_error: that alone tied the collector to the C++
// runtime library.
struct TraceState {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool loaded = false;
  bool flagsOverridden = false;
  unsigned flags = TRC_ERROR;
  // Standard error until loadLocked() looks at KV_TRACE_FILE; every member
  // is a constant, so the state needs no guarded initialisation (whose
  // error path would bring the C++ runtime's exception support in).
  platform::TraceFile file = platform::kNoTraceFile;
  bool ownsFile = false;
  trace_control::RecordSink sink = nullptr;
  void* sinkUser = nullptr;
  trace_control::Sleeper sleeper = nullptr;
};

TraceState& state() {
  static TraceState s;
  return s;
}

// Holds the trace state's lock for its scope.
class StateLock {
 public:
  explicit StateLock(TraceState& s) : lock_(s.lock) { pthread_mutex_lock(&lock_); }
  ~StateLock() { pthread_mutex_unlock(&lock_); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  pthread_mutex_t& lock_;
};

// Hands one record to the sink, or writes its line (see trace_format.h) to
// the destination as one write.
void emitLocked(TraceState& s, const char* function, const char* text) {
  if (s.sink != nullptr) {
    s.sink(function, text, s.sinkUser);
    return;
  }
  size_t length = 0;
  char* line = trace_format::formatRecordLine(platform::localRecordTime(), platform::currentProcessId(), function,
                                              text, &length);
  if (line == nullptr) return;
  platform::writeTraceFile(s.file, line, length);
  std::free(line);
}

// Reads the flags and opens the destination, at the first record or
// synchronisation (of `function`). A KV_TRACE_FILE that cannot take the
// records (no permission, a FIFO or a device) leaves them on standard
// error, with one error record there that says why.
void loadLocked(TraceState& s, const char* function) {
  if (s.loaded) return;
  s.loaded = true;
  s.file = platform::standardErrorTraceFile();
  if (!s.flagsOverridden) s.flags = trace_control::parseFlags(platform::environmentValue("KV_TRACE"));
  const char* path = platform::environmentValue("KV_TRACE_FILE");
  if (path == nullptr || *path == '\0') return;
  char why[160];
  platform::TraceFile file = platform::openTraceFile(path, why, sizeof why);
  if (file != platform::kNoTraceFile) {
    s.file = file;
    s.ownsFile = true;
    return;
  }
  if ((s.flags & TRC_ERROR) == 0) return;
  size_t length = std::strlen(path) + std::strlen(why) + 96;
  auto* text = static_cast<char*>(std::malloc(length));
  if (text == nullptr) return;
  std::snprintf(text, length, "Trace file %s not used: %s; records go to standard error", path, why);
  emitLocked(s, function, text);
  std::free(text);
}

// A vsnprintf into fresh storage; null when there is no memory.
char* formatText(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return nullptr;
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text != nullptr) std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
  return text;
}

void writeRecord(const TraceEntry* entry, const char* text) {
  TraceState& s = state();
  StateLock guard(s);
  loadLocked(s, entry->function);
  emitLocked(s, entry->function, text);
}

}  // namespace

namespace trace_control {

void setFlags(unsigned flags) {
  TraceState& s = state();
  StateLock guard(s);
  s.flags = flags;
  s.flagsOverridden = true;
  ++TRC_StampWord;
}

void reloadFromEnvironment() {
  TraceState& s = state();
  StateLock guard(s);
  if (s.ownsFile) platform::closeTraceFile(s.file);
  s.file = platform::standardErrorTraceFile();
  s.ownsFile = false;
  s.loaded = false;
  s.flagsOverridden = false;
  ++TRC_StampWord;
}

void setSink(RecordSink sink, void* user) {
  TraceState& s = state();
  StateLock guard(s);
  s.sink = sink;
  s.sinkUser = user;
}

void setSleeper(Sleeper sleeper) {
  TraceState& s = state();
  StateLock guard(s);
  s.sleeper = sleeper;
}

}  // namespace trace_control

const TraceBuildInfo* TRC_BuildInfo() {
  static const TraceBuildInfo info = {"vtj", KV_VERSION};
  return &info;
}

unsigned TRC_Sync(TraceEntry* entry) {
  TraceState& s = state();
  StateLock guard(s);
  loadLocked(s, entry->function);
  entry->cachedFlags = s.flags;
  entry->cachedStamp = *entry->stampWord;
  return s.flags;
}

int TRC_Event(TraceEntry* entry, int /*line*/, int kind, ...) {
  char text[48];
  if (kind == TRC_EVENT_ENTRY) {
    std::snprintf(text, sizeof text, "Entry");
  } else if (kind == TRC_EVENT_EXIT_VALUE) {
    va_list args;
    va_start(args, kind);
    std::snprintf(text, sizeof text, "Exit rc=%d", va_arg(args, int));
    va_end(args);
  } else {
    std::snprintf(text, sizeof text, "Exit");
  }
  writeRecord(entry, text);
  return 0;
}

namespace {

// The record of TRC_Printf and TRC_Record. The severity is not yet part of
// the record line.
int writeFormattedRecord(TraceEntry* entry, int /*severity*/, const char* format, va_list args) {
  char* text = formatText(format, args);
  if (text == nullptr) return -1;
  writeRecord(entry, text);
  std::free(text);
  return 0;
}

}  // namespace

int TRC_Printf(TraceEntry* entry, int /*line*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = writeFormattedRecord(entry, TRC_SEVERITY_ERROR, format, args);
  va_end(args);
  return result;
}

int TRC_Record(TraceEntry* entry, int /*line*/, int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = writeFormattedRecord(entry, severity, format, args);
  va_end(args);
  return result;
}

int TRC_Dump(TraceEntry* entry, int /*line*/, const void* data, int length, const char* format, ...) {
  if ((TRC_Flags(entry) & TRC_DETAIL) == 0) return 0;
  va_list args;
  va_start(args, format);
  char* caption = formatText(format, args);
  va_end(args);
  if (caption == nullptr) return -1;
  writeRecord(entry, caption);
  std::free(caption);

  TraceState& s = state();
  const auto* bytes = static_cast<const unsigned char*>(data);
  char line[trace_format::kDumpLineSize];
  StateLock guard(s);
  for (int offset = 0; offset < length; offset += 16) {
    int count = length - offset < 16 ? length - offset : 16;
    trace_format::formatDumpLine(bytes + offset, offset, count, line);
    if (s.sink != nullptr) {
      s.sink(entry->function, line, s.sinkUser);
    } else {
      platform::writeTraceFile(s.file, line, std::strlen(line));
    }
  }
  return 0;
}

const char* SVC_GetEnv(const char* name, const char* defaultValue) {
  const char* value = platform::environmentValue(name);
  return value != nullptr ? value : defaultValue;
}

void SVC_GetLock(SVC_Lock* lock) {
  while (lock->held.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}

void SVC_ReleaseLock(SVC_Lock* lock) { lock->held.store(0, std::memory_order_release); }

void SVC_DestroyLock(SVC_Lock* lock) { lock->held.store(0, std::memory_order_release); }

void SVC_Sleep(int seconds) {
  trace_control::Sleeper sleeper;
  {
    TraceState& s = state();
    StateLock guard(s);
    sleeper = s.sleeper;
  }
  if (sleeper != nullptr) {
    sleeper(seconds);
    return;
  }
  platform::sleepSeconds(seconds);
}

}  // namespace cpci
