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

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "account_names.h"
#include "file_access_list.h"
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
  // A way that names a home: what follows the home in the path given,
  // walked once the home is; null when there is none or it is walked.
  const char* belowHome = nullptr;
  // Once the home folder is walked: its owner, trusted for the folders from
  // it down, and whether the way is still there. A way that leaves it (by
  // ".." or a link) does not come back into that trust.
  bool homeReached = false;
  bool inHome = false;
  size_t homeLength = 0;  // of `walked`, at the home
  uid_t homeOwner = 0;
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
  trust.fixOperand[0] = '\0';
  std::snprintf(trust.component, sizeof trust.component, "%s", component);
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(trust.reason, sizeof trust.reason, format, arguments);
  va_end(arguments);
}

bool trustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Who may own `walked`, a folder of the way: root and this user, and from the
// home down, the home's owner.
bool trustedFolderOwner(const Walk& walk, uid_t owner) {
  if (trustedOwner(owner)) return true;
  return walk.inHome && owner == walk.homeOwner;
}

unsigned modeOf(const struct stat& status) { return static_cast<unsigned>(status.st_mode & 07777); }

// The users (or the groups) that `writes` names and that are not trusted,
// for a reason ("nobody, uid 1001") and for setfacl -x ("u:nobody,u:1001");
// `fits` false when the entries are not all named or do not fit in a
// command.
void describeWriters(const AccessListWrites& writes, bool users, const Walk* walk, char* names, size_t namesSize,
                     char* entries, size_t entriesSize, bool* fits) {
  size_t namesUsed = 0, entriesUsed = 0;
  names[0] = entries[0] = '\0';
  bool more = users ? writes.moreUsers : writes.moreGroups;
  *fits = !more;
  int count = users ? writes.userCount : writes.groupCount;
  for (int i = 0; i < count; ++i) {
    char name[kAccountNameSize], word[kAccountNameSize];
    if (users) {
      uid_t uid = writes.users[i];
      if (trustedOwner(uid) || (walk != nullptr && trustedFolderOwner(*walk, uid))) continue;
      describeUserId(uid, name);
      userIdWord(uid, word);
    } else {
      gid_t gid = writes.groups[i];
      if (gid == 0) continue;
      describeGroupId(gid, name);
      groupIdWord(gid, word);
    }
    int added = std::snprintf(names + namesUsed, namesSize - namesUsed, "%s%s", namesUsed > 0 ? ", " : "", name);
    if (added > 0) namesUsed = std::min(namesSize - 1, namesUsed + static_cast<size_t>(added));
    added = std::snprintf(entries + entriesUsed, entriesSize - entriesUsed, "%s%s:%s", entriesUsed > 0 ? "," : "",
                          users ? "u" : "g", word);
    if (added < 0 || entriesUsed + static_cast<size_t>(added) >= entriesSize) {
      *fits = false;
      continue;
    }
    entriesUsed += static_cast<size_t>(added);
  }
}

// The access list of `component`: false (and the verdict given) when it
// lets a user other than the trusted ones write, or cannot be read. A group
// that may write through it is named, unless a worse verdict stands; so is
// the owning group, whose write the list's mask bounds. `walk` is given for
// a folder of the way, whose home's owner may be trusted.
bool judgeAccessList(PathTrust& trust, const char* component, const struct stat& status, const Walk* walk) {
  AccessListWrites writes;
  char reason[kReasonSize];
  if (!readAccessListWrites(component, AccessListKind::kAccess, &writes, reason, sizeof reason)) {
    judge(trust, Trust::kUntrusted, TrustFix::kFindFailure, component, "cannot be judged: %s", reason);
    return false;
  }
  char names[kReasonSize], entries[kReasonSize];
  bool fits = true;
  describeWriters(writes, true, walk, names, sizeof names, entries, sizeof entries, &fits);
  if (names[0] != '\0' || writes.moreUsers) {
    judge(trust, Trust::kUntrusted, fits ? TrustFix::kRemoveAccessEntries : TrustFix::kClearAccessList, component,
          "lets %s write to it through its access list", names[0] != '\0' ? names : "other users");
    if (fits) std::snprintf(trust.fixOperand, sizeof trust.fixOperand, "%s", entries);
    return false;
  }
  if (trust.trust != Trust::kTrusted) return true;
  bool groupWrites = writes.present ? writes.owningGroupWrites : (status.st_mode & S_IWGRP) != 0;
  if (groupWrites && status.st_gid != 0) {
    char group[kAccountNameSize];
    describeGroupId(status.st_gid, group);
    judge(trust, Trust::kGroupWritable, TrustFix::kRemoveGroupWrite, component,
          "is writable by its group %s (mode %04o)", group, modeOf(status));
    return true;
  }
  describeWriters(writes, false, walk, names, sizeof names, entries, sizeof entries, &fits);
  if (names[0] == '\0') return true;
  judge(trust, Trust::kGroupWritable, fits ? TrustFix::kRemoveAccessEntries : TrustFix::kClearAccessList, component,
        "is writable by the group %s through its access list", names);
  if (fits) std::snprintf(trust.fixOperand, sizeof trust.fixOperand, "%s", entries);
  return true;
}

