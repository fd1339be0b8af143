// SPDX-License-Identifier: Apache-2.0
// The trace library's output on POSIX: descriptors, opened without following
// a link, an lstat to follow the file's name, gettimeofday and localtime_r,
// nanosleep.
#include "trace_output.h"

#include "account_names.h"
#include "foundation/printf_format.h"
#include "path_separator.h"
#include "path_trust.h"
#include "regular_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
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

TraceOpening refuse(char* why, size_t size, const char* format, ...) KV_PRINTF_FORMAT(3, 4);
TraceOpening refuse(char* why, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(why, size, format, arguments);
  va_end(arguments);
  return TraceOpening::kRefused;
}

TraceOpening fail(int error, char* why, size_t size) {
  std::snprintf(why, size, "%s", std::strerror(error));
  return TraceOpening::kFailed;
}

// Why the open file `status` must not take records, into `why`; null when
// it may: a regular file of one name that belongs to root or this user.
// Another user's file, or a second name of a file (a hard link that someone
// made in a folder they may write), would have records of a process that
// may run as root appended to a file of someone else's choosing.
TraceOpening judgeOpened(int fd, const struct stat& status, char* why, size_t size) {
  if (const char* kind = irregularKind(fd)) return refuse(why, size, "%s, not a regular file", kind);
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    char owner[kAccountNameSize];
    describeUserId(status.st_uid, owner);
    return refuse(why, size, "it belongs to %s, neither root nor this user", owner);
  }
  if (status.st_nlink > 1) {
    return refuse(why, size, "it has %lu names (hard links), and another may be anyone's",
                  static_cast<unsigned long>(status.st_nlink));
  }
  return TraceOpening::kOpened;
}

}  // namespace

TraceOpening openTraceFile(const char* path, TraceFile* file, TraceFileIdentity* identity, char* why, size_t size) {
  *file = kNoTraceFile;
  char folder[kTrustPathSize];
  if (!folderOfPath(path, folder, sizeof folder)) return fail(ENAMETOOLONG, why, size);
  PathTrust way = verifyFolderPath(folder);
  if (way.trust == Trust::kUntrusted) {
    return refuse(why, size, "another user could change the way to it: %s %s", way.component, way.reason);
  }
  // What stands at the path, looked at through a descriptor that only names
  // it (O_PATH), a link itself included: a device is not opened, which may
  // start something, and a FIFO is not waited on.
  int named = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (named >= 0) {
    const char* kind = irregularKind(named);
    close(named);
    if (kind != nullptr) return refuse(why, size, "%s, not a regular file", kind);
  }
  // Non-blocking, and no link followed, should something else take the
  // file's place meanwhile.
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == ELOOP) return refuse(why, size, "a symbolic link, not a regular file");
    return fail(errno, why, size);
  }
  struct stat status;
  TraceOpening judged = fstat(fd, &status) == 0 ? judgeOpened(fd, status, why, size) : fail(errno, why, size);
  if (judged != TraceOpening::kOpened) {
    close(fd);
    return judged;
  }
  fcntl(fd, F_SETFL, O_APPEND);
  *file = fd;
  identity->volume = static_cast<uint64_t>(status.st_dev);
  identity->index = static_cast<uint64_t>(status.st_ino);
  return TraceOpening::kOpened;
}

TraceFileFate traceFileFate(const char* path, TraceFile file, const TraceFileIdentity& identity) {
  struct stat status;
  if (lstat(path, &status) == 0 && static_cast<uint64_t>(status.st_dev) == identity.volume &&
      static_cast<uint64_t>(status.st_ino) == identity.index) {
    return TraceFileFate::kNamed;
  }
  if (fstat(static_cast<int>(file), &status) == 0 && status.st_nlink == 0) return TraceFileFate::kRemoved;
  return TraceFileFate::kRenamed;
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
