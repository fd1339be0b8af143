// SPDX-License-Identifier: Apache-2.0
// Judging a security descriptor: the rights that let an account change a
// file or folder, the accounts trusted to hold them, and the owner.
#include "access_list.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace cpci::platform {

namespace {

// Writing a file or creating entries in a folder (the same bits), deleting
// or renaming it or an entry in it, and taking it over.
constexpr DWORD kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                            GENERIC_WRITE | GENERIC_ALL;

// The installer service (TrustedInstaller), which owns the system's files.
constexpr const char* kInstallerService = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The accounts that may change a file or folder without making it unsafe:
// this user, the system, the administrators, the installer service and the
// placeholder for a new entry's owner.
bool isTrusted(PSID sid, PSID self) {
  if (self != nullptr && EqualSid(sid, self)) return true;
  static const WELL_KNOWN_SID_TYPE kTrusted[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid};
  for (WELL_KNOWN_SID_TYPE type : kTrusted) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  char* text = nullptr;
  bool installer = false;
  if (ConvertSidToStringSidA(sid, &text)) {
    installer = std::strcmp(text, kInstallerService) == 0;
    LocalFree(text);
  }
  return installer;
}

}  // namespace

void* processUser(unsigned char (&buffer)[256]) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return got ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

bool ownerIsTrusted(const void* descriptor, const void* self, char (&who)[kReasonSize]) {
  who[0] = '\0';
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(const_cast<void*>(descriptor), &owner, &defaulted) || owner == nullptr) {
    std::snprintf(who, kReasonSize, "no owner that the system tells");
    return false;
  }
  if (isTrusted(owner, const_cast<void*>(self))) return true;
  nameAccount(owner, who, kReasonSize);
  return false;
}

void nameAccount(const void* sid, char* out, size_t size) {
  PSID account = const_cast<void*>(sid);
  char name[128], domain[128];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, account, name, &nameSize, domain, &domainSize, &use)) {
    std::snprintf(out, size, "%s%s%s", domain, *domain != '\0' ? "\\" : "", name);
    return;
  }
  char* text = nullptr;
  if (ConvertSidToStringSidA(account, &text)) {
    std::snprintf(out, size, "%s", text);
    LocalFree(text);
  } else {
    std::snprintf(out, size, "an unknown account");
  }
}

bool othersMayChange(const void* descriptor, const void* self, char (&who)[kReasonSize]) {
  who[0] = '\0';
  auto* security = const_cast<void*>(descriptor);
  PSID user = const_cast<void*>(self);
  BOOL present = FALSE, defaulted = FALSE;
  PACL access = nullptr;
  if (!GetSecurityDescriptorDacl(security, &present, &access, &defaulted)) return false;
  if (!present || access == nullptr) {
    std::snprintf(who, kReasonSize, "it has no access list, which lets every user change it");
    return true;
  }
  char account[96];
  for (DWORD i = 0; i < access->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(access, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &allowed->SidStart;
    if ((allowed->Mask & kChanging) == 0 || isTrusted(sid, user)) continue;
    nameAccount(sid, account, sizeof account);
    std::snprintf(who, kReasonSize, "its access list lets %s write to it or delete it", account);
    return true;
  }
  PSID owner = nullptr;
  if (GetSecurityDescriptorOwner(security, &owner, &defaulted) && owner != nullptr && !isTrusted(owner, user)) {
    nameAccount(owner, account, sizeof account);
    std::snprintf(who, kReasonSize, "it belongs to another user (%s)", account);
    return true;
  }
  return false;
}

}  // namespace cpci::platform
