// SPDX-License-Identifier: Apache-2.0
// Users and groups as findings and trace records name them: by name, by
// number ("uid 65534") only where the system has no name. POSIX only.
#ifndef KV_TESTS_SUPPORT_ACCOUNT_NAMES_H
#define KV_TESTS_SUPPORT_ACCOUNT_NAMES_H

#include <grp.h>
#include <pwd.h>

#include <string>

inline std::string userNameOf(uid_t uid) {
  passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : "uid " + std::to_string(uid);
}

inline std::string groupNameOf(gid_t gid) {
  group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : "gid " + std::to_string(gid);
}

#endif  // KV_TESTS_SUPPORT_ACCOUNT_NAMES_H
