// SPDX-License-Identifier: Apache-2.0
// Child processes on Windows: CreateProcessW with a command line quoted by
// the rules the C runtime splits it with, a UTF-16 environment block, and
// exactly the three standard handles handed on (every other handle of the
// agent side is not inheritable). The end is waited for on the process
// handle; ending a child is TerminateProcess.
#include "agent_side/child_process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cwctype>

#include "agent_side/process_system.h"
#include "agent_side/wide_text.h"

namespace {

// The exit code of a child that kill() ended.
constexpr UINT kKilledExitCode = 1;

// Wine, on a busy host, now and then fails a process's creation with
// ERROR_INTERNAL_ERROR although nothing is wrong with the request: such a
// failure is tried again, a few times, before it is reported.
constexpr int kCreationAttempts = 3;
constexpr DWORD kCreationRetryMilliseconds = 100;

HANDLE processOf(void* handle) { return static_cast<HANDLE>(handle); }
HANDLE pipeOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// One argument as the C runtime's command-line splitting gives it back:
// quoted when it holds blanks or quotes or is empty; backslashes doubled
// only before a quote.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

std::wstring commandLineOf(const std::vector<std::string>& command) {
  std::wstring line;
  for (const std::string& argument : command) line += (line.empty() ? L"" : L" ") + quoted(wideFromUtf8(argument));
  return line;
}

// "NAME=value" entries, NUL-separated, sorted by name without regard to
// case as CreateProcess expects, ending with an empty entry.
std::wstring environmentBlockOf(const std::vector<std::string>& environment) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : environment) entries.push_back(wideFromUtf8(entry));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(a.substr(0, a.find(L'='))) < upper(b.substr(0, b.find(L'=')));
  });
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  if (entries.empty()) block += L'\0';
  return block + L'\0';
}

// An inheritable copy of one of this process's standard handles, or null.
HANDLE inheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void closeIfOpen(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// The standard handles of a child and the handles it may inherit.
struct StandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  HANDLE outputReader = nullptr;  // this side's end of a captured output

  ~StandardHandles() {
    closeIfOpen(input);
    closeIfOpen(output);
    closeIfOpen(error);
  }
  // Each is a handle of its own (a copy, a pipe end or the null device),
  // so none is listed twice.
  std::vector<HANDLE> inherited() const {
    std::vector<HANDLE> handles;
    for (HANDLE handle : {input, output, error}) {
      if (handle != nullptr) handles.push_back(handle);
    }
    return handles;
  }
};

bool prepareHandles(const ChildOptions& options, StandardHandles* handles) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (options.inputFromNull) {
    handles->input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
    if (handles->input == INVALID_HANDLE_VALUE) return false;
  } else {
    handles->input = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
  }
  if (options.captureOutput) {
    if (!CreatePipe(&handles->outputReader, &handles->output, &inheritable, 0)) return false;
    SetHandleInformation(handles->outputReader, HANDLE_FLAG_INHERIT, 0);
  } else {
    handles->output = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
  }
  if (options.errorToOutput) {
    if (handles->output != nullptr &&
        !DuplicateHandle(GetCurrentProcess(), handles->output, GetCurrentProcess(), &handles->error, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
  } else {
    handles->error = inheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  }
  return true;
}

}  // namespace

const char kProgramSuffix[] = ".exe";

namespace process_system {

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    entries.push_back(utf8FromWide(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

bool isStartupVariable(const std::string& name) {
  static const wchar_t* const kNames[] = {L"PATH",    L"PATHEXT", L"SYSTEMROOT",  L"SYSTEMDRIVE",
                                          L"WINDIR",  L"TEMP",    L"TMP",         L"COMSPEC",
                                          L"USERPROFILE"};
  std::wstring wanted = upper(wideFromUtf8(name));
  for (const wchar_t* known : kNames) {
    if (wanted == known) return true;
  }
  // Under Wine, Wine's own settings (its prefix, its debug channels).
  return wanted.rfind(L"WINE", 0) == 0;
}

std::string signalName(int) { return "?"; }

}  // namespace process_system

bool waitForProcessEnd(int pid, int milliseconds) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // No process of that id any more.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

ChildProcess::~ChildProcess() {
  closeOutput();
  terminate();
  if (process_ != nullptr) CloseHandle(processOf(process_));
}

bool ChildProcess::start(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                         const ChildOptions& options, std::string* error) {
  closeOutput();
  if (process_ != nullptr) CloseHandle(processOf(process_));
  process_ = nullptr;
  StandardHandles handles;
  if (!prepareHandles(options, &handles)) {
    *error = systemErrorText(GetLastError());
    closeIfOpen(handles.outputReader);
    return false;
  }
  std::vector<HANDLE> inherited = handles.inherited();
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles.input;
  startup.StartupInfo.hStdOutput = handles.output;
  startup.StartupInfo.hStdError = handles.error;
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool listed = !inherited.empty() && InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) &&
                UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                          inherited.data(), inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  std::wstring program = wideFromUtf8(command[0]);
  std::wstring commandLine = commandLineOf(command);
  std::wstring block = environmentBlockOf(environment);
  PROCESS_INFORMATION process{};
  BOOL created = FALSE;
  DWORD failure = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kCreationAttempts; ++attempt) {
    if (attempt > 0) Sleep(kCreationRetryMilliseconds);
    created = CreateProcessW(options.searchPath ? nullptr : program.c_str(), &commandLine[0], nullptr, nullptr,
                             !inherited.empty(), CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                             &block[0], nullptr, &startup.StartupInfo, &process);
    failure = created ? ERROR_SUCCESS : GetLastError();
    if (failure != ERROR_INTERNAL_ERROR) break;
  }
  if (listed) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!created) {
    *error = systemErrorText(failure);
    closeIfOpen(handles.outputReader);
    return false;
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  pid_ = static_cast<int>(process.dwProcessId);
  output_ = handles.outputReader != nullptr ? reinterpret_cast<std::intptr_t>(handles.outputReader) : -1;
  ended_ = false;
  killed_ = false;
  exitCode_ = 0;
  signal_ = 0;
  return true;
}

bool ChildProcess::ended() {
  if (!started() || ended_) return ended_;
  return waitFor(0);
}

bool ChildProcess::waitFor(int milliseconds) {
  if (!started()) return false;
  if (ended_) return true;
  if (WaitForSingleObject(processOf(process_), static_cast<DWORD>(milliseconds)) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(processOf(process_), &code);
  ended_ = true;
  exitCode_ = static_cast<int>(code);
  return true;
}

void ChildProcess::terminate(int) { kill(); }

void ChildProcess::kill() {
  if (!started() || ended()) return;
  TerminateProcess(processOf(process_), kKilledExitCode);
  killed_ = true;
  WaitForSingleObject(processOf(process_), INFINITE);
  waitFor(0);
}

std::string ChildProcess::readOutput(int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::string text;
  char chunk[4096];
  while (output_ != -1) {
    DWORD available = 0;
    // A failed peek is the end: the child and its children closed the pipe.
    if (!PeekNamedPipe(pipeOf(output_), nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      Sleep(5);
      continue;
    }
    DWORD count = 0;
    if (!ReadFile(pipeOf(output_), chunk, sizeof chunk, &count, nullptr) || count == 0) break;
    text.append(chunk, count);
  }
  closeOutput();
  return text;
}

void ChildProcess::closeOutput() {
  if (output_ != -1) CloseHandle(pipeOf(output_));
  output_ = -1;
}
