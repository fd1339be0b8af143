// SPDX-License-Identifier: Apache-2.0
// The watch of judged ways: one inotify instance for the components of
// every kept way and /proc/self/mountinfo for the mount table (which polls
// with POLLPRI once after each change of it). Taking in the reports costs
// one poll of the two when nothing happened, and a read when something did.
#include "path_watch.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cpci::platform {

namespace {

// What changes a verdict: a component's owner, group or mode, and an entry
// made, removed or renamed. A link is watched itself, never its target.
constexpr uint32_t kWatchedChanges = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_DONT_FOLLOW;
// Reports that say nothing of one entry: each drops every kept way.
constexpr uint32_t kLostTrack = IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT;

// File systems whose every change goes through this kernel and is reported.
bool reportsEveryChange(const struct statfs& system) {
  switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Copies `size` bytes of `text` to `at`, which moves past them; the copy.
const char* place(char*& at, const char* text, size_t size) {
  const char* copy = static_cast<const char*>(std::memcpy(at, text, size));
  at += size;
  return copy;
}

PathWatch theWatch;
pthread_mutex_t theWatchLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t forkHandlerSet = PTHREAD_ONCE_INIT;

void afterFork() { theWatch.leaveToTheParent(); }

void setForkHandler() { pthread_atfork(nullptr, nullptr, afterFork); }

}  // namespace

// A way as kept: its verdict and what it depends on, in one block with its
// texts after it.
struct PathWatch::Way {
  Way* next;
  bool isFile;
  size_t homeLength;
  uid_t user;  // the process's user when it was judged, who may own the way
  bool kept;  // false: the way cannot be kept, and is walked every time
  uint64_t number;  // of the ways kept in this process, from 1
  Trust trust;
  TrustFix fix;
  const char* path;
  const char* component;
  const char* reason;
  const char* fixOperand;
  const char* names;  // the entries' names, which the dependencies point into
  size_t dependencyCount;
  Dependency* dependencies;
};

PathWatch& pathWatch() { return theWatch; }
void lockPathWatch() { pthread_mutex_lock(&theWatchLock); }
void unlockPathWatch() { pthread_mutex_unlock(&theWatchLock); }

bool PathWatch::open() {
  if (unusable_) return false;
  pthread_once(&forkHandlerSet, setForkHandler);
  if (mounts_ < 0) mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (inotify_ < 0) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (mounts_ >= 0 && inotify_ >= 0) return true;
  // Without either, no change could be known: every way is walked.
  unusable_ = true;
  return false;
}

void PathWatch::leaveToTheParent() { inheritedByFork_ = true; }

WayRecall PathWatch::recall(const char* path, bool isFile, size_t homeLength, PathTrust& verdict) {
  // The descriptors are the parent's too: what one process reads of them
  // the other never sees, so a child starts with none.
  if (inheritedByFork_) {
    inheritedByFork_ = false;
    if (anyKept_) forgetKeptWays();
    if (mounts_ >= 0) ::close(mounts_);
    if (inotify_ >= 0) ::close(inotify_);
    mounts_ = -1;
    inotify_ = -1;
  }
  if (!inRound_ || !roundLooked_ || !pthread_equal(pthread_self(), roundThread_)) {
    takeInReports();
    user_ = geteuid();
    roundLooked_ = inRound_ && pthread_equal(pthread_self(), roundThread_);
  }
  Way* way = find(path, isFile, homeLength);
  if (way != nullptr && way->kept && way->user == user_) {
    verdict.trust = way->trust;
    verdict.fix = way->fix;
    std::strcpy(verdict.component, way->component);
    std::strcpy(verdict.reason, way->reason);
    std::strcpy(verdict.fixOperand, way->fixOperand);
    verdict.keptSince = way->number;
    return WayRecall::kKept;
  }
  ++waysWalked_;
  // The way to a relative path goes through the working folder's.
  if (way != nullptr || path[0] != '/') return WayRecall::kWalk;
  // With nothing kept, reports of earlier watches could only drop the next
  // way for nothing: the instance starts afresh.
  if (!anyKept_ && inotify_ >= 0) {
    ::close(inotify_);
    inotify_ = -1;
  }
  if (!open()) return WayRecall::kWalk;
  recording_ = true;
  recordedPath_ = path;
  recordedIsFile_ = isFile;
  recordedHomeLength_ = homeLength;
  recordedCount_ = 0;
  namesUsed_ = 0;
  deviceChecked_ = false;
  return WayRecall::kRecord;
}

void PathWatch::beginRound() {
  inRound_ = true;
  roundThread_ = pthread_self();
  roundLooked_ = false;
}

void PathWatch::endRound() {
  if (!pthread_equal(pthread_self(), roundThread_)) return;
  inRound_ = false;
  roundLooked_ = false;
}

void PathWatch::takeInReports() {
  if (!anyKept_) return;
  pollfd watched[2] = {{inotify_, POLLIN, 0}, {mounts_, POLLPRI, 0}};
  int ready = poll(watched, 2, 0);
  if (ready == 0) return;
  // A failed poll, a change of the mount table, or an instance that cannot
  // be read: what changed cannot be told.
  bool changed = ready < 0 || watched[1].revents != 0 || (watched[0].revents & ~POLLIN) != 0;
  alignas(inotify_event) char reports[4096];
  while (!changed) {
    ssize_t length = read(inotify_, reports, sizeof reports);
    if (length < 0 && errno == EAGAIN) break;
    if (length <= 0) {
      changed = true;
      break;
    }
    for (const char* at = reports; at < reports + length && !changed;) {
      const auto* report = reinterpret_cast<const inotify_event*>(at);
      changed = reportMatters(report->wd, report->mask, report->len > 0 ? report->name : "");
      at += sizeof(inotify_event) + report->len;
    }
  }
  if (changed) forgetKeptWays();
}

bool PathWatch::reportMatters(int watch, uint32_t mask, const char* name) const {
  if ((mask & kLostTrack) != 0) return true;
  for (const Way* way = ways_; way != nullptr; way = way->next) {
    for (size_t i = 0; i < way->dependencyCount; ++i) {
      const Dependency& dependency = way->dependencies[i];
      if (dependency.watch != watch) continue;
      // A report of the component itself has no name; one of an entry has
      // the entry's.
      if (dependency.nameLength == 0) {
        if (name[0] == '\0') return true;
        continue;
      }
      const char* entry = way->names + dependency.nameStart;
      if (std::strncmp(name, entry, dependency.nameLength) == 0 && name[dependency.nameLength] == '\0') return true;
    }
  }
  return false;
}

// Ways that cannot be kept stay known as such; the instance goes with its
// watches, of which the next ways need only their own.
void PathWatch::forgetKeptWays() {
  Way** link = &ways_;
  while (*link != nullptr) {
    Way* way = *link;
    if (way->kept) {
      *link = way->next;
      std::free(way);
      --wayCount_;
    } else {
      link = &way->next;
    }
  }
  anyKept_ = false;
  ::close(inotify_);
  inotify_ = -1;
}

PathWatch::Way* PathWatch::find(const char* path, bool isFile, size_t homeLength) const {
  for (Way* way = ways_; way != nullptr; way = way->next) {
    if (way->isFile == isFile && way->homeLength == homeLength && std::strcmp(way->path, path) == 0) return way;
  }
  return nullptr;
}

int PathWatch::watch(const char* path) {
  int watch = inotify_add_watch(inotify_, path, kWatchedChanges);
  if (watch < 0 && errno != ENOENT && errno != ENOTDIR) giveUp();
  return watch;
}

void PathWatch::dependOnComponent(int watch) {
  if (!recording_) return;
  if (watch < 0 || recordedCount_ == kMostDependencies) {
    giveUp();
    return;
  }
  recorded_[recordedCount_++] = {watch, 0, 0};
}

void PathWatch::dependOnEntry(int folder, const char* name, size_t length) {
  if (!recording_) return;
  if (folder < 0 || recordedCount_ == kMostDependencies || length == 0 || length > sizeof names_ - namesUsed_) {
    giveUp();
    return;
  }
  std::memcpy(names_ + namesUsed_, name, length);
  recorded_[recordedCount_++] = {folder, static_cast<uint32_t>(namesUsed_), static_cast<uint32_t>(length)};
  namesUsed_ += length;
}

void PathWatch::dependOnFileSystem(const char* path, const struct stat& status) {
  if (!recording_ || (deviceChecked_ && status.st_dev == lastDevice_)) return;
  // statfs follows a link: a link on a device of its own is not told apart.
  struct statfs system;
  if (S_ISLNK(status.st_mode) || statfs(path, &system) != 0 || !reportsEveryChange(system)) {
    giveUp();
    return;
  }
  lastDevice_ = status.st_dev;
  deviceChecked_ = true;
}

void PathWatch::giveUp() {
  if (!recording_) return;
  recording_ = false;
  addWay(nullptr);
}

void PathWatch::keep(PathTrust& verdict) {
  if (!recording_) return;
  recording_ = false;
  addWay(&verdict);
}

// Adds the way with its verdict and the dependencies recorded, or as one
// that cannot be kept when `verdict` is null. Without memory, or beyond the
// most ways known, it is not added: it is walked again next time.
void PathWatch::addWay(PathTrust* verdict) {
  const char* path = recordedPath_;
  size_t pathSize = std::strlen(path) + 1;
  size_t componentSize = verdict != nullptr ? std::strlen(verdict->component) + 1 : 1;
  size_t reasonSize = verdict != nullptr ? std::strlen(verdict->reason) + 1 : 1;
  size_t operandSize = verdict != nullptr ? std::strlen(verdict->fixOperand) + 1 : 1;
  size_t count = verdict != nullptr ? recordedCount_ : 0;
  size_t namesSize = verdict != nullptr ? namesUsed_ : 0;
  size_t size = sizeof(Way) + count * sizeof(Dependency) + pathSize + componentSize + reasonSize + operandSize + namesSize;
  Way* way = wayCount_ < kMostWays ? static_cast<Way*>(std::malloc(size)) : nullptr;
  if (way == nullptr) return;
  auto* dependencies = reinterpret_cast<Dependency*>(way + 1);
  char* text = reinterpret_cast<char*>(dependencies + count);
  std::memcpy(dependencies, recorded_, count * sizeof(Dependency));
  way->dependencies = dependencies;
  way->dependencyCount = count;
  way->path = place(text, path, pathSize);
  way->component = place(text, verdict != nullptr ? verdict->component : "", componentSize);
  way->reason = place(text, verdict != nullptr ? verdict->reason : "", reasonSize);
  way->fixOperand = place(text, verdict != nullptr ? verdict->fixOperand : "", operandSize);
  way->names = place(text, names_, namesSize);
  way->isFile = recordedIsFile_;
  way->homeLength = recordedHomeLength_;
  way->user = user_;
  way->kept = verdict != nullptr;
  way->trust = verdict != nullptr ? verdict->trust : Trust::kTrusted;
  way->fix = verdict != nullptr ? verdict->fix : TrustFix::kNone;
  way->number = way->kept ? ++waysKept_ : 0;
  if (verdict != nullptr) verdict->keptSince = way->number;
  way->next = ways_;
  ways_ = way;
  ++wayCount_;
  if (way->kept) anyKept_ = true;
}

}  // namespace cpci::platform