void judgeOwner(PathTrust& trust, const char* component, uid_t owner, const Walk* walk) {
  char name[kAccountNameSize];
  describeUserId(owner, name);
  if (walk != nullptr && walk->inHome && !trustedOwner(walk->homeOwner)) {
    char home[kAccountNameSize];
    describeUserId(walk->homeOwner, home);
    judge(trust, Trust::kUntrusted, TrustFix::kChangeOwner, component,
          "belongs to %s, neither root, this user nor %s, the owner of the folders above it", name, home);
  } else {
    judge(trust, Trust::kUntrusted, TrustFix::kChangeOwner, component, "belongs to %s, neither root nor this user",
          name);
  }
  // Within a home, the least change keeps the folder its owner's product's.
  bool inHome = walk != nullptr && walk->inHome && walk->walkedLength > walk->homeLength;
  char word[kAccountNameSize] = "root";
  if (inHome) userIdWord(walk->homeOwner, word);
  std::snprintf(trust.fixOperand, sizeof trust.fixOperand, "%s", word);
}

// False (and the verdict given) when `status`, a folder on the way, lets
// another user change what lies below it.
bool judgeFolder(PathTrust& trust, const Walk& walk, const char* component, const struct stat& status) {
  if (!trustedFolderOwner(walk, status.st_uid)) {
    judgeOwner(trust, component, status.st_uid, &walk);
    return false;
  }
  if ((status.st_mode & S_ISVTX) != 0) return true;
  if ((status.st_mode & S_IWOTH) != 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kRemoveOthersWrite, component,
          "is writable by every user (mode %04o) and has no sticky bit", modeOf(status));
    return false;
  }
  return judgeAccessList(trust, component, status, &walk);
}

bool judgeFile(PathTrust& trust, const char* component, const struct stat& status) {
  if (!trustedOwner(status.st_uid)) {
    judgeOwner(trust, component, status.st_uid, nullptr);
    return false;
  }
  if ((status.st_mode & S_IWOTH) != 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kRemoveOthersWrite, component, "is writable by every user (mode %04o)",
          modeOf(status));
    return false;
  }
  return judgeAccessList(trust, component, status, nullptr);
}

bool judgeLink(PathTrust& trust, const char* component, const struct stat& status) {
  if (trustedOwner(status.st_uid)) return true;
  char name[kAccountNameSize];
  describeUserId(status.st_uid, name);
  judge(trust, Trust::kUntrusted, TrustFix::kChangeLinkOwner, component,
        "is a symbolic link that belongs to %s, neither root nor this user", name);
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
  if (walk.walkedLength < walk.homeLength) walk.inHome = false;
}

// The link named by the walked way and its last component: its target goes
// in front of what is left to walk, and the way goes back to the link's
// folder (or to the root folder, for an absolute target). False, with the
// refusal given, when the link cannot be read, the way has too many links
// or grows too long: a way that cannot be walked to its end cannot be
// judged.
bool followLink(Walk& walk, PathTrust& trust) {
  char target[kTrustPathSize];
  ssize_t length = readlink(walk.walked, target, sizeof target - 1);
  int error = errno;
  if (length <= 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kFindFailure, walk.walked, "cannot be read as a symbolic link: %s",
                   std::strerror(length < 0 ? error : ENOENT));
    return false;
  }
  if (++walk.links > kMostLinks) {
    judge(trust, Trust::kUntrusted, TrustFix::kShortenWay, walk.walked,
                   "is a symbolic link beyond the %d that one way may pass through: the way cannot be judged",
                   kMostLinks);
    return false;
  }
  size_t targetLength = static_cast<size_t>(length);
  size_t restLength = std::strlen(walk.rest);
  size_t belowLength = walk.belowHome != nullptr ? std::strlen(walk.belowHome) + 1 : 0;
  if (targetLength + 1 + restLength + belowLength >= kTrustPathSize || targetLength == sizeof target - 1) {
    judge(trust, Trust::kUntrusted, TrustFix::kShortenWay, walk.walked,
                   "is a symbolic link whose target and the rest of the way pass %zu bytes: the way cannot be "
                   "judged",
                   kTrustPathSize - 1);
    return false;
  }
  walk.walked[walk.walkedLength] = '\0';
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
    walk.inHome = false;
  }
  return true;
}

