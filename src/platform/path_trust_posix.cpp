// SPDX-License-Identifier: Apache-2.0
// Judging a path on POSIX: the path is walked from the root folder one
// component at a time with lstat, links resolved by hand (readlink) so that
// each link and each folder that a target lies in is judged, never taken on
// the kernel's word. The walk records what its verdict depends on for the
// process's watch of judged ways (path_watch.h), which gives the verdict
// back, without a walk, for as long as none of that changes.
#include "path_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "path_watch.h"

namespace cpci::platform {

namespace {

// As the kernel allows: more links than this on one way is a loop.
constexpr int kMostLinks = 40;
// A way with more folders than this is walked every time.
constexpr int kMostRecordedDepth = 64;

// The walk's state: the way walked so far, free of links ("" is the root
// folder), and what is still to walk, from `rest` on (in one of two
// buffers: a link's target and the rest after it go to the other).
struct Walk {
  char walked[kTrustPathSize];
  size_t walkedLength = 0;
  char pending[2][kTrustPathSize];
  int current = 0;
  const char* rest = nullptr;
  int links = 0;
  // While the way is recorded: the watch, and the watch of each folder of
  // `walked`, the root folder's first.
  PathWatch* watch = nullptr;
  int folders[kMostRecordedDepth];
  int depth = 0;
};

bool recording(const Walk& walk) { return walk.watch != nullptr && walk.watch->recording(); }

void judge(PathTrust& trust, Trust verdict, TrustFix fix, const char* component, const char* format, ...) {
  trust.trust = verdict;
  trust.fix = fix;
  std::snprintf(trust.component, sizeof trust.component, "%s", component);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(trust.reason, sizeof trust.reason, format, arguments);
  va_end(arguments);
}

bool trustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

unsigned modeOf(const struct stat& status) { return static_cast<unsigned>(status.st_mode & 07777); }

// A component that a group other than root's may write is named (the first
// one), unless a worse verdict stands. Root's group holds the administrator
// alone.
void noteGroupWrite(PathTrust& trust, const char* component, const struct stat& status) {
  if ((status.st_mode & S_IWGRP) == 0 || status.st_gid == 0 || trust.trust != Trust::kTrusted) return;
  judge(trust, Trust::kGroupWritable, TrustFix::kRemoveGroupWrite, component,
        "is writable by its group (gid %ld, mode %04o)", static_cast<long>(status.st_gid), modeOf(status));
}

// False (and the verdict given) when `status`, a folder on the way, lets
// another user change what lies below it.
bool judgeFolder(PathTrust& trust, const char* component, const struct stat& status) {
  if (!trustedOwner(status.st_uid)) {
    judge(trust, Trust::kUntrusted, TrustFix::kChangeOwner, component, "belongs to uid %ld, neither root nor this user",
          static_cast<long>(status.st_uid));
    return false;
  }
  if ((status.st_mode & S_ISVTX) != 0) return true;
  if ((status.st_mode & S_IWOTH) != 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kRemoveOthersWrite, component,
          "is writable by every user (mode %04o) and has no sticky bit", modeOf(status));
    return false;
  }
  noteGroupWrite(trust, component, status);
  return true;
}

bool judgeFile(PathTrust& trust, const char* component, const struct stat& status) {
  if (!trustedOwner(status.st_uid)) {
    judge(trust, Trust::kUntrusted, TrustFix::kChangeOwner, component, "belongs to uid %ld, neither root nor this user",
          static_cast<long>(status.st_uid));
    return false;
  }
  if ((status.st_mode & S_IWOTH) != 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kRemoveOthersWrite, component, "is writable by every user (mode %04o)",
          modeOf(status));
    return false;
  }
  noteGroupWrite(trust, component, status);
  return true;
}

bool judgeLink(PathTrust& trust, const char* component, const struct stat& status) {
  if (trustedOwner(status.st_uid)) return true;
  judge(trust, Trust::kUntrusted, TrustFix::kChangeLinkOwner, component,
        "is a symbolic link that belongs to uid %ld, neither root nor this user", static_cast<long>(status.st_uid));
  return false;
}

// Passes over separators and "." components.
const char* skipEmpty(const char* at) {
  for (;;) {
    while (*at == '/') ++at;
    if (at[0] != '.' || (at[1] != '/' && at[1] != '\0')) return at;
    ++at;
  }
}

// The way walked holds no link, so its parent is plainly its prefix.
void stepUp(Walk& walk) {
  while (walk.walkedLength > 0 && walk.walked[walk.walkedLength - 1] != '/') --walk.walkedLength;
  if (walk.walkedLength > 0) --walk.walkedLength;
  walk.walked[walk.walkedLength] = '\0';
  if (walk.depth > 1) --walk.depth;
}

// The link named by the walked way and its last component: its target goes
// in front of what is left to walk, and the way goes back to the link's
// folder (or to the root folder, for an absolute target). False when the way
// has too many links or grows too long; the walk then stops, as the
// system's own lookup would.
bool followLink(Walk& walk) {
  char target[kTrustPathSize];
  ssize_t length = readlink(walk.walked, target, sizeof target - 1);
  walk.walked[walk.walkedLength] = '\0';
  if (length <= 0 || ++walk.links > kMostLinks) return false;
  size_t targetLength = static_cast<size_t>(length);
  size_t restLength = std::strlen(walk.rest);
  if (targetLength + 1 + restLength >= kTrustPathSize) return false;
  char* next = walk.pending[1 - walk.current];
  std::memcpy(next, target, targetLength);
  next[targetLength] = '/';
  std::memcpy(next + targetLength + 1, walk.rest, restLength + 1);
  walk.current = 1 - walk.current;
  walk.rest = skipEmpty(next);
  if (target[0] == '/') {
    walk.walkedLength = 0;
    walk.walked[0] = '\0';
    walk.depth = 1;
  }
  return true;
}

