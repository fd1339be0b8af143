// SPDX-License-Identifier: Apache-2.0
// script_probe.exe: a stand-in for a command script on Windows, copied into
// test folders under a script's name (get_epoch.exe, s.com, ...) or started
// by a test batch file. What it does is told by its environment, so that its
// arguments are only ever the ones under test:
//   KV_PROBE_OUT    file to append its arguments to, argv[0] included, each
//                   as "<length>:<bytes>\n"
//   KV_PROBE_CHILD  file to write the process id of a copy of itself to,
//                   which it starts (without KV_PROBE_CHILD) and leaves running
//   KV_PROBE_SLEEP  seconds to sleep before it ends
//   KV_PROBE_EXIT   its exit code (default 0)
//   KV_PROBE_HANDLE a handle value of the test's process: the probe appends
//                   to KV_PROBE_OUT the path of the file that this value is a
//                   handle to in its own process, or "none"
//   KV_PROBE_RUN    a command line that the probe starts (without it in the
//                   environment), its program found as the system finds one
//                   named without a folder, and waits for
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void appendArguments(const char* path, int argc, char** argv) {
  FILE* out = std::fopen(path, "ab");
  if (out == nullptr) return;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%zu:%s\n", std::strlen(argv[i]), argv[i]);
  std::fclose(out);
}

void reportHandle(const char* path, const char* value) {
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::strtoll(value, nullptr, 10)));
  char file[MAX_PATH] = "none";
  DWORD length = GetFinalPathNameByHandleA(handle, file, MAX_PATH, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= MAX_PATH) std::strcpy(file, "none");
  FILE* out = std::fopen(path, "ab");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", file);
  std::fclose(out);
}

void startChild(const char* pidFile) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  SetEnvironmentVariableA("KV_PROBE_CHILD", nullptr);
  std::string line = std::string("\"") + self + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  FILE* out = std::fopen(pidFile, "wb");
  if (out != nullptr) {
    std::fprintf(out, "%lu", process.dwProcessId);
    std::fclose(out);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void runCommand(std::string line) {
  SetEnvironmentVariableA("KV_PROBE_RUN", nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* out = std::getenv("KV_PROBE_OUT")) appendArguments(out, argc, argv);
  const char* handle = std::getenv("KV_PROBE_HANDLE");
  if (handle != nullptr && std::getenv("KV_PROBE_OUT") != nullptr) reportHandle(std::getenv("KV_PROBE_OUT"), handle);
  if (const char* pidFile = std::getenv("KV_PROBE_CHILD")) startChild(pidFile);
  if (const char* command = std::getenv("KV_PROBE_RUN")) runCommand(command);
  if (const char* seconds = std::getenv("KV_PROBE_SLEEP")) Sleep(static_cast<DWORD>(std::atoi(seconds)) * 1000);
  const char* code = std::getenv("KV_PROBE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
