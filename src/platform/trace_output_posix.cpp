// SPDX-License-Identifier: Apache-2.0
// The trace library's output on POSIX: descriptors, gettimeofday and
// localtime_r, nanosleep.
#include "trace_output.h"

#include "regular_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

namespace cpci::platform {

TraceFile standardErrorTraceFile() { return STDERR_FILENO; }

namespace {

// What stands at `path` when it is no regular file, looked at through a
// descriptor that only names it (O_PATH): a device is not opened, which may
// start something, and a FIFO is not waited on.
const char* irregularKindAt(const char* path) {
  int named = open(path, O_PATH | O_CLOEXEC);
  if (named < 0) return nullptr;
  const char* kind = irregularKind(named);
  close(named);
  return kind;
}

}  // namespace

TraceFile openTraceFile(const char* path, char* why, size_t size) {
  const char* kind = irregularKindAt(path);
  int fd = -1;
  if (kind == nullptr) {
    // Non-blocking, should a FIFO take the file's place meanwhile.
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::snprintf(why, size, "%s", std::strerror(errno));
      return kNoTraceFile;
    }
    kind = irregularKind(fd);
  }
  if (kind != nullptr) {
    if (fd >= 0) close(fd);
    std::snprintf(why, size, "%s, not a regular file", kind);
    return kNoTraceFile;
  }
  fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

void closeTraceFile(TraceFile file) {
  if (file != kNoTraceFile) close(static_cast<int>(file));
}

// A destination that is a pipe nobody reads any more (standard error of a
// process whose reader went away) must not end the process: SIGPIPE is held
// back while writing, and one that the write raised is taken before the mask
// is restored. The record is lost; the process goes on.
void writeTraceFile(TraceFile file, const char* data, size_t length) {
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  bool raised = false;
  while (length > 0) {
    ssize_t n = write(static_cast<int>(file), data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      raised = n < 0 && errno == EPIPE;
      break;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  if (raised && !sigismember(&previous, SIGPIPE)) {
    timespec noWait{0, 0};
    sigtimedwait(&brokenPipe, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

trace_format::RecordTime localRecordTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return trace_format::RecordTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                  local.tm_min,         local.tm_sec,     static_cast<long>(now.tv_usec)};
}

long currentProcessId() { return static_cast<long>(getpid()); }

void sleepSeconds(int seconds) {
  timespec remaining{seconds, 0};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace cpci::platform
