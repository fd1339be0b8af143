// SPDX-License-Identifier: Apache-2.0
// POSIX only: users and groups by name, as an administrator knows them.
// Findings and trace records name the owner of a file or the group that may
// write it by its name; the number stands only where the system has no name
// for it (a user removed, a file unpacked from elsewhere).
#ifndef KV_PLATFORM_ACCOUNT_NAMES_H
#define KV_PLATFORM_ACCOUNT_NAMES_H

#include <sys/types.h>

#include <cstddef>

namespace cpci::platform {

// Room for a name in words ("uid 4294967294" at the longest without one).
inline constexpr size_t kAccountNameSize = 64;

// The user `uid` in words: its login name, or "uid N" where it has none.
void describeUserId(uid_t uid, char (&out)[kAccountNameSize]);
// The group `gid` in words: its name, or "gid N" where it has none.
void describeGroupId(gid_t gid, char (&out)[kAccountNameSize]);

// The user `uid` as commands take it (chown, setfacl): its login name, or
// its number where it has none.
void userIdWord(uid_t uid, char (&out)[kAccountNameSize]);
// The group `gid` as commands take it: its name, or its number.
void groupIdWord(gid_t gid, char (&out)[kAccountNameSize]);

}  // namespace cpci::platform

#endif  // KV_PLATFORM_ACCOUNT_NAMES_H
