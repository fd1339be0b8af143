// SPDX-License-Identifier: Apache-2.0
// Looking at files and folders on Windows: file handles opened only for
// their attributes (links followed), access asked for when a file is
// opened, a trial file created new, and the owner and access list of a
// file or folder (judged in access_list_windows.cpp).
#include "path_probe.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "access_list.h"
#include "path_separator.h"
#include "system_error.h"

namespace cpci::platform {

namespace {

constexpr size_t kPathRoom = 4096;

// The system's words for `error`, after `what` and ": " when `what` is set.
void sayError(char (&reason)[kReasonSize], const char* what, DWORD error) {
  char words[kReasonSize];
  describeSystemError(error, words, sizeof words);
  std::snprintf(reason, kReasonSize, "%s%s%s", what, *what != '\0' ? ": " : "", words);
}

// `folder` and `name` joined by one "\"; false when that does not fit.
bool join(const char* folder, const char* name, char (&path)[kPathRoom]) {
  size_t length = std::strlen(folder);
  const char* separator = length > 0 && isPathSeparator(folder[length - 1]) ? "" : "\\";
  int written = std::snprintf(path, kPathRoom, "%s%s%s", folder, separator, name);
  return written >= 0 && static_cast<size_t>(written) < kPathRoom;
}

// `path` as the system takes it at any length: its full path in wide
// characters (from the ANSI code page, UTF-8 under the programs' manifest)
// after the prefix \\?\ (\\?\UNC\ for a share), past which MAX_PATH does
// not hold. False when it does not convert or fit.
bool longForm(const char* path, wchar_t (&out)[kPathRoom]) {
  wchar_t wide[kPathRoom];
  wchar_t full[kPathRoom];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathRoom) == 0) return false;
  DWORD length = GetFullPathNameW(wide, kPathRoom, full, nullptr);
  if (length == 0 || length >= kPathRoom) return false;
  bool longAlready = std::wcsncmp(full, L"\\\\?\\", 4) == 0;
  bool share = !longAlready && full[0] == L'\\' && full[1] == L'\\';
  const wchar_t* prefix = longAlready ? L"" : share ? L"\\\\?\\UNC" : L"\\\\?\\";
  const wchar_t* rest = share ? full + 1 : full;
  size_t prefixLength = std::wcslen(prefix);
  if (prefixLength + std::wcslen(rest) >= kPathRoom) return false;
  std::wmemcpy(out, prefix, prefixLength);
  std::wcscpy(out + prefixLength, rest);
  return true;
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

const char* extensionOf(const char* path) {
  const char* dot = std::strrchr(path, '.');
  return dot != nullptr && std::strpbrk(dot, "\\/") == nullptr ? dot : "";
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
  PSID self = processUser(buffer);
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
  while (length > 1 && isPathSeparator(path[length - 1]) && path[length - 2] != ':') --length;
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

// Whether a folder may be searched is a matter of its access list, which no
// mode class can grant.
bool findUnsearchableFolder(const char*, char*, size_t, ModeClass*) { return false; }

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
  wchar_t longPath[kPathRoom];
  bool joined = join(folder, name, path);
  bool beyondMaxPath = joined && std::strlen(path) >= MAX_PATH;
  if (!joined || (beyondMaxPath && !longForm(path, longPath))) {
    sayError(reason, "", ERROR_FILENAME_EXCED_RANGE);
    why = WriteRefusal::kOther;
    return false;
  }
  HANDLE handle =
      beyondMaxPath ? CreateFileW(longPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                    : CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    sayError(reason, "cannot create a file in it", error);
    why = refusalOf(error);
    return false;
  }
  CloseHandle(handle);
  if (!(beyondMaxPath ? DeleteFileW(longPath) : DeleteFileA(path))) {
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
  PSID self = processUser(buffer);
  out[0] = '\0';
  if (self != nullptr) nameAccount(self, out, kReasonSize);
}

bool othersMayWrite(const char* path, char (&who)[kReasonSize], OthersWriteFix*, size_t) {
  who[0] = '\0';
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE userBuffer[256];
  bool others = othersMayChange(descriptor, processUser(userBuffer), who);
  LocalFree(descriptor);
  return others;
}

}  // namespace cpci::platform
