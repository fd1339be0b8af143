// SPDX-License-Identifier: Apache-2.0
// Looking at files and folders on POSIX: stat, faccessat with the effective
// user, and a trial file created exclusively without following links; a
// refused trial told apart by its error and the folder's attributes, and
// the mount table for a read-only file system.
#include "path_probe.h"

#include "account_names.h"
#include "file_access_list.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <mntent.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cpci::platform {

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

// The login name of `uid`, or null when it has none.
const char* loginName(uid_t uid) {
  passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : nullptr;
}

// True when this process's user belongs to the group `group`. A user in
// more groups than this looks is taken to be in none of the others.
bool isMemberOf(gid_t group) {
  constexpr int kMostGroups = 1024;
  if (group == getegid()) return true;
  gid_t groups[kMostGroups];
  int count = getgroups(kMostGroups, groups);
  for (int i = 0; i < count; ++i) {
    if (groups[i] == group) return true;
  }
  return false;
}

// The class of the folder `status`'s mode that decides whether this user may
// search it; kNone when that class may search it already.
ModeClass searchGrant(const struct stat& status) {
  if (status.st_uid == geteuid()) return (status.st_mode & S_IXUSR) != 0 ? ModeClass::kNone : ModeClass::kOwner;
  if (isMemberOf(status.st_gid)) return (status.st_mode & S_IXGRP) != 0 ? ModeClass::kNone : ModeClass::kGroup;
  return (status.st_mode & S_IXOTH) != 0 ? ModeClass::kNone : ModeClass::kOthers;
}

// What stopped a write in `folder`: EPERM has several causes, of which the
// folder's own attributes are told apart.
WriteRefusal refusalOf(int error, const char* folder) {
  if (error == EROFS) return WriteRefusal::kReadOnlyFileSystem;
  if (error == EACCES) return WriteRefusal::kNoPermission;
  if (error != EPERM) return WriteRefusal::kOther;
  int attributes = 0;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    if (ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0) attributes = 0;
    close(fd);
  }
  if ((attributes & FS_IMMUTABLE_FL) != 0) return WriteRefusal::kImmutable;
  if ((attributes & FS_APPEND_FL) != 0) return WriteRefusal::kAppendOnly;
  return WriteRefusal::kRefusedBySystem;
}

// Appends a reason that othersMayWrite found to `who`, after any before it.
void addReason(char (&who)[kReasonSize], const char* reason) {
  size_t used = std::strlen(who);
  std::snprintf(who + used, kReasonSize - used, "%s%s", used > 0 ? ", and " : "", reason);
}

// The access list entries of a fix, as setfacl -x takes them.
class EntryList {
 public:
  explicit EntryList(OthersWriteFix& fix) : fix_(fix) {}
  void add(const char* prefix, const char* kind, const char* word) {
    size_t used = std::strlen(fix_.accessEntries);
    int added = std::snprintf(fix_.accessEntries + used, kReasonSize - used, "%s%s%s:%s", used > 0 ? "," : "",
                              prefix, kind, word);
    if (added < 0 || used + static_cast<size_t>(added) >= kReasonSize) {
      fix_.accessEntries[used] = '\0';
      fix_.clearAccessLists = true;
    }
  }
  void clear() { fix_.clearAccessLists = true; }

 private:
  OthersWriteFix& fix_;
};

// The owner of the home named by the first `homeLength` bytes of `path`;
// root (trusted already) when there is none.
uid_t ownerOfHome(const char* path, size_t homeLength) {
  char home[kPathRoom];
  if (homeLength == 0 || homeLength >= sizeof home) return 0;
  std::memcpy(home, path, homeLength);
  home[homeLength] = '\0';
  struct stat status;
  return stat(home, &status) == 0 && S_ISDIR(status.st_mode) ? status.st_uid : 0;
}

// The users and groups of `writes` that may write and are not trusted
// (root, this user, the home's owner; the administrator's group), named into
// `names` and their entries added to `entries` with `prefix`. False when
// there are none.
bool listWriters(const AccessListWrites& writes, const char* prefix, uid_t homeOwner, char (&names)[kReasonSize],
                 EntryList& entries) {
  names[0] = '\0';
  size_t used = 0;
  auto name = [&](const char* text) {
    if (used < kReasonSize) {
      int added = std::snprintf(names + used, kReasonSize - used, "%s%s", used > 0 ? ", " : "", text);
      if (added > 0) used += static_cast<size_t>(added);
    }
  };
  for (int i = 0; i < writes.userCount; ++i) {
    uid_t uid = writes.users[i];
    if (uid == 0 || uid == geteuid() || uid == homeOwner) continue;
    char text[kAccountNameSize], word[kAccountNameSize];
    describeUserId(uid, text);
    userIdWord(uid, word);
    name(text);
    entries.add(prefix, "u", word);
  }
  for (int i = 0; i < writes.groupCount; ++i) {
    gid_t gid = writes.groups[i];
    if (gid == 0) continue;
    char text[kAccountNameSize + 10], word[kAccountNameSize];
    char group[kAccountNameSize];
    describeGroupId(gid, group);
    std::snprintf(text, sizeof text, "the group %s", group);
    groupIdWord(gid, word);
    name(text);
    entries.add(prefix, "g", word);
  }
  // Too many to name, or every user: every named entry goes.
  if (writes.moreUsers || writes.moreGroups) {
    name("more users and groups");
    entries.clear();
  }
  if (writes.othersWrite) {
    name("every user");
    entries.clear();
  }
  return names[0] != '\0';
}

}  // namespace

