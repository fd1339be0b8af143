// SPDX-License-Identifier: Apache-2.0
// Looking at files and folders on POSIX: stat, faccessat with the effective
// user, and a trial file created exclusively without following links.
#include "path_probe.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

void sayError(char (&reason)[kReasonSize], const char* what, int error) {
  std::snprintf(reason, kReasonSize, "%s%s%s", what, *what != '\0' ? ": " : "", std::strerror(error));
}

constexpr size_t kPathRoom = 4096;

// `folder` and `name` joined by one "/"; false when that does not fit.
bool join(const char* folder, const char* name, char (&path)[kPathRoom]) {
  size_t length = std::strlen(folder);
  const char* separator = length > 0 && folder[length - 1] == '/' ? "" : "/";
  int written = std::snprintf(path, kPathRoom, "%s%s%s", folder, separator, name);
  return written >= 0 && static_cast<size_t>(written) < kPathRoom;
}

}  // namespace

void describeUser(char (&out)[kReasonSize]) {
  uid_t uid = geteuid();
  passwd* entry = getpwuid(uid);
  if (entry != nullptr && entry->pw_name != nullptr) {
    std::snprintf(out, kReasonSize, "%s (uid %ld)", entry->pw_name, static_cast<long>(uid));
  } else {
    std::snprintf(out, kReasonSize, "uid %ld", static_cast<long>(uid));
  }
}

PathKind probePath(const char* path, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  // A folder's path may end with "/"; what is there is looked at without
  // it, so that a file in a folder's place is seen as a file.
  char trimmed[kPathRoom];
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  if (length >= kPathRoom) {
    sayError(reason, "", ENAMETOOLONG);
    return PathKind::kUnreachable;
  }
  std::memcpy(trimmed, path, length);
  trimmed[length] = '\0';
  struct stat status;
  if (stat(trimmed, &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::kMissing;
    sayError(reason, "", errno);
    return PathKind::kUnreachable;
  }
  if (S_ISREG(status.st_mode)) return PathKind::kRegularFile;
  if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
  return PathKind::kOther;
}

bool mayExecute(const char* path, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  if (faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0) return true;
  sayError(reason, "", errno);
  return false;
}

bool startsDirectly(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  unsigned char start[4] = {};
  ssize_t got = read(fd, start, sizeof start);
  close(fd);
  bool script = got >= 2 && start[0] == '#' && start[1] == '!';
  bool program = got == 4 && start[0] == 0x7f && start[1] == 'E' && start[2] == 'L' && start[3] == 'F';
  return script || program;
}

bool tryCreateAndDelete(const char* folder, const char* name, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  char path[kPathRoom];
  if (!join(folder, name, path)) {
    sayError(reason, "", ENAMETOOLONG);
    return false;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    sayError(reason, "cannot create a file in it", errno);
    return false;
  }
  close(fd);
  if (unlink(path) != 0) {
    int error = errno;
    std::snprintf(reason, kReasonSize, "created %s but cannot delete it: %s", name, std::strerror(error));
    return false;
  }
  return true;
}

bool othersMayWrite(const char* path, char (&who)[kReasonSize]) {
  who[0] = '\0';
  struct stat status;
  if (stat(path, &status) != 0) return false;
  unsigned mode = static_cast<unsigned>(status.st_mode & 07777);
  // The group of the administrator holds only the administrator; any other
  // group may hold other users.
  if ((mode & S_IWOTH) != 0 || ((mode & S_IWGRP) != 0 && status.st_gid != 0)) {
    std::snprintf(who, kReasonSize, "its mode %04o lets %s write to it", mode,
                  (mode & S_IWOTH) != 0 ? "every user" : "the members of its group");
    return true;
  }
  if (status.st_uid != geteuid() && status.st_uid != 0) {
    std::snprintf(who, kReasonSize, "it belongs to another user (uid %ld)", static_cast<long>(status.st_uid));
    return true;
  }
  return false;
}

}  // namespace platform
