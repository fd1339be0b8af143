// SPDX-License-Identifier: Apache-2.0
// The trace and services library: flags from KV_TRACE, records to
// KV_TRACE_FILE or standard error, one line a record:
//   YYYY-MM-DD HH:MM:SS.uuuuuu <pid> <severity> <function>: <text>
// (laid out and escaped by trace_format), and the services (environment
// lookup, lock, sleep) that the client library takes from the agent's
// library. A trace file that is renamed or removed (logrotate) is followed:
// at most once a second a record looks whether the path still names the
// file open, and opens it anew when not. The system's part (the
// destination, the clock, the process id, the sleep) is trace_output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include "environment.h"
#include "foundation/printf_format.h"
#include "foundation/trace.h"
#include "path_trust.h"
#include "trace_control.h"
#include "trace_format.h"
#include "trace_output.h"

namespace cpci {

unsigned TRC_StampWord = 1;

namespace {

// Room for why a trace file is not used: a component's path and its reason.
constexpr size_t kWhySize = platform::kTrustPathSize + platform::kReasonSize + 64;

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
  // While records go to KV_TRACE_FILE (or should, and will again once it
  // opens): its path, the identity of the file open, the second of the
  // last look at the path, and whether the last reopening failed.
  char* path = nullptr;
  platform::TraceFileIdentity identity;
  int64_t lookedAt = -1;
  bool reopenFailing = false;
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

// Writes one record's line (see trace_format.h) to the destination as one
// write, or hands the record to the sink.
void writeLineLocked(TraceState& s, const trace_format::RecordTime& time, int severity, const char* function,
                     const char* text) {
  if (s.sink != nullptr) {
    s.sink(function, severity, text, s.sinkUser);
    return;
  }
  size_t length = 0;
  char* line = trace_format::formatRecordLine(time, platform::currentProcessId(), severity, function, text, &length);
  if (line == nullptr) return;
  platform::writeTraceFile(s.file, line, length);
  std::free(line);
}

// A record of the library's own, formatted; lost when there is no memory.
void writeOwnRecordLocked(TraceState& s, int severity, const char* function, const char* format, ...)
    KV_PRINTF_FORMAT(4, 5);
void writeOwnRecordLocked(TraceState& s, int severity, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = formatText(format, args);
  va_end(args);
  if (text == nullptr) return;
  writeLineLocked(s, platform::localRecordTime(), severity, function, text);
  std::free(text);
}

void closeFileLocked(TraceState& s) {
  if (s.ownsFile) platform::closeTraceFile(s.file);
  s.file = platform::standardErrorTraceFile();
  s.ownsFile = false;
}

// Records go to standard error for good, with one warning there that says
// why: the trace file at `path` must not, or cannot, be used.
void refuseFileLocked(TraceState& s, const char* function, const char* path, const char* why) {
  closeFileLocked(s);
  if ((s.flags & TRC_ERROR) != 0) {
    writeOwnRecordLocked(s, TRC_SEVERITY_WARNING, function, "Trace file %s not used: %s; records go to standard error",
                         path, why);
  }
  std::free(s.path);
  s.path = nullptr;
}

// The trace file's path no longer names the file open (logrotate renamed
// it, or it was removed): the path is opened anew, with the same checks as
// at the start. A refusal sends the records to standard error for good; a
// failure keeps them in the renamed file (or, when the file is gone, on
// standard error) until the path opens, looked at again a second later.
void reopenLocked(TraceState& s, const char* function, platform::TraceFileFate fate) {
  char why[kWhySize];
  platform::TraceFile file = platform::kNoTraceFile;
  platform::TraceFileIdentity identity;
  switch (platform::openTraceFile(s.path, &file, &identity, why, sizeof why)) {
    case platform::TraceOpening::kOpened:
      closeFileLocked(s);
      s.file = file;
      s.ownsFile = true;
      s.identity = identity;
      s.reopenFailing = false;
      return;
    case platform::TraceOpening::kRefused:
      refuseFileLocked(s, function, s.path, why);
      return;
    case platform::TraceOpening::kFailed:
      break;
  }
  if (fate == platform::TraceFileFate::kRemoved) closeFileLocked(s);
  if (s.reopenFailing || (s.flags & TRC_ERROR) == 0) return;
  s.reopenFailing = true;
  writeOwnRecordLocked(s, TRC_SEVERITY_WARNING, function,
                       "Trace file %s could not be opened again: %s; records go to %s until it can", s.path, why,
                       s.ownsFile ? "the file it named before" : "standard error");
}

// A second that a record time stands in, as one number.
int64_t secondOf(const trace_format::RecordTime& time) {
  return ((((static_cast<int64_t>(time.year) * 13 + time.month) * 32 + time.day) * 24 + time.hour) * 60 +
          time.minute) *
             60 +
         time.second;
}

// Looks, at most once a second, whether the trace file's path still names
// the file open: one lstat on POSIX.
void followRotationLocked(TraceState& s, const char* function, const trace_format::RecordTime& now) {
  if (s.path == nullptr) return;
  int64_t second = secondOf(now);
  if (second == s.lookedAt) return;
  s.lookedAt = second;
  platform::TraceFileFate fate =
      s.ownsFile ? platform::traceFileFate(s.path, s.file, s.identity) : platform::TraceFileFate::kRemoved;
  if (fate != platform::TraceFileFate::kNamed) reopenLocked(s, function, fate);
}

// Hands one record to the sink, or writes its line to the destination,
// after following a renamed trace file.
void emitLocked(TraceState& s, int severity, const char* function, const char* text) {
  if (s.sink != nullptr) {
    s.sink(function, severity, text, s.sinkUser);
    return;
  }
  trace_format::RecordTime now = platform::localRecordTime();
  followRotationLocked(s, function, now);
  writeLineLocked(s, now, severity, function, text);
}

// Reads the flags and opens the destination, at the first record or
// synchronisation (of `function`). A KV_TRACE_FILE that cannot take the
// records (no permission, a FIFO or a device, a link, another user's file,
// a way that another user could change) leaves them on standard error,
// with one warning there that says why. A KV_TRACE with a mistake keeps
// error records on, with one warning that says so.
void loadLocked(TraceState& s, const char* function) {
  if (s.loaded) return;
  s.loaded = true;
  s.file = platform::standardErrorTraceFile();
  const char* flagText = platform::environmentValue("KV_TRACE");
  if (!s.flagsOverridden) s.flags = trace_control::parseFlags(flagText);
  const char* path = platform::environmentValue("KV_TRACE_FILE");
  if (path != nullptr && *path != '\0') {
    char why[kWhySize];
    platform::TraceFile file = platform::kNoTraceFile;
    s.path = strdup(path);
    if (s.path == nullptr) {
      std::snprintf(why, sizeof why, "no memory");
    } else if (platform::openTraceFile(path, &file, &s.identity, why, sizeof why) == platform::TraceOpening::kOpened) {
      s.file = file;
      s.ownsFile = true;
    }
    if (!s.ownsFile) refuseFileLocked(s, function, path, why);
  }
  char mistake[256];
  if (!s.flagsOverridden && trace_control::describeFlagMistake(flagText, mistake, sizeof mistake)) {
    writeOwnRecordLocked(s, TRC_SEVERITY_WARNING, function,
                         "KV_TRACE \"%s\" not used: %s; error records are written, the default. It takes %s; none "
                         "or 0 silences the trace",
                         flagText, mistake, trace_control::kFlagWords);
  }
}

void writeRecord(const TraceEntry* entry, int severity, const char* text) {
  TraceState& s = state();
  StateLock guard(s);
  loadLocked(s, entry->function);
  emitLocked(s, severity, entry->function, text);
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
  closeFileLocked(s);
  std::free(s.path);
  s.path = nullptr;
  s.lookedAt = -1;
  s.reopenFailing = false;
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
  writeRecord(entry, TRC_SEVERITY_FLOW, text);
  return 0;
}

namespace {

// The record of TRC_Printf and TRC_Record.
int writeFormattedRecord(TraceEntry* entry, int severity, const char* format, va_list args) {
  char* text = formatText(format, args);
  if (text == nullptr) return -1;
  writeRecord(entry, severity, text);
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
  writeRecord(entry, TRC_SEVERITY_DETAIL, caption);
  std::free(caption);

  TraceState& s = state();
  const auto* bytes = static_cast<const unsigned char*>(data);
  char line[trace_format::kDumpLineSize];
  StateLock guard(s);
  for (int offset = 0; offset < length; offset += 16) {
    int count = length - offset < 16 ? length - offset : 16;
    trace_format::formatDumpLine(bytes + offset, offset, count, line);
    if (s.sink != nullptr) {
      s.sink(entry->function, TRC_SEVERITY_DETAIL, line, s.sinkUser);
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
