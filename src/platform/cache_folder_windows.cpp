// SPDX-License-Identifier: Apache-2.0
// The cache folder on Windows: a handle of the folder that shares reading
// and writing but not deletion, so that while it is open the folder can be
// neither renamed nor removed and its path keeps leading to it. The lock is
// a named mutex, named after the folder's own final path in upper case (the
// file system ignores case), so that every collector that uses the folder,
// by whatever path, meets the same one; the name lies in the Global
// namespace, which processes of every session share. A mutex is held by a
// thread, and a thread that holds it takes it again at once: a process has
// one run, on one thread, at a time.
#include "cache_folder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "path_separator.h"
#include "system_error.h"

namespace cpci::platform {

namespace {

constexpr DWORD kLongestPath = kTrustPathSize;

FileResult result(FileOutcome outcome, DWORD error) {
  FileResult made{outcome, ""};
  if (error != ERROR_SUCCESS) describeSystemError(error, made.description, sizeof made.description);
  return made;
}

// The mutex's name: a 64-bit FNV-1a hash of the folder's final path in
// upper case, or of the path it was opened by when the system cannot say.
void lockName(HANDLE folder, const char* path, wchar_t (&name)[64]) {
  wchar_t finalPath[kLongestPath];
  DWORD length = GetFinalPathNameByHandleW(folder, finalPath, kLongestPath, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= kLongestPath) {
    int converted = MultiByteToWideChar(CP_ACP, 0, path, -1, finalPath, kLongestPath);
    length = converted > 0 ? static_cast<DWORD>(converted - 1) : 0;
  }
  CharUpperBuffW(finalPath, length);
  unsigned long long hash = 14695981039346656037ULL;
  for (DWORD i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned short>(finalPath[i]);
    hash *= 1099511628211ULL;
  }
  const wchar_t prefix[] = L"Global\\kv_client.cache.";
  size_t at = sizeof prefix / sizeof prefix[0] - 1;
  std::memcpy(name, prefix, at * sizeof(wchar_t));
  for (int shift = 60; shift >= 0; shift -= 4) name[at++] = L"0123456789abcdef"[(hash >> shift) & 0xf];
  name[at] = L'\0';
}

void sayError(char (&reason)[kReasonSize], DWORD error) { describeSystemError(error, reason, kReasonSize); }

}  // namespace

FileResult CacheFolder::open(const char* path, size_t homeLength) {
  close();
  trust_ = verifyFolderPath(path, homeLength);
  size_t length = std::strlen(path);
  const char* separator = length > 0 && isPathSeparator(path[length - 1]) ? "" : "\\";
  int written = std::snprintf(path_, sizeof path_, "%s%s", path, separator);
  if (written < 0 || static_cast<size_t>(written) >= sizeof path_) {
    path_[0] = '\0';
    opening_ = result(FileOutcome::kFailed, ERROR_FILENAME_EXCED_RANGE);
    return opening_;
  }
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A folder that is not there, or a file in its place, holds no file: as
  // for a path through a file, Windows finds none below it. The words are
  // those of creating a file there.
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A file named with a final separator is an invalid name.
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
                   error == ERROR_DIRECTORY;
    opening_ = missing ? result(FileOutcome::kMissing, ERROR_PATH_NOT_FOUND) : result(FileOutcome::kFailed, error);
    return opening_;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) {
    DWORD error = GetLastError();
    CloseHandle(handle);
    opening_ = result(FileOutcome::kFailed, error);
    return opening_;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    opening_ = result(FileOutcome::kMissing, ERROR_PATH_NOT_FOUND);
    return opening_;
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  opening_ = result(FileOutcome::kDone, ERROR_SUCCESS);
  return opening_;
}

LockOutcome CacheFolder::lock(const Deadline& until, char (&reason)[kReasonSize]) {
  reason[0] = '\0';
  if (handle_ == -1 || locked_) return LockOutcome::kTaken;
  if (lock_ == -1) {
    wchar_t name[64];
    lockName(reinterpret_cast<HANDLE>(handle_), path_, name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) {
      sayError(reason, GetLastError());
      return LockOutcome::kFailed;
    }
    lock_ = reinterpret_cast<intptr_t>(mutex);
  }
  long long left = until.remainingMilliseconds();
  DWORD wait = left < 0 ? INFINITE : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
  switch (WaitForSingleObject(reinterpret_cast<HANDLE>(lock_), wait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without giving it back
      locked_ = true;
      return LockOutcome::kTaken;
    case WAIT_TIMEOUT:
      return LockOutcome::kStillHeld;
    default:
      sayError(reason, GetLastError());
      return LockOutcome::kFailed;
  }
}

// A mutex does not tell who holds it.
bool CacheFolder::describeLockHolder(char (&holder)[kReasonSize]) const {
  std::snprintf(holder, kReasonSize, "%s", kUnknownLockHolder);
  return false;
}

// The open folder would keep its path from being renamed or removed
// between runs: it is closed.
void CacheFolder::release() { close(); }

void CacheFolder::close() {
  if (locked_) ReleaseMutex(reinterpret_cast<HANDLE>(lock_));
  if (lock_ != -1) CloseHandle(reinterpret_cast<HANDLE>(lock_));
  if (handle_ != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    opening_ = FileResult{FileOutcome::kFailed, "the folder is not open"};
  }
  handle_ = -1;
  lock_ = -1;
  locked_ = false;
}

}  // namespace cpci::platform
