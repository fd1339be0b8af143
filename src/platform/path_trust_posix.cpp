// SPDX-License-Identifier: Apache-2.0
// Judging a path on POSIX: the path is walked from the root folder one
// component at a time with lstat, links resolved by hand (readlink) so that
// each link and each folder that a target lies in is judged, never taken on
// the kernel's word.
#include "path_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// As the kernel allows: more links than this on one way is a loop.
constexpr int kMostLinks = 40;

// The walk's state: the way walked so far (free of links; "" is the root
// folder) and what is still to walk.
struct Walk {
  char walked[kTrustPathSize] = "";
  char pending[kTrustPathSize] = "";
  int links = 0;
};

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
  if ((status.st_mode & S_IWGRP) != 0 && trust.trust == Trust::kTrusted) {
    judge(trust, Trust::kGroupWritable, TrustFix::kRemoveGroupWrite, component,
          "is writable by its group (gid %ld, mode %04o)", static_cast<long>(status.st_gid), modeOf(status));
  }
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
  if ((status.st_mode & S_IWGRP) != 0 && trust.trust == Trust::kTrusted) {
    judge(trust, Trust::kGroupWritable, TrustFix::kRemoveGroupWrite, component,
          "is writable by its group (gid %ld, mode %04o)", static_cast<long>(status.st_gid), modeOf(status));
  }
  return true;
}

bool judgeLink(PathTrust& trust, const char* component, const struct stat& status) {
  if (trustedOwner(status.st_uid)) return true;
  judge(trust, Trust::kUntrusted, TrustFix::kChangeLinkOwner, component,
        "is a symbolic link that belongs to uid %ld, neither root nor this user", static_cast<long>(status.st_uid));
  return false;
}

// Takes the next component off the front of `pending` into `name`; false
// when none is left. Empty components and "." are passed over.
bool nextComponent(char* pending, char (&name)[kTrustPathSize]) {
  char* start = pending;
  for (;;) {
    while (*start == '/') ++start;
    if (start[0] == '.' && (start[1] == '/' || start[1] == '\0')) {
      ++start;
      continue;
    }
    break;
  }
  if (*start == '\0') {
    pending[0] = '\0';
    return false;
  }
  size_t length = std::strcspn(start, "/");
  std::memcpy(name, start, length);
  name[length] = '\0';
  std::memmove(pending, start + length, std::strlen(start + length) + 1);
  return true;
}

// True when `pending` holds no component but "." and separators.
bool nothingLeft(const char* pending) {
  char copy[kTrustPathSize];
  std::snprintf(copy, sizeof copy, "%s", pending);
  char name[kTrustPathSize];
  return !nextComponent(copy, name);
}

// Puts the link's target in front of what is left to walk. False when the
// way has too many links or grows too long; the walk then stops, as the
// system's own lookup would.
bool followLink(Walk& walk, const char* link) {
  char target[kTrustPathSize];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0 || ++walk.links > kMostLinks) return false;
  target[length] = '\0';
  char joined[kTrustPathSize];
  int written = std::snprintf(joined, sizeof joined, "%s/%s", target, walk.pending);
  if (written < 0 || static_cast<size_t>(written) >= sizeof joined) return false;
  std::memcpy(walk.pending, joined, static_cast<size_t>(written) + 1);
  if (target[0] == '/') walk.walked[0] = '\0';
  return true;
}

PathTrust verify(const char* path, bool isFile) {
  PathTrust trust;
  Walk walk;
  if (path[0] == '/') {
    std::snprintf(walk.pending, sizeof walk.pending, "%s", path);
  } else {
    // A relative path hangs below the working folder, whose way counts too.
    char here[kTrustPathSize];
    if (getcwd(here, sizeof here) == nullptr) return trust;
    int written = std::snprintf(walk.pending, sizeof walk.pending, "%s/%s", here, path);
    if (written < 0 || static_cast<size_t>(written) >= sizeof walk.pending) return trust;
  }
  struct stat status;
  if (lstat("/", &status) != 0 || !judgeFolder(trust, "/", status)) return trust;
  char name[kTrustPathSize];
  while (nextComponent(walk.pending, name)) {
    if (std::strcmp(name, "..") == 0) {
      // The way walked holds no link, so its parent is plainly its prefix.
      char* last = std::strrchr(walk.walked, '/');
      if (last != nullptr) *last = '\0';
      continue;
    }
    char component[kTrustPathSize];
    int written = std::snprintf(component, sizeof component, "%s/%s", walk.walked, name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof component) return trust;
    // What is missing or out of reach cannot be used either.
    if (lstat(component, &status) != 0) return trust;
    if (S_ISLNK(status.st_mode)) {
      if (!judgeLink(trust, component, status) || !followLink(walk, component)) return trust;
      continue;
    }
    bool last = nothingLeft(walk.pending);
    if (last) {
      if (isFile && S_ISREG(status.st_mode)) judgeFile(trust, component, status);
      return trust;
    }
    if (!S_ISDIR(status.st_mode) || !judgeFolder(trust, component, status)) return trust;
    std::memcpy(walk.walked, component, static_cast<size_t>(written) + 1);
  }
  return trust;
}

}  // namespace

PathTrust verifyFolderPath(const char* folder) { return verify(folder, false); }

PathTrust verifyFilePath(const char* file) { return verify(file, true); }

}  // namespace platform
