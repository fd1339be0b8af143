// SPDX-License-Identifier: Apache-2.0
// The trace library's output on Windows: file handles opened for appending
// only, the precise system clock turned into local time, Sleep.
#include "trace_output.h"

#include <windows.h>

#include <cstdio>

#include "regular_file.h"
#include "system_error.h"

namespace cpci::platform {

TraceFile standardErrorTraceFile() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? kNoTraceFile : reinterpret_cast<TraceFile>(handle);
}

TraceFile openTraceFile(const char* path, char* why, size_t size) {
  // Append-only access makes every write go to the file's end; the shares
  // let other processes append to, read or delete the file meanwhile. No
  // security attributes: the handle is not inherited. A pipe or a device
  // (NUL, CON, COM1) opens without waiting and is then refused.
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    describeSystemError(GetLastError(), why, size);
    return kNoTraceFile;
  }
  auto file = reinterpret_cast<TraceFile>(handle);
  if (const char* kind = irregularKind(file)) {
    CloseHandle(handle);
    std::snprintf(why, size, "%s, not a regular file", kind);
    return kNoTraceFile;
  }
  return file;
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
