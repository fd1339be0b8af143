// The trace and services library: flags from KV_TRACE, records to
// KV_TRACE_FILE or standard error, one line a record:
//   YYYY-MM-DD HH:MM:SS.uuuuuu <pid> <function>: <text>
// and the services (environment lookup, lock, sleep) that the client
// library takes from the agent's library.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include "environment.h"
#include "foundation/trace.h"
#include "trace_control.h"
#include "trace_output.h"

unsigned TRC_StampWord = 1;

namespace {

constexpr unsigned kAllFlags = TRC_DETAIL | TRC_FLOW | TRC_ERROR;

// A plain POSIX mutex rather than std::mutex, whose lock() reports a failure
// by throwing std::system_error: that alone tied the collector to the C++
// runtime library.
struct TraceState {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  bool loaded = false;
  bool flagsOverridden = false;
  unsigned flags = TRC_ERROR;
  platform::TraceFile file = platform::standardErrorTraceFile();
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

void loadLocked(TraceState& s) {
  if (s.loaded) return;
  s.loaded = true;
  if (!s.flagsOverridden) s.flags = trace_control::parseFlags(platform::environmentValue("KV_TRACE"));
  const char* path = platform::environmentValue("KV_TRACE_FILE");
  if (path != nullptr && *path != '\0') {
    platform::TraceFile file = platform::openTraceFile(path);
    if (file != platform::kNoTraceFile) {
      s.file = file;
      s.ownsFile = true;
    }
  }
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

// Writes "<time> <pid> <function>: <text>" with a line feed unless the text
// ends with one, as one write.
void writeRecord(const TraceEntry* entry, const char* text) {
  TraceState& s = state();
  StateLock guard(s);
  loadLocked(s);
  if (s.sink != nullptr) {
    s.sink(entry->function, text, s.sinkUser);
    return;
  }
  char prefix[96];
  platform::formatLocalTime(prefix, sizeof prefix);
  int prefixLength = static_cast<int>(std::strlen(prefix));
  prefixLength += std::snprintf(prefix + prefixLength, sizeof prefix - static_cast<size_t>(prefixLength), " %ld ",
                                platform::currentProcessId());
  size_t functionLength = std::strlen(entry->function);
  size_t textLength = std::strlen(text);
  bool endsWithLineFeed = textLength > 0 && text[textLength - 1] == '\n';
  size_t total = static_cast<size_t>(prefixLength) + functionLength + 2 + textLength + 1;
  char* line = static_cast<char*>(std::malloc(total));
  if (line == nullptr) return;
  char* p = line;
  std::memcpy(p, prefix, static_cast<size_t>(prefixLength));
  p += prefixLength;
  std::memcpy(p, entry->function, functionLength);
  p += functionLength;
  *p++ = ':';
  *p++ = ' ';
  std::memcpy(p, text, textLength);
  p += textLength;
  if (!endsWithLineFeed) *p++ = '\n';
  platform::writeTraceFile(s.file, line, static_cast<size_t>(p - line));
  std::free(line);
}

// One dump line: offset, 16 bytes in hexadecimal, the printable characters.
void formatDumpLine(const unsigned char* bytes, int offset, int count, char* out, size_t size) {
  int used = std::snprintf(out, size, "  %08x ", static_cast<unsigned>(offset));
  for (int i = 0; i < 16; ++i) {
    used += i < count ? std::snprintf(out + used, size - static_cast<size_t>(used), " %02x", bytes[i])
                      : std::snprintf(out + used, size - static_cast<size_t>(used), "   ");
  }
  used += std::snprintf(out + used, size - static_cast<size_t>(used), "  |");
  for (int i = 0; i < count; ++i) out[used++] = std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
  out[used++] = '|';
  out[used++] = '\n';
  out[used] = '\0';
}

bool equalsIgnoringCase(const char* a, size_t length, const char* word) {
  if (std::strlen(word) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

namespace trace_control {

unsigned parseFlags(const char* text, bool* allKnown) {
  if (allKnown != nullptr) *allKnown = true;
  if (text == nullptr) return TRC_ERROR;
  unsigned flags = 0;
  while (*text != '\0') {
    size_t length = std::strcspn(text, ",");
    while (length > 0 && *text == ' ') ++text, --length;
    size_t end = length;
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0 && std::isdigit(static_cast<unsigned char>(*text))) {
      char* stop = nullptr;
      flags |= static_cast<unsigned>(std::strtoul(text, &stop, 0));
      if (stop != text + end && allKnown != nullptr) *allKnown = false;
    } else if (equalsIgnoringCase(text, end, "error")) {
      flags |= TRC_ERROR;
    } else if (equalsIgnoringCase(text, end, "flow")) {
      flags |= TRC_FLOW;
    } else if (equalsIgnoringCase(text, end, "detail")) {
      flags |= TRC_DETAIL;
    } else if (equalsIgnoringCase(text, end, "all")) {
      flags |= kAllFlags;
    } else if (!equalsIgnoringCase(text, end, "none") && allKnown != nullptr) {
      *allKnown = false;
    }
    text += length;
    if (*text == ',') ++text;
  }
  return flags;
}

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
  loadLocked(s);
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

int TRC_Printf(TraceEntry* entry, int /*line*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = formatText(format, args);
  va_end(args);
  if (text == nullptr) return -1;
  writeRecord(entry, text);
  std::free(text);
  return 0;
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
  char line[96];
  StateLock guard(s);
  for (int offset = 0; offset < length; offset += 16) {
    int count = length - offset < 16 ? length - offset : 16;
    formatDumpLine(bytes + offset, offset, count, line, sizeof line);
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
