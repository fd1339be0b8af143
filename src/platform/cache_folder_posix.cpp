// SPDX-License-Identifier: Apache-2.0
// The cache folder on POSIX: a descriptor of the folder, opened after its
// way was judged, and flock on that descriptor as the lock. The descriptor
// is close-on-exec, so a script never holds the folder or its lock.
// Between runs the descriptor is kept and the lock given back.
#include "cache_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "path_separator.h"
#include "regular_file.h"

namespace cpci::platform {

namespace {

constexpr long kTickNanoseconds = 10 * 1000 * 1000;

int tickSignal() { return SIGRTMIN + 4; }

void ignoreTick(int) {}

// The tick's handler does nothing; what matters is that a blocking call
// returns with EINTR. It is installed by every wait and left, since the
// signal is this file's alone: a tick still pending after a wait finds it.
bool installTickHandler() {
  struct sigaction action {};
  action.sa_handler = ignoreTick;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the call must return
  return sigaction(tickSignal(), &action, nullptr) == 0;
}

// Interrupts this thread's blocking calls every ten milliseconds while it
// lives, so that a blocking flock can give up at a deadline and still take
// the lock the moment it is given back: a wait that asked again and again
// could miss every short gap between two runs of a busy holder.
class WaitTicker {
 public:
  WaitTicker() {
    if (!installTickHandler()) return;
    sigset_t tick;
    sigemptyset(&tick);
    sigaddset(&tick, tickSignal());
    if (pthread_sigmask(SIG_UNBLOCK, &tick, &savedMask_) != 0) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = tickSignal();
    event._sigev_un._tid = gettid();
    itimerspec every{{0, kTickNanoseconds}, {0, kTickNanoseconds}};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
      pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
      return;
    }
    timer_settime(timer_, 0, &every, nullptr);
    running_ = true;
  }
  ~WaitTicker() {
    if (!running_) return;
    timer_delete(timer_);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }
  WaitTicker(const WaitTicker&) = delete;
  WaitTicker& operator=(const WaitTicker&) = delete;

  bool running() const { return running_; }

 private:
  timer_t timer_{};
  sigset_t savedMask_{};
  bool running_ = false;
};

void pause(long nanoseconds) {
  timespec pause{0, nanoseconds};
  nanosleep(&pause, nullptr);
}

FileResult result(FileOutcome outcome, const char* description) {
  FileResult made{outcome, ""};
  std::snprintf(made.description, sizeof made.description, "%s", description);
  return made;
}

}  // namespace

FileResult CacheFolder::open(const char* path, size_t homeLength) {
  size_t length = std::strlen(path);
  bool separatorAtTheEnd = length > 0 && isPathSeparator(path[length - 1]);
  size_t formedLength = separatorAtTheEnd ? length : length + 1;
  if (formedLength >= sizeof path_) {
    close();
    trust_ = PathTrust{};
    path_[0] = '\0';
    opening_ = result(FileOutcome::kFailed, std::strerror(ENAMETOOLONG));
    return opening_;
  }
  trust_ = verifyFolderPath(path, homeLength);
  // Nothing on the way has changed since the open folder was opened by the
  // same path: the path names that folder still.
  if (handle_ != -1 && trust_.keptSince != 0 && trust_.keptSince == openedUnder_ &&
      std::strncmp(path_, path, length) == 0 && path_[formedLength - 1] == '/' && path_[formedLength] == '\0') {
    return opening_;
  }
  close();
  std::memcpy(path_, path, length);
  path_[formedLength - 1] = '/';
  path_[formedLength] = '\0';
  if (trust_.trust == Trust::kUntrusted) {
    opening_ = result(FileOutcome::kFailed, "another user could change the way to it");
    return opening_;
  }
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that this user may search but not read still names its files;
  // only its lock, which needs a folder open for reading, cannot be had.
  readable_ = fd >= 0 || errno != EACCES;
  if (!readable_) fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    opening_ = result(error == ENOENT ? FileOutcome::kMissing : FileOutcome::kFailed, std::strerror(error));
    return opening_;
  }
  handle_ = fd;
  openedUnder_ = trust_.keptSince;
  opening_ = result(FileOutcome::kDone, "");
  return opening_;
}

LockOutcome CacheFolder::lock(const Deadline& until, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  if (handle_ == -1 || locked_) return LockOutcome::kTaken;
  if (!readable_) {
    std::snprintf(reason, kReasonSize, "this user may not read the folder: %s", std::strerror(EACCES));
    return LockOutcome::kUnreadable;
  }
  int fd = static_cast<int>(handle_);
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    locked_ = true;
    return LockOutcome::kTaken;
  }
  if (errno != EWOULDBLOCK) {
    std::snprintf(reason, kReasonSize, "%s", std::strerror(errno));
    return LockOutcome::kFailed;
  }
  WaitTicker ticker;
  bool blocking = !until.isSet() || ticker.running();
  while (!until.passed()) {
    if (flock(fd, blocking ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
      locked_ = true;
      return LockOutcome::kTaken;
    }
    if (errno != EINTR && errno != EWOULDBLOCK) {
      std::snprintf(reason, kReasonSize, "%s", std::strerror(errno));
      return LockOutcome::kFailed;
    }
    // Without a ticker the wait asks at its pace instead.
    if (!blocking) pause(kTickNanoseconds);
  }
  return LockOutcome::kStillHeld;
}

// /proc/locks names the process that took each flock, by the device and
// inode of the file it is on; a line of a waiter has "->" after its number.
bool CacheFolder::describeLockHolder(char (&holder)[kReasonSize]) const {
  std::snprintf(holder, kReasonSize, "%s", kUnknownLockHolder);
  struct stat status;
  if (handle_ == -1 || fstat(static_cast<int>(handle_), &status) != 0) return false;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  long pid = 0;
  char line[256];
  while (pid == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    long owner = 0;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &owner, &major, &minor, &inode) != 5) continue;
    if (std::strcmp(kind, "FLOCK") == 0 && major == major(status.st_dev) && minor == minor(status.st_dev) &&
        inode == status.st_ino) {
      pid = owner;
    }
  }
  std::fclose(locks);
  if (pid <= 0) return false;
  char comm[64] = "";
  char commPath[64];
  std::snprintf(commPath, sizeof commPath, "/proc/%ld/comm", pid);
  if (std::FILE* file = std::fopen(commPath, "re")) {
    if (std::fgets(comm, sizeof comm, file) != nullptr) comm[std::strcspn(comm, "\n")] = '\0';
    std::fclose(file);
  }
  if (comm[0] != '\0') {
    std::snprintf(holder, kReasonSize, "process %ld (%s)", pid, comm);
  } else {
    std::snprintf(holder, kReasonSize, "process %ld", pid);
  }
  return true;
}

void CacheFolder::release() {
  // A lock that cannot be given back goes with the folder.
  if (locked_ && flock(static_cast<int>(handle_), LOCK_UN) != 0) close();
  locked_ = false;
}

void CacheFolder::close() {
  if (handle_ != -1) {
    ::close(static_cast<int>(handle_));
    opening_ = result(FileOutcome::kFailed, "the folder is not open");
  }
  handle_ = -1;
  locked_ = false;
  openedUnder_ = 0;
}

}  // namespace cpci::platform
