// SPDX-License-Identifier: Apache-2.0
// Plain file operations on Windows, each on the name joined to the path of
// the open cache folder (which cannot be renamed while it is open, so the
// path leads to the same folder). A cache file is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a symbolic link, junction or other
// reparse point at its name is opened itself rather than followed, and taken
// only when the open handle shows a regular file on disk; the reader
// (text_file_reader) then reads it in blocks. No handle
// opened here is inheritable.
#include "text_file.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "cache_folder.h"
#include "regular_file.h"
#include "system_error.h"

namespace cpci::platform {

namespace {

constexpr DWORD kAllShares = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileResult done() { return FileResult{FileOutcome::kDone, ""}; }

FileResult failed(DWORD error) {
  FileResult result{FileOutcome::kFailed, ""};
  describeSystemError(error, result.description, sizeof result.description);
  return result;
}

FileResult notRegular(const char* kind) {
  FileResult result{FileOutcome::kNotRegularFile, ""};
  std::snprintf(result.description, sizeof result.description, "%s", kind);
  return result;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The path of `name` in the open `folder`; false when it does not fit.
bool pathIn(const CacheFolder& folder, const char* name, char (&path)[kTrustPathSize]) {
  int written = std::snprintf(path, sizeof path, "%s%s", folder.path(), name);
  return written >= 0 && static_cast<size_t>(written) < sizeof path;
}

// What an open handle is, when it is not a regular file; null when it is.
const char* irregularKind(HANDLE handle) {
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_CHAR) return "a character device";
  if (type == FILE_TYPE_PIPE) return "a pipe";
  if (type != FILE_TYPE_DISK) return "of an unknown kind";
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return "of an unknown kind";
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a symbolic link or reparse point";
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
  return nullptr;
}

// ERROR_SUCCESS, or the error that stopped the writing.
DWORD writeAll(HANDLE handle, const char* text, size_t length) {
  while (length > 0) {
    DWORD chunk = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handle, text, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_WRITE_FAULT;
    text += written;
    length -= written;
  }
  return ERROR_SUCCESS;
}

// A file with the read-only attribute is not deleted as it stands, and a
// script may leave its cache file so (attrib +r); left in place, it would
// fail every later request of its id. The attribute is cleared through a
// handle of the name itself (a link is not followed, a folder is left
// alone) and the name deleted by that handle. Where the file lives on under
// another name (a hard link), or it could not be deleted, it gets its
// attribute back: only this name goes. False when the name is no read-only
// file or it could not be deleted.
bool removeReadOnlyFile(const char* path) {
  HANDLE handle = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kAllShares, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  bool readOnlyFile = GetFileInformationByHandle(handle, &information) &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  bool deleted = false;
  if (readOnlyFile) {
    // Times of zero are left as they are: only the attributes change.
    FILE_BASIC_INFO attributes{};
    attributes.FileAttributes = information.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (attributes.FileAttributes == 0) attributes.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    FILE_DISPOSITION_INFO disposition{TRUE};
    deleted = SetFileInformationByHandle(handle, FileBasicInfo, &attributes, sizeof attributes) &&
              SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
    if (!deleted || information.nNumberOfLinks > 1) {
      attributes.FileAttributes = information.dwFileAttributes;
      SetFileInformationByHandle(handle, FileBasicInfo, &attributes, sizeof attributes);
    }
  }
  CloseHandle(handle);
  return deleted;
}

}  // namespace

FileResult openRegularFile(const CacheFolder& folder, const char* name, intptr_t* file, FileStamp* stamp) {
  if (!folder.isOpen()) return folder.opening();
  char path[kTrustPathSize];
  if (!pathIn(folder, name, path)) return failed(ERROR_FILENAME_EXCED_RANGE);
  // A folder opens too (backup semantics), so that it is named as a folder
  // rather than as a failure to open.
  HANDLE handle = CreateFileA(path, GENERIC_READ, kAllShares, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return isMissing(error) ? FileResult{FileOutcome::kMissing, ""} : failed(error);
  }
  if (const char* kind = irregularKind(handle)) {
    CloseHandle(handle);
    return notRegular(kind);
  }
  if (!stampFile(reinterpret_cast<intptr_t>(handle), stamp)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    return failed(error);
  }
  *file = reinterpret_cast<intptr_t>(handle);
  return done();
}

bool stampFile(intptr_t file, FileStamp* stamp) {
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  LARGE_INTEGER bytes{};
  FILE_BASIC_INFO times{};
  if (!GetFileSizeEx(handle, &bytes) || !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return false;
  }
  *stamp = FileStamp{bytes.QuadPart, times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
  return true;
}

long readFileBlock(intptr_t file, char* buffer, size_t capacity) {
  DWORD chunk = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, chunk, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void closeFile(intptr_t file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

const char* irregularKind(intptr_t file) { return irregularKind(reinterpret_cast<HANDLE>(file)); }

bool fileExists(const CacheFolder& folder, const char* name) {
  char path[kTrustPathSize];
  return folder.isOpen() && pathIn(folder, name, path) && fileExists(path);
}

bool fileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

FileResult writeNewTextFile(const CacheFolder& folder, const char* name, const char* text) {
  if (!folder.isOpen()) return creationRefused(folder);
  char path[kTrustPathSize];
  if (!pathIn(folder, name, path)) return failed(ERROR_FILENAME_EXCED_RANGE);
  // Full access for the file's owner, the system and the administrators,
  // none for anyone else, and nothing taken from the folder: what mode 0600
  // is on POSIX.
  PSECURITY_DESCRIPTOR ownerOnly = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                            &ownerOnly, nullptr)) {
    return failed(GetLastError());
  }
  SECURITY_ATTRIBUTES security{sizeof security, ownerOnly, FALSE};
  // CREATE_NEW fails when anything stands at the name; a reparse point
  // there is never followed.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, &security, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD error = GetLastError();
  LocalFree(ownerOnly);
  if (handle == INVALID_HANDLE_VALUE) return failed(error);
  error = writeAll(handle, text, std::strlen(text));
  if (!CloseHandle(handle) && error == ERROR_SUCCESS) error = GetLastError();
  return error == ERROR_SUCCESS ? done() : failed(error);
}

FileResult removeFile(const CacheFolder& folder, const char* name) {
  if (!folder.isOpen()) return folder.opening();
  char path[kTrustPathSize];
  if (!pathIn(folder, name, path)) return failed(ERROR_FILENAME_EXCED_RANGE);
  return removeFile(path);
}

FileResult removeFile(const char* path) {
  // DeleteFile removes a file or a link itself, never a folder.
  if (DeleteFileA(path)) return done();
  DWORD error = GetLastError();
  if (isMissing(error)) return FileResult{FileOutcome::kMissing, ""};
  if (error == ERROR_ACCESS_DENIED && removeReadOnlyFile(path)) return done();
  return failed(error);
}

}  // namespace cpci::platform
