// SPDX-License-Identifier: Apache-2.0
// The trace library's output on Windows: file handles opened for appending
// only and never through a link, the file's identity to follow its name,
// the precise system clock turned into local time, Sleep.
#include "trace_output.h"

#include <windows.h>
#include <aclapi.h>

#include <cstdarg>
#include <cstdio>

#include "access_list.h"
#include "foundation/printf_format.h"
#include "path_separator.h"
#include "path_trust.h"
#include "regular_file.h"
#include "system_error.h"

namespace cpci::platform {

TraceFile standardErrorTraceFile() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? kNoTraceFile : reinterpret_cast<TraceFile>(handle);
}

namespace {

constexpr DWORD kAllShares = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TraceOpening refuse(char* why, size_t size, const char* format, ...) KV_PRINTF_FORMAT(3, 4);
TraceOpening refuse(char* why, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(why, size, format, arguments);
  va_end(arguments);
  return TraceOpening::kRefused;
}

TraceOpening fail(DWORD error, char* why, size_t size) {
  describeSystemError(error, why, size);
  return TraceOpening::kFailed;
}

// Why the open file `handle` must not take records; kOpened when it may: a
// regular file of one name that belongs to this user, the system, the
// administrators or the installer service. `information` is the file's.
TraceOpening judgeOpened(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information, char* why, size_t size) {
  if (const char* kind = irregularKind(reinterpret_cast<TraceFile>(handle))) {
    return refuse(why, size, "%s, not a regular file", kind);
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return fail(error, why, size);
  unsigned char userBuffer[256];
  char who[kReasonSize];
  bool trusted = ownerIsTrusted(descriptor, processUser(userBuffer), who);
  LocalFree(descriptor);
  if (!trusted) return refuse(why, size, "it belongs to %s, neither an administrator nor this user", who);
  if (information.nNumberOfLinks > 1) {
    return refuse(why, size, "it has %lu names (hard links), and another may be anyone's",
                  static_cast<unsigned long>(information.nNumberOfLinks));
  }
  return TraceOpening::kOpened;
}

TraceFileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  TraceFileIdentity identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return identity;
}

}  // namespace

TraceOpening openTraceFile(const char* path, TraceFile* file, TraceFileIdentity* identity, char* why, size_t size) {
  *file = kNoTraceFile;
  char folder[kTrustPathSize];
  if (!folderOfPath(path, folder, sizeof folder)) return fail(ERROR_FILENAME_EXCED_RANGE, why, size);
  PathTrust way = verifyFolderPath(folder);
  if (way.trust == Trust::kUntrusted) {
    return refuse(why, size, "another user could change the way to it: %s %s", way.component, way.reason);
  }
  // Append-only access makes every write go to the file's end; the shares
  // let other processes append to, read, rename or delete the file
  // meanwhile (logrotate's rename, as on POSIX). A link or other reparse
  // point is opened itself, never followed, and then refused. No security
  // attributes: the handle is not inherited. A pipe or a device (NUL, CON,
  // COM1) opens without waiting and is then refused.
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | READ_CONTROL, kAllShares, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError(), why, size);
  BY_HANDLE_FILE_INFORMATION information{};
  TraceOpening judged = GetFileType(handle) == FILE_TYPE_DISK && !GetFileInformationByHandle(handle, &information)
                            ? fail(GetLastError(), why, size)
                            : judgeOpened(handle, information, why, size);
  if (judged != TraceOpening::kOpened) {
    CloseHandle(handle);
    return judged;
  }
  *file = reinterpret_cast<TraceFile>(handle);
  *identity = identityOf(information);
  return TraceOpening::kOpened;
}

TraceFileFate traceFileFate(const char* path, TraceFile file, const TraceFileIdentity& identity) {
  HANDLE named = CreateFileA(path, FILE_READ_ATTRIBUTES, kAllShares, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    bool same = GetFileInformationByHandle(named, &information);
    CloseHandle(named);
    TraceFileIdentity found = identityOf(information);
    if (same && found.volume == identity.volume && found.index == identity.index) return TraceFileFate::kNamed;
  }
  // A file deleted while open keeps its name, pending, until its last
  // handle closes: it is as good as removed.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(file), FileStandardInfo, &standard, sizeof standard) &&
      (standard.DeletePending || standard.NumberOfLinks == 0)) {
    return TraceFileFate::kRemoved;
  }
  return TraceFileFate::kRenamed;
}

void closeTraceFile(TraceFile file) {
  if (file != kNoTraceFile) CloseHandle(reinterpret_cast<HANDLE>(file));
}

void writeTraceFile(TraceFile file, const char* data, size_t length) {
  if (file == kNoTraceFile) return;
  while (length > 0) {
    DWORD chunk = length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(file), data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    length -= written;
  }
}

trace_format::RecordTime localRecordTime() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  ULARGE_INTEGER ticks;  // 100-nanosecond units
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  SYSTEMTIME utc{}, local{};
  FileTimeToSystemTime(&now, &utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return trace_format::RecordTime{local.wYear,   local.wMonth,  local.wDay,
                                  local.wHour,   local.wMinute, local.wSecond,
                                  static_cast<long>(ticks.QuadPart / 10 % 1000000)};
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// Sleep takes 32-bit milliseconds: a longer sleep is taken in parts.
void sleepSeconds(int seconds) {
  constexpr int kLongestPart = 1000000;
  while (seconds > 0) {
    int part = seconds < kLongestPart ? seconds : kLongestPart;
    Sleep(static_cast<DWORD>(part) * 1000);
    seconds -= part;
  }
}

}  // namespace cpci::platform