// Puts the first `length` bytes of `path`, made absolute from the working
// folder when it is relative, in front of the walk; false, with the refusal
// given, when that does not fit or the working folder cannot be told.
bool startWalk(Walk& walk, PathTrust& trust, const char* path, size_t length) {
  char* into = walk.pending[0];
  size_t used = 0;
  if (path[0] != '/') {
    // A relative path hangs below the working folder, whose way counts too.
    if (getcwd(into, kTrustPathSize) == nullptr) {
      judge(trust, Trust::kUntrusted, errno == ERANGE ? TrustFix::kShortenWay : TrustFix::kFindFailure, ".",
                     "is the working folder, which cannot be told: %s", std::strerror(errno));
      return false;
    }
    used = std::strlen(into);
    into[used++] = '/';
  }
  if (used + std::strlen(path) >= kTrustPathSize) {
    judge(trust, Trust::kUntrusted, TrustFix::kShortenWay, path, "is longer than %zu bytes: the way cannot be judged",
                   kTrustPathSize - 1);
    return false;
  }
  std::memcpy(into + used, path, length);
  into[used + length] = '\0';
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

// Once the home's own name is walked, the walk goes on with what lies
// below it in the path given, from the folder the home led to. The home
// folder's owner is trusted from it down, when it was reached by its own
// name (not through ".." or the root folder).
void enterHome(Walk& walk, const struct stat* homeStatus) {
  walk.rest = skipEmpty(walk.belowHome);
  walk.belowHome = nullptr;
  if (homeStatus == nullptr) return;
  walk.homeReached = true;
  walk.inHome = true;
  walk.homeLength = walk.walkedLength;
  walk.homeOwner = homeStatus->st_uid;
}

void walkWay(Walk& walk, PathTrust& trust, const char* path, bool isFile, size_t homeLength) {
  struct stat status;
  size_t length = std::strlen(path);
  bool namesHome = homeLength > 0 && homeLength < length && path[homeLength] == '/';
  if (namesHome) walk.belowHome = path + homeLength;
  if (!startWalk(walk, trust, path, namesHome ? homeLength : length)) return;
  recordRoot(walk);
  if (lstat("/", &status) != 0) {
    judge(trust, Trust::kUntrusted, TrustFix::kFindFailure, "/", "cannot be looked at: %s", std::strerror(errno));
    return;
  }
  recordJudged(walk, "/", walk.depth > 0 ? walk.folders[0] : -1, status);
  if (!judgeFolder(trust, walk, "/", status)) return;
  for (;;) {
    if (*walk.rest == '\0') {
      if (walk.belowHome == nullptr) return;
      enterHome(walk, nullptr);
      continue;
    }
    const char* name = walk.rest;
    size_t length = std::strcspn(name, "/");
    walk.rest = skipEmpty(name + length);
    if (length == 2 && name[0] == '.' && name[1] == '.') {
      stepUp(walk);
      continue;
    }
    size_t end = walk.walkedLength + 1 + length;
    if (end >= kTrustPathSize) {
      judge(trust, Trust::kUntrusted, TrustFix::kShortenWay, path, "leads to a way longer than %zu bytes: it cannot be judged",
                     kTrustPathSize - 1);
      return;
    }
    walk.walked[walk.walkedLength] = '/';
    std::memcpy(walk.walked + walk.walkedLength + 1, name, length);
    walk.walked[end] = '\0';
    bool last = *walk.rest == '\0' && walk.belowHome == nullptr;
    bool folderAtTheEnd = !isFile && last;
    int watch = recordEntry(walk, name, length, !folderAtTheEnd);
    if (lstat(walk.walked, &status) != 0) {
      // What is missing cannot be used either: the way is judged as far as
      // it goes. Anything else the system will not tell might be anyone's.
      if (errno == ENOENT) return;
      judge(trust, Trust::kUntrusted, errno == EACCES ? TrustFix::kLetSearch : TrustFix::kFindFailure, walk.walked,
                     "cannot be looked at: %s", std::strerror(errno));
      return;
    }
    if (S_ISLNK(status.st_mode)) {
      if (folderAtTheEnd) {
        recordLastLink(walk, status);
      } else {
        recordJudged(walk, walk.walked, watch, status);
      }
      if (!judgeLink(trust, walk.walked, status) || !followLink(walk, trust)) return;
      continue;
    }
    if (last) {
      if (isFile && S_ISREG(status.st_mode)) {
        recordJudged(walk, walk.walked, watch, status);
        judgeFile(trust, walk.walked, status);
      }
      return;
    }
    // A file on the way: the path leads nowhere, as a missing component.
    if (!S_ISDIR(status.st_mode)) return;
    recordJudged(walk, walk.walked, watch, status);
    walk.walkedLength = end;
    bool homeFolder = *walk.rest == '\0' && walk.belowHome != nullptr;
    if (homeFolder) enterHome(walk, &status);
    if (!judgeFolder(trust, walk, walk.walked, status)) return;
    recordFolder(walk, watch);
  }
}

// The verdict kept by the watch when nothing on the way changed since it
// was judged; otherwise the way is walked, and recorded when it can be kept.
PathTrust verify(const char* path, bool isFile, size_t homeLength) {
  PathTrust trust;
  lockPathWatch();
  PathWatch& watch = pathWatch();
  WayRecall recall = watch.recall(path, isFile, homeLength, trust);
  if (recall != WayRecall::kKept) {
    Walk walk;
    if (recall == WayRecall::kRecord) walk.watch = &watch;
    walkWay(walk, trust, path, isFile, homeLength);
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

PathTrust verifyFolderPath(const char* folder, size_t homeLength) { return verify(folder, false, homeLength); }

PathTrust verifyFilePath(const char* file) { return verify(file, true, 0); }

}  // namespace cpci::platform