void describeUser(char (&out)[kReasonSize]) {
  uid_t uid = geteuid();
  if (const char* name = loginName(uid)) {
    std::snprintf(out, kReasonSize, "%s (uid %ld)", name, static_cast<long>(uid));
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

bool findUnsearchableFolder(const char* path, char* folder, size_t size, ModeClass* grant) {
  size_t length = std::strlen(path);
  while (length > 1 && path[length - 1] == '/') --length;
  if (length >= kPathRoom) return false;
  // Each folder above the last component, from the root folder (or the
  // working folder) down; one that is missing ends the way.
  for (size_t end = 0; end < length; ++end) {
    if (end > 0 && path[end] != '/') continue;
    char above[kPathRoom];
    if (end == 0) {
      std::snprintf(above, sizeof above, "%s", path[0] == '/' ? "/" : ".");
    } else {
      std::memcpy(above, path, end);
      above[end] = '\0';
    }
    if (faccessat(AT_FDCWD, above, X_OK, AT_EACCESS) == 0) continue;
    struct stat status;
    if (errno != EACCES || stat(above, &status) != 0) return false;
    if (std::snprintf(folder, size, "%s", above) >= static_cast<int>(size)) return false;
    *grant = searchGrant(status);
    return true;
  }
  return false;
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

bool tryCreateAndDelete(const char* folder, const char* name, char (&reason)[kReasonSize], WriteRefusal* refusal) {
  reason[0] = '\0';
  WriteRefusal ignored;
  WriteRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = WriteRefusal::kNone;
  char path[kPathRoom];
  if (!join(folder, name, path)) {
    sayError(reason, "", ENAMETOOLONG);
    why = WriteRefusal::kOther;
    return false;
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    sayError(reason, "cannot create a file in it", error);
    why = refusalOf(error, folder);
    return false;
  }
  close(fd);
  if (unlink(path) != 0) {
    int error = errno;
    std::snprintf(reason, kReasonSize, "created %s but cannot delete it: %s", name, std::strerror(error));
    why = refusalOf(error, folder);
    return false;
  }
  return true;
}

bool mountPointOf(const char* path, char* out, size_t size) {
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr) return false;
  FILE* mounts = setmntent("/proc/self/mounts", "r");
  if (mounts == nullptr) return false;
  // The mount listed last among the longest that hold the path is the one
  // on top.
  size_t longest = 0;
  bool found = false;
  while (mntent* entry = getmntent(mounts)) {
    size_t length = std::strlen(entry->mnt_dir);
    bool holds = std::strncmp(real, entry->mnt_dir, length) == 0 &&
                 (real[length] == '\0' || real[length] == '/' || (length == 1 && entry->mnt_dir[0] == '/'));
    if (!holds || length < longest) continue;
    longest = length;
    found = std::snprintf(out, size, "%s", entry->mnt_dir) < static_cast<int>(size);
  }
  endmntent(mounts);
  return found;
}

bool mountedNoExec(const char* path) {
  struct statvfs system;
  return statvfs(path, &system) == 0 && (system.f_flag & ST_NOEXEC) != 0;
}

void userName(char (&out)[kReasonSize]) {
  uid_t uid = geteuid();
  if (const char* name = loginName(uid)) {
    std::snprintf(out, kReasonSize, "%s", name);
  } else {
    std::snprintf(out, kReasonSize, "%ld", static_cast<long>(uid));
  }
}

bool othersMayWrite(const char* path, char (&who)[kReasonSize], OthersWriteFix* fix, size_t homeLength) {
  who[0] = '\0';
  OthersWriteFix ignored;
  OthersWriteFix& mend = fix != nullptr ? *fix : ignored;
  mend = OthersWriteFix{};
  struct stat status;
  if (stat(path, &status) != 0) return false;
  AccessListWrites access, inherited;
  char reason[kReasonSize];
  if (!readAccessListWrites(path, AccessListKind::kAccess, &access, reason, sizeof reason) ||
      (S_ISDIR(status.st_mode) &&
       !readAccessListWrites(path, AccessListKind::kDefault, &inherited, reason, sizeof reason))) {
    // What cannot be read might let anyone write.
    std::snprintf(who, kReasonSize, "%s", reason);
    mend.clearAccessLists = true;
    return true;
  }
  unsigned mode = static_cast<unsigned>(status.st_mode & 07777);
  char text[2 * kReasonSize];
  // The group of the administrator holds only the administrator; any other
  // group may hold other users. With an access list, the mode's group bits
  // are its mask, and the owning group's own entry tells.
  bool groupWrites = access.present ? access.owningGroupWrites : (mode & S_IWGRP) != 0;
  if ((mode & S_IWOTH) != 0 || (groupWrites && status.st_gid != 0)) {
    std::snprintf(text, sizeof text, "its mode %04o lets %s write to it", mode,
                  (mode & S_IWOTH) != 0 ? "every user" : "the members of its group");
    addReason(who, text);
    mend.removeModeWrite = true;
  }
  uid_t homeOwner = ownerOfHome(path, homeLength);
  EntryList entries(mend);
  char names[kReasonSize];
  if (listWriters(access, "", homeOwner, names, entries)) {
    std::snprintf(text, sizeof text, "its access list lets %s write to it", names);
    addReason(who, text);
  }
  if (listWriters(inherited, "d:", homeOwner, names, entries)) {
    std::snprintf(text, sizeof text, "its default access list lets %s write the files made in it", names);
    addReason(who, text);
  }
  if (status.st_uid != geteuid() && status.st_uid != 0 && status.st_uid != homeOwner) {
    char owner[kAccountNameSize];
    describeUserId(status.st_uid, owner);
    std::snprintf(text, sizeof text, "it belongs to another user, %s", owner);
    addReason(who, text);
    mend.changeOwner = true;
  }
  return who[0] != '\0';
}

}  // namespace cpci::platform
