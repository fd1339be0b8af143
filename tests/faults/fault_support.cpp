// SPDX-License-Identifier: Apache-2.0
#include "fault_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#endif

namespace {

// The file's bytes, or as many as could be read. A /proc file of a process
// that ends while it is read fails with ESRCH; a file stream would throw
// that out of the probe (and end the test), so plain C reads are used.
std::string readAll(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char block[4096];
  size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, count);
  std::fclose(file);
  return text;
}

#ifndef _WIN32
// State and parent from /proc/<pid>/stat ("pid (comm) S ppid ..."); the
// command name may hold blanks and parentheses, so parsing starts after the
// last ")".
bool readStat(pid_t pid, char* state, pid_t* parent) {
  std::string text = readAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return false;
  *state = text[close + 2];
  *parent = static_cast<pid_t>(std::atol(text.c_str() + close + 4));
  return true;
}

std::vector<pid_t> allProcesses() {
  std::vector<pid_t> pids;
  std::error_code error;
  // Processes come and go while /proc is read: the iteration must report an
  // error, never throw it (a probe runs beside a thread in some tests, where
  // an exception would end the test process).
  for (auto it = std::filesystem::directory_iterator("/proc", error); !error && it != std::filesystem::end(it);
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::atoi(name.c_str()));
  }
  return pids;
}

#endif

}  // namespace

bool startWithStream(CollectorProcess& collector, const std::map<std::string, std::string>& environment,
                     int stream, int fd) {
  int saved = dup(stream);
  dup2(fd, stream);
  bool started = collector.start(environment);
  dup2(saved, stream);
  close(saved);
  return started;
}

bool waitForFile(const std::string& path, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool setImmutable(const std::string& path, bool on) {
  std::string command = std::string("chattr ") + (on ? "+i" : "-i") + " '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

pid_t pidFromFile(const std::string& pidFile) {
  std::string text = readAll(pidFile);
  return text.empty() ? -1 : static_cast<pid_t>(std::atol(text.c_str()));
}

#ifdef _WIN32
// Windows: the process's handles, its working set, and its children from a
// snapshot of the processes; no process stays as a zombie there.
ProcessProbe probeProcess(pid_t pid) {
  ProcessProbe probe;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    DWORD handles = 0;
    if (GetProcessHandleCount(process, &handles)) probe.descriptors = static_cast<int>(handles);
    PROCESS_MEMORY_COUNTERS memory{};
    if (K32GetProcessMemoryInfo(process, &memory, sizeof memory)) {
      probe.residentKb = static_cast<long>(memory.WorkingSetSize / 1024);
    }
    CloseHandle(process);
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return probe;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (bool more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == static_cast<DWORD>(pid)) probe.children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  probe.zombies = 0;
  return probe;
}

// Compared by file name: the system names a program by its Windows path.
std::vector<pid_t> childrenRunning(const std::string& program) {
  std::vector<pid_t> found;
  std::string wanted = std::filesystem::u8path(program).filename().u8string();
  for (pid_t child : probeProcess(static_cast<pid_t>(GetCurrentProcessId())).children) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(child));
    if (process == nullptr) continue;
    char path[MAX_PATH];
    DWORD size = MAX_PATH;
    bool named = QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    if (named && _stricmp(std::filesystem::u8path(path).filename().u8string().c_str(), wanted.c_str()) == 0) {
      found.push_back(child);
    }
  }
  return found;
}
#else
ProcessProbe probeProcess(pid_t pid) {
  ProcessProbe probe;
  std::string base = "/proc/" + std::to_string(pid);
  std::error_code error;
  probe.descriptors = 0;
  for (auto it = std::filesystem::directory_iterator(base + "/fd", error); !error && it != std::filesystem::end(it);
       it.increment(error)) {
    ++probe.descriptors;
  }
  std::string status = readAll(base + "/status");
  size_t rss = status.find("VmRSS:");
  if (rss != std::string::npos) probe.residentKb = std::atol(status.c_str() + rss + 6);
  for (pid_t candidate : allProcesses()) {
    char state = 0;
    pid_t parent = 0;
    if (!readStat(candidate, &state, &parent) || parent != pid) continue;
    probe.children.push_back(candidate);
    if (state == 'Z') ++probe.zombies;
  }
  return probe;
}

std::vector<pid_t> childrenRunning(const std::string& program) {
  std::vector<pid_t> found;
  for (pid_t child : probeProcess(getpid()).children) {
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == program) {
      found.push_back(child);
    }
  }
  return found;
}
#endif
