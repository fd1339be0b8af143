// SPDX-License-Identifier: Apache-2.0
// POSIX only: the access lists of files and folders (POSIX ACLs) as far as
// they let anyone write. An access list adds named users and groups to the
// owner, group and others of a file's mode; with one, the group bits of the
// mode show the list's mask, the most that any named entry and the owning
// group may have. A folder may also carry a default list, which files made
// in it take as their own access list.
//
// The lists are read from the extended attributes system.posix_acl_access
// and system.posix_acl_default, in the kernel's own layout, and parsed here:
// nothing beyond the C library is needed.
#ifndef KV_PLATFORM_FILE_ACCESS_LIST_H
#define KV_PLATFORM_FILE_ACCESS_LIST_H

#include <sys/types.h>

#include <cstddef>

namespace cpci::platform {

enum class AccessListKind {
  kAccess,   // who may use the file or folder itself
  kDefault,  // what files and folders made in a folder start with
};

// The entries of one list that let write. Users and groups beyond the
// room here are only told to be there.
struct AccessListWrites {
  static constexpr int kMostListed = 8;
  bool present = false;  // the file or folder has such a list (beyond its mode)
  // Access list: the owning group may write (its entry within the mask);
  // without a mask, the mode's group bits tell.
  bool owningGroupWrites = false;
  // Default list: files made in the folder are writable by every user.
  bool othersWrite = false;
  int userCount = 0;
  uid_t users[kMostListed] = {};
  int groupCount = 0;
  gid_t groups[kMostListed] = {};
  bool moreUsers = false;
  bool moreGroups = false;
};

// Reads the list `kind` of `path` (a link is not followed) and gives the
// named users and groups whose rights, within the mask, include write.
// A file system without access lists, or a file without one, gives a list
// that is not present. False, with the system's words in `reason`, when the
// list cannot be read or is not in the layout this system writes.
bool readAccessListWrites(const char* path, AccessListKind kind, AccessListWrites* writes, char* reason,
                          size_t reasonSize);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_FILE_ACCESS_LIST_H