// Puts `path`, made absolute from the working folder when it is relative,
// in front of the walk; false when that does not fit.
bool startWalk(Walk& walk, const char* path) {
  char* into = walk.pending[0];
  size_t used = 0;
  if (path[0] != '/') {
    // A relative path hangs below the working folder, whose way counts too.
    if (getcwd(into, kTrustPathSize) == nullptr) return false;
    used = std::strlen(into);
    into[used++] = '/';
  }
  size_t length = std::strlen(path);
  if (used + length >= kTrustPathSize) return false;
  std::memcpy(into + used, path, length + 1);
  walk.walked[0] = '\0';
  walk.rest = skipEmpty(into);
  return true;
}

// Recording: the root folder is watched before it is looked at.
void recordRoot(Walk& walk) {
  if (!recording(walk)) return;
  walk.folders[0] = walk.watch->watch("/");
  walk.depth = 1;
}

// Recording, before the component `name` of the folder walked so far is
// looked at: the verdict depends on that entry of the folder, and the
// component is watched when `watchIt`. Its watch, or -1.
int recordEntry(Walk& walk, const char* name, size_t length, bool watchIt) {
  if (!recording(walk)) return -1;
  walk.watch->dependOnEntry(walk.folders[walk.depth - 1], name, length);
  return watchIt && recording(walk) ? walk.watch->watch(walk.walked) : -1;
}

// Recording, once the component `status` at `path` is judged: the verdict
// depends on it and on its file system.
void recordJudged(Walk& walk, const char* path, int watch, const struct stat& status) {
  if (!recording(walk)) return;
  walk.watch->dependOnComponent(watch);
  walk.watch->dependOnFileSystem(path, status);
}

// Recording: the link that ends a folder's way, looked at before it was
// watched (the folder at the end is not watched: its files come and go).
// Watched now, it must be the link that was judged.
void recordLastLink(Walk& walk, const struct stat& status) {
  if (!recording(walk)) return;
  int watch = walk.watch->watch(walk.walked);
  struct stat again;
  if (lstat(walk.walked, &again) != 0 || again.st_dev != status.st_dev || again.st_ino != status.st_ino ||
      again.st_uid != status.st_uid) {
    walk.watch->giveUp();
    return;
  }
  recordJudged(walk, walk.walked, watch, status);
}

// Recording: the folder just judged becomes the one walked in.
void recordFolder(Walk& walk, int watch) {
  if (!recording(walk)) return;
  if (walk.depth == kMostRecordedDepth) {
    walk.watch->giveUp();
    return;
  }
  walk.folders[walk.depth++] = watch;
}

void walkWay(Walk& walk, PathTrust& trust, const char* path, bool isFile) {
  struct stat status;
  if (!startWalk(walk, path)) return;
  recordRoot(walk);
  if (lstat("/", &status) != 0) return;
  recordJudged(walk, "/", walk.depth > 0 ? walk.folders[0] : -1, status);
  if (!judgeFolder(trust, "/", status)) return;
  while (*walk.rest != '\0') {
    const char* name = walk.rest;
    size_t length = std::strcspn(name, "/");
    walk.rest = skipEmpty(name + length);
    if (length == 2 && name[0] == '.' && name[1] == '.') {
      stepUp(walk);
      continue;
    }
    size_t end = walk.walkedLength + 1 + length;
    if (end >= kTrustPathSize) return;
    walk.walked[walk.walkedLength] = '/';
    std::memcpy(walk.walked + walk.walkedLength + 1, name, length);
    walk.walked[end] = '\0';
    bool folderAtTheEnd = !isFile && *walk.rest == '\0';
    int watch = recordEntry(walk, name, length, !folderAtTheEnd);
    // What is missing or out of reach cannot be used either.
    if (lstat(walk.walked, &status) != 0) return;
    if (S_ISLNK(status.st_mode)) {
      if (folderAtTheEnd) {
        recordLastLink(walk, status);
      } else {
        recordJudged(walk, walk.walked, watch, status);
      }
      if (!judgeLink(trust, walk.walked, status) || !followLink(walk)) return;
      continue;
    }
    if (*walk.rest == '\0') {
      if (isFile && S_ISREG(status.st_mode)) {
        recordJudged(walk, walk.walked, watch, status);
        judgeFile(trust, walk.walked, status);
      }
      return;
    }
    if (!S_ISDIR(status.st_mode)) return;
    recordJudged(walk, walk.walked, watch, status);
    if (!judgeFolder(trust, walk.walked, status)) return;
    recordFolder(walk, watch);
    walk.walkedLength = end;
  }
}

// The verdict kept by the watch when nothing on the way changed since it
// was judged; otherwise the way is walked, and recorded when it can be kept.
PathTrust verify(const char* path, bool isFile) {
  PathTrust trust;
  lockPathWatch();
  PathWatch& watch = pathWatch();
  WayRecall recall = watch.recall(path, isFile, trust);
  if (recall != WayRecall::kKept) {
    Walk walk;
    if (recall == WayRecall::kRecord) walk.watch = &watch;
    walkWay(walk, trust, path, isFile);
    watch.keep(trust);
  }
  unlockPathWatch();
  return trust;
}

}  // namespace

JudgingRound::JudgingRound() {
  lockPathWatch();
  pathWatch().beginRound();
  unlockPathWatch();
}

void JudgingRound::end() {
  if (!open_) return;
  open_ = false;
  lockPathWatch();
  pathWatch().endRound();
  unlockPathWatch();
}

PathTrust verifyFolderPath(const char* folder) { return verify(folder, false); }

PathTrust verifyFilePath(const char* file) { return verify(file, true); }

}  // namespace cpci::platform
