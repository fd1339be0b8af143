// SPDX-License-Identifier: Apache-2.0
// Access lists read with lgetxattr and parsed from the kernel's layout: a
// 4-byte version (2), then 8-byte entries of a 2-byte tag, 2-byte rights and
// a 4-byte user or group number, all little-endian.
#include "file_access_list.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cpci::platform {

namespace {

constexpr uint32_t kLayoutVersion = 2;
constexpr size_t kHeaderSize = 4;
constexpr size_t kEntrySize = 8;

// The entries' tags.
constexpr unsigned kOwner = 0x01;
constexpr unsigned kNamedUser = 0x02;
constexpr unsigned kOwningGroup = 0x04;
constexpr unsigned kNamedGroup = 0x08;
constexpr unsigned kMask = 0x10;
constexpr unsigned kOthers = 0x20;
constexpr unsigned kWrite = 0x02;

// A list of up to this many entries is read without taking memory.
constexpr size_t kEntriesAtHand = 64;

uint32_t littleEndian(const unsigned char* at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = bytes; i > 0; --i) value = (value << 8) | at[i - 1];
  return value;
}

void sayError(char* reason, size_t size, const char* what, int error) {
  std::snprintf(reason, size, "%s%s", what, error != 0 ? std::strerror(error) : "");
}

bool parse(const unsigned char* list, size_t size, AccessListKind kind, AccessListWrites* writes) {
  if (size < kHeaderSize || (size - kHeaderSize) % kEntrySize != 0 || littleEndian(list, 4) != kLayoutVersion) {
    return false;
  }
  bool maskSeen = false, maskWrites = false, owningGroupWrites = false;
  // Named entries that let write before the mask is known.
  AccessListWrites named;
  for (size_t at = kHeaderSize; at < size; at += kEntrySize) {
    unsigned tag = littleEndian(list + at, 2);
    bool writes = (littleEndian(list + at + 2, 2) & kWrite) != 0;
    uint32_t id = littleEndian(list + at + 4, 4);
    switch (tag) {
      case kNamedUser:
        if (!writes) break;
        if (named.userCount < AccessListWrites::kMostListed) {
          named.users[named.userCount++] = static_cast<uid_t>(id);
        } else {
          named.moreUsers = true;
        }
        break;
      case kNamedGroup:
        if (!writes) break;
        if (named.groupCount < AccessListWrites::kMostListed) {
          named.groups[named.groupCount++] = static_cast<gid_t>(id);
        } else {
          named.moreGroups = true;
        }
        break;
      case kMask:
        maskSeen = true;
        maskWrites = writes;
        break;
      case kOwningGroup:
        owningGroupWrites = writes;
        break;
      case kOthers:
        named.othersWrite = writes;
        break;
      case kOwner:
        break;
      default:
        return false;
    }
  }
  writes->present = true;
  // A mask bounds every named entry and the owning group; a list without
  // one holds no named entry.
  bool withinMask = !maskSeen || maskWrites;
  writes->owningGroupWrites = kind == AccessListKind::kAccess && owningGroupWrites && withinMask;
  // The others' entry of an access list is the mode's, which is judged
  // there; a default one is what files made in the folder get.
  writes->othersWrite = kind == AccessListKind::kDefault && named.othersWrite;
  if (!withinMask) return true;
  writes->userCount = named.userCount;
  std::memcpy(writes->users, named.users, sizeof named.users);
  writes->groupCount = named.groupCount;
  std::memcpy(writes->groups, named.groups, sizeof named.groups);
  writes->moreUsers = named.moreUsers;
  writes->moreGroups = named.moreGroups;
  return true;
}

}  // namespace

bool readAccessListWrites(const char* path, AccessListKind kind, AccessListWrites* writes, char* reason,
                          size_t reasonSize) {
  *writes = AccessListWrites{};
  if (reasonSize > 0) reason[0] = '\0';
  const char* name = kind == AccessListKind::kAccess ? "system.posix_acl_access" : "system.posix_acl_default";
  unsigned char atHand[kHeaderSize + kEntriesAtHand * kEntrySize];
  unsigned char* list = atHand;
  ssize_t size = lgetxattr(path, name, atHand, sizeof atHand);
  // A long list: its size, then the list in memory of its own; one that
  // grew meanwhile is asked for again.
  for (int tries = 0; size < 0 && errno == ERANGE && tries < 4; ++tries) {
    ssize_t needed = lgetxattr(path, name, nullptr, 0);
    if (needed < 0) break;
    if (list != atHand) std::free(list);
    list = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(needed) + 1));
    if (list == nullptr) {
      sayError(reason, reasonSize, "its access list cannot be read: ", ENOMEM);
      return false;
    }
    size = lgetxattr(path, name, list, static_cast<size_t>(needed));
  }
  int error = errno;
  bool read = size >= 0 && parse(list, static_cast<size_t>(size), kind, writes);
  if (list != atHand) std::free(list);
  if (read) return true;
  // No list, or no lists on this file system: the mode alone decides.
  if (size < 0 && (error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP)) return true;
  if (size < 0) {
    sayError(reason, reasonSize, "its access list cannot be read: ", error);
  } else {
    sayError(reason, reasonSize, "its access list is not in the layout this system writes", 0);
  }
  *writes = AccessListWrites{};
  return false;
}

}  // namespace cpci::platform
