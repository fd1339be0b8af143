// SPDX-License-Identifier: Apache-2.0
// Looking at files and folders on Windows: file handles opened only for
// their attributes (links followed), access asked for when a file is
// opened, a trial file created new, and a folder's owner and access list.
#include "path_probe.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "system_error.h"

namespace platform {

namespace {

constexpr size_t kPathRoom = 4096;

// The system's words for `error`, after `what` and ": " when `what` is set.
void sayError(char (&reason)[kReasonSize], const char* what, DWORD error) {
  char words[kReasonSize];
  describeSystemError(error, words, sizeof words);
  std::snprintf(reason, kReasonSize, "%s%s%s", what, *what != '\0' ? ": " : "", words);
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// `folder` and `name` joined by one "\"; false when that does not fit.
bool join(const char* folder, const char* name, char (&path)[kPathRoom]) {
  size_t length = std::strlen(folder);
  const char* separator = length > 0 && isSeparator(folder[length - 1]) ? "" : "\\";
  int written = std::snprintf(path, kPathRoom, "%s%s%s", folder, separator, name);
  return written >= 0 && static_cast<size_t>(written) < kPathRoom;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

const char* extensionOf(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr && std::strpbrk(dot, "\\/") == nullptr ? dot : "";
}

// The accounts that may write to a folder without making it unsafe: this
// user, the system, the administrators, the installer service and the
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
    installer = std::strcmp(text, "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464") == 0;
    LocalFree(text);
  }
  return installer;
}

// "DOMAIN\name" of an account, or its SID text.
void nameAccount(PSID sid, char* out, size_t size) {
  char name[128], domain[128];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use;
  if (LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    std::snprintf(out, size, "%s%s%s", domain, *domain != '\0' ? "\\" : "", name);
    return;
  }
  char* text = nullptr;
  if (ConvertSidToStringSidA(sid, &text)) {
    std::snprintf(out, size, "%s", text);
    LocalFree(text);
  } else {
    std::snprintf(out, size, "an unknown account");
  }
}

// This process's user, in a buffer of the caller's.
PSID currentUser(BYTE (&buffer)[256]) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return got ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

// What stopped a write: Windows tells no attribute of a folder apart from
// its access list.
WriteRefusal refusalOf(DWORD error) {
  if (error == ERROR_WRITE_PROTECT) return WriteRefusal::kReadOnlyFileSystem;
  if (error == ERROR_ACCESS_DENIED) return WriteRefusal::kNoPermission;
  return WriteRefusal::kOther;
}

}  // namespace

void describeUser(char (&out)[kReasonSize]) {
  BYTE buffer[256];
  PSID self = currentUser(buffer);
  if (self == nullptr) {
    std::snprintf(out, kReasonSize, "this process's user");
    return;
  }
  char account[96];
  nameAccount(self, account, sizeof account);
  char* text = nullptr;
  if (ConvertSidToStringSidA(self, &text)) {
    std::snprintf(out, kReasonSize, "%s (%s)", account, text);
    LocalFree(text);
  } else {
    std::snprintf(out, kReasonSize, "%s", account);
  }
}

PathKind probePath(const char* path, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  // A folder's path may end with a separator; what is there is looked at
  // without it, so that a file in a folder's place is seen as a file.
  char trimmed[kPathRoom];
  size_t length = std::strlen(path);
  while (length > 1 && isSeparator(path[length - 1]) && path[length - 2] != ':') --length;
  if (length >= kPathRoom) {
    sayError(reason, "", ERROR_FILENAME_EXCED_RANGE);
    return PathKind::kUnreachable;
  }
  std::memcpy(trimmed, path, length);
  trimmed[length] = '\0';
  // Opened for its attributes only, links followed; a folder opens too.
  HANDLE handle = CreateFileA(trimmed, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (isMissing(error)) return PathKind::kMissing;
    sayError(reason, "", error);
    return PathKind::kUnreachable;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  bool known = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (!known) return PathKind::kOther;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  return PathKind::kRegularFile;
}

bool mayExecute(const char* path, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  HANDLE handle = CreateFileA(path, FILE_EXECUTE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    sayError(reason, "", GetLastError());
    return false;
  }
  CloseHandle(handle);
  return true;
}

bool startsDirectly(const char* path) {
  const char* extension = extensionOf(path);
  if (_stricmp(extension, ".bat") == 0 || _stricmp(extension, ".cmd") == 0) return true;
  if (_stricmp(extension, ".exe") != 0 && _stricmp(extension, ".com") != 0) return false;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  char start[2] = {};
  DWORD got = 0;
  bool read = ReadFile(handle, start, sizeof start, &got, nullptr);
  CloseHandle(handle);
  return !read || (got == 2 && start[0] == 'M' && start[1] == 'Z');
}

bool tryCreateAndDelete(const char* folder, const char* name, char (&reason)[kReasonSize], WriteRefusal* refusal) {
  reason[0] = '\0';
  WriteRefusal ignored;
  WriteRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = WriteRefusal::kNone;
  char path[kPathRoom];
  if (!join(folder, name, path)) {
    sayError(reason, "", ERROR_FILENAME_EXCED_RANGE);
    why = WriteRefusal::kOther;
    return false;
  }
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    sayError(reason, "cannot create a file in it", error);
    why = refusalOf(error);
    return false;
  }
  CloseHandle(handle);
  if (!DeleteFileA(path)) {
    DWORD error = GetLastError();
    char words[kReasonSize];
    sayError(words, "", error);
    std::snprintf(reason, kReasonSize, "created %s but cannot delete it: %s", name, words);
    why = refusalOf(error);
    return false;
  }
  return true;
}

bool mountPointOf(const char* path, char* out, size_t size) {
  return size <= MAXDWORD && GetVolumePathNameA(path, out, static_cast<DWORD>(size));
}

bool mountedNoExec(const char*) { return false; }

void userName(char (&out)[kReasonSize]) {
  BYTE buffer[256];
  PSID self = currentUser(buffer);
  out[0] = '\0';
  if (self != nullptr) nameAccount(self, out, kReasonSize);
}

bool othersMayWrite(const char* path, char (&who)[kReasonSize]) {
  who[0] = '\0';
  PSID owner = nullptr;
  PACL access = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE userBuffer[256];
  PSID self = currentUser(userBuffer);
  char account[96];
  bool others = false;
  if (access == nullptr) {
    std::snprintf(who, kReasonSize, "it has no access list, which lets every user write to it");
    others = true;
  }
  // Creating, replacing or deleting entries, or taking the folder over.
  constexpr DWORD kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL |
                             WRITE_DAC | WRITE_OWNER;
  for (DWORD i = 0; !others && access != nullptr && i < access->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(access, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &allowed->SidStart;
    if ((allowed->Mask & kWriting) == 0 || isTrusted(sid, self)) continue;
    nameAccount(sid, account, sizeof account);
    std::snprintf(who, kReasonSize, "its access list lets %s write to it", account);
    others = true;
  }
  if (!others && owner != nullptr && !isTrusted(owner, self)) {
    nameAccount(owner, account, sizeof account);
    std::snprintf(who, kReasonSize, "it belongs to another user (%s)", account);
    others = true;
  }
  LocalFree(descriptor);
  return others;
}

}  // namespace platform
