// SPDX-License-Identifier: Apache-2.0
// Users and groups by name through the reentrant lookups, so that a name
// looked up while another thread looks up another stays what it was.
#include "account_names.h"

#include <grp.h>
#include <pwd.h>

#include <cstdio>

namespace cpci::platform {

namespace {

// Room for the lookups' own records; a record that needs more is taken to
// have no name.
constexpr size_t kRecordSize = 4096;

bool userName(uid_t uid, char (&out)[kAccountNameSize]) {
  passwd entry;
  passwd* found = nullptr;
  char record[kRecordSize];
  if (getpwuid_r(uid, &entry, record, sizeof record, &found) != 0 || found == nullptr) return false;
  return std::snprintf(out, kAccountNameSize, "%s", found->pw_name) < static_cast<int>(kAccountNameSize);
}

bool groupName(gid_t gid, char (&out)[kAccountNameSize]) {
  group entry;
  group* found = nullptr;
  char record[kRecordSize];
  if (getgrgid_r(gid, &entry, record, sizeof record, &found) != 0 || found == nullptr) return false;
  return std::snprintf(out, kAccountNameSize, "%s", found->gr_name) < static_cast<int>(kAccountNameSize);
}

}  // namespace

void describeUserId(uid_t uid, char (&out)[kAccountNameSize]) {
  if (!userName(uid, out)) std::snprintf(out, kAccountNameSize, "uid %lu", static_cast<unsigned long>(uid));
}

void describeGroupId(gid_t gid, char (&out)[kAccountNameSize]) {
  if (!groupName(gid, out)) std::snprintf(out, kAccountNameSize, "gid %lu", static_cast<unsigned long>(gid));
}

void userIdWord(uid_t uid, char (&out)[kAccountNameSize]) {
  if (!userName(uid, out)) std::snprintf(out, kAccountNameSize, "%lu", static_cast<unsigned long>(uid));
}

void groupIdWord(gid_t gid, char (&out)[kAccountNameSize]) {
  if (!groupName(gid, out)) std::snprintf(out, kAccountNameSize, "%lu", static_cast<unsigned long>(gid));
}

}  // namespace cpci::platform
