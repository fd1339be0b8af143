// SPDX-License-Identifier: Apache-2.0
// Script runs on Windows. A script is found by its base name, as the system
// would find a command, but in its own folder only: the first of .com, .exe,
// .bat and .cmd that exists. Programs (.com, .exe) are started directly, with
// a command line quoted by the rules the C runtime splits it with, so that
// every argument arrives unchanged. Batch files (.bat, .cmd) can only run
// through cmd.exe, which reads its command line: it is started by its full
// system path with AutoRun and delayed expansion off, and each argument in
// double quotes, where cmd reads no character but '"' and '%' (and CR and LF
// end its line). A batch run whose path or arguments hold one of those four
// is refused. The script inherits the environment, the working folder and
// the standard streams, and no other handle. Its environment also holds
// NoDefaultCurrentDirectoryInExePath, so that no program of the working
// folder runs in place of a system program it names. With a time limit it
// runs in a job object, so that ending it ends every process it started.
#include "script_runner.h"

#include "system_error.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace cpci::platform {

namespace {

// The exit code that a script ended for outrunning its limit is given: what
// a POSIX shell reports for a process ended by SIGTERM, so that its status
// reads the same on both.
constexpr UINT kTimedOutExitCode = 143;

// How long a script that was terminated at its limit is given to be gone:
// termination is asynchronous, and a process held in a driver's wait may
// take longer; the run is answered without waiting further.
constexpr DWORD kTerminationGraceMilliseconds = 2000;

enum class ScriptKind { kProgram, kBatch };

bool isFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The script file for `path`: path.com, path.exe, path.bat or path.cmd,
// the first that exists. False when none does.
bool findScript(const char* path, std::string* file, ScriptKind* kind) {
  static const struct {
    const char* extension;
    ScriptKind kind;
  } kLookup[] = {{".com", ScriptKind::kProgram},
                 {".exe", ScriptKind::kProgram},
                 {".bat", ScriptKind::kBatch},
                 {".cmd", ScriptKind::kBatch}};
  for (const auto& candidate : kLookup) {
    std::string name = std::string(path) + candidate.extension;
    if (isFile(name)) {
      *file = name;
      *kind = candidate.kind;
      return true;
    }
  }
  return false;
}

// Appends `argument` in double quotes so that the C runtime's splitting
// gives it back unchanged: backslashes are doubled where a quote follows
// them (the closing one included), and a quote inside is escaped.
void appendProgramArgument(std::string& line, const char* argument) {
  line += '"';
  size_t backslashes = 0;
  for (const char* p = argument;; ++p) {
    if (*p == '\\') {
      ++backslashes;
      continue;
    }
    if (*p == '\0') {
      line.append(backslashes * 2, '\\');
      break;
    }
    if (*p == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += *p;
  }
  line += '"';
}

// The first character of `text` that cmd.exe would read even inside double
// quotes, or that would end its command line; 0 when there is none.
char batchRefusedCharacter(const char* text) {
  const char* found = std::strpbrk(text, "\"%\r\n");
  return found == nullptr ? 0 : *found;
}

// True, with the refused character and where it is noted in `outcome`,
// when the batch file's path or one of its arguments holds a character that
// cmd.exe would read.
bool refuseForBatch(const std::string& file, const char* const* arguments, ScriptOutcome* outcome) {
  for (int i = 0; i == 0 || arguments[i] != nullptr; ++i) {
    char refused = batchRefusedCharacter(i == 0 ? file.c_str() : arguments[i]);
    if (refused != 0) {
      outcome->refusedCharacter = refused;
      outcome->refusedArgument = i;
      return true;
    }
  }
  return false;
}

// The command line of a program: its path, then each argument.
std::string programCommandLine(const std::string& file, const char* const* arguments) {
  std::string line = "\"" + file + "\"";
  for (const char* const* argument = arguments + 1; *argument != nullptr; ++argument) {
    line += ' ';
    appendProgramArgument(line, *argument);
  }
  return line;
}

// cmd.exe /d /v:off /s /c ""<file>" "<arg1>" ...": /s makes cmd drop only
// the outer pair of quotes around what follows /c.
std::string batchCommandLine(const std::string& cmd, const std::string& file, const char* const* arguments) {
  std::string line = "\"" + cmd + "\" /d /v:off /s /c \"\"" + file + "\"";
  for (const char* const* argument = arguments + 1; *argument != nullptr; ++argument) {
    line += " \"";
    line += *argument;
    line += '"';
  }
  line += '"';
  return line;
}

// cmd.exe in the system folder into `path`; 0, or the system's error when
// the folder is not known.
DWORD commandInterpreter(std::string* path) {
  char folder[MAX_PATH];
  UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0) return GetLastError();
  if (length >= MAX_PATH) return ERROR_BUFFER_OVERFLOW;
  *path = std::string(folder, length) + "\\cmd.exe";
  return 0;
}

// cmd.exe looks for a command in the working folder before PATH, and so
// does the system for a program named without a folder, unless this
// variable is set (to anything): a reg.bat or findstr.exe in the folder
// that the collector was started in would run in place of the system's.
constexpr wchar_t kNoCurrentFolderEntry[] = L"NoDefaultCurrentDirectoryInExePath=1";

// The environment block of a script into `block`: this process's
// environment with NoDefaultCurrentDirectoryInExePath set, in the order of
// names that the system keeps. Left empty when the variable is set already:
// the script then inherits the environment as it is. False when the
// environment cannot be read.
bool scriptEnvironment(std::wstring* block) {
  block->clear();
  if (GetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", nullptr, 0) != 0 ||
      GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return true;
  }
  wchar_t* own = GetEnvironmentStringsW();
  if (own == nullptr) return false;
  bool placed = false;
  for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    // Entries that begin with '=' (a drive's current folder) come first.
    if (!placed && entry[0] != L'=' && _wcsicmp(entry, kNoCurrentFolderEntry) > 0) {
      block->append(kNoCurrentFolderEntry).push_back(L'\0');
      placed = true;
    }
    block->append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(own);
  if (!placed) block->append(kNoCurrentFolderEntry).push_back(L'\0');
  block->push_back(L'\0');
  return true;
}

// The standard streams that a script inherits: inheritable duplicates of
// this process's, closed again once the script has started.
class InheritedStreams {
 public:
  InheritedStreams() {
    const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      HANDLE own = GetStdHandle(kStreams[i]);
      if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
      HANDLE copy = nullptr;
      if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        handles_[i] = copy;
        list_[count_++] = copy;
      }
    }
  }
  ~InheritedStreams() {
    for (HANDLE handle : handles_) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  InheritedStreams(const InheritedStreams&) = delete;
  InheritedStreams& operator=(const InheritedStreams&) = delete;

  // Standard input, output and error; null where this process has none.
  HANDLE stream(int index) const { return handles_[index]; }
  HANDLE* list() { return list_; }
  int count() const { return count_; }

 private:
  HANDLE handles_[3] = {};
  HANDLE list_[3] = {};
  int count_ = 0;
};

// Starts `line`, suspended when `suspended`, inheriting only the standard
// streams, with the script's environment.
bool startProcess(const std::string& application, std::string line, bool suspended, PROCESS_INFORMATION* process) {
  std::wstring environment;
  if (!scriptEnvironment(&environment)) return false;
  InheritedStreams streams;
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams.stream(0);
  startup.StartupInfo.hStdOutput = streams.stream(1);
  startup.StartupInfo.hStdError = streams.stream(2);

  // The list of handles to inherit holds the standard streams and nothing
  // else, whatever other handle of this process might be inheritable.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* attributes = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(std::malloc(size));
  bool listed = attributes != nullptr && InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  if (listed && streams.count() > 0) {
    listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams.list(),
                                       streams.count() * sizeof(HANDLE), nullptr, nullptr);
  }
  bool started = false;
  if (listed) {
    startup.lpAttributeList = attributes;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
    started = CreateProcessA(application.c_str(), &line[0], nullptr, nullptr, streams.count() > 0, flags,
                             environment.empty() ? nullptr : &environment[0], nullptr, &startup.StartupInfo, process);
    DeleteProcThreadAttributeList(attributes);
  }
  std::free(attributes);
  return started;
}

int exitCodeOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return 127;
  return static_cast<int>(code);
}

// Waits for the script until the deadline; past it, ends the script and
// every process it started (the job), or the script alone if it could not
// be put into a job.
ScriptOutcome waitWithLimit(const PROCESS_INFORMATION& process, const Deadline& deadline) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  bool inJob = job != nullptr && AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  bool timedOut = false;
  bool ended = true;
  for (;;) {
    int64_t left = deadline.remainingMilliseconds();
    DWORD wait = left < static_cast<int64_t>(INFINITE) ? static_cast<DWORD>(left) : INFINITE - 1;
    if (WaitForSingleObject(process.hProcess, wait) != WAIT_TIMEOUT) break;
    if (deadline.passed()) {
      timedOut = true;
      break;
    }
  }
  if (timedOut) {
    if (inJob) {
      TerminateJobObject(job, kTimedOutExitCode);
    } else {
      TerminateProcess(process.hProcess, kTimedOutExitCode);
    }
    ended = WaitForSingleObject(process.hProcess, kTerminationGraceMilliseconds) == WAIT_OBJECT_0;
  }
  if (job != nullptr) CloseHandle(job);
  ScriptOutcome outcome{};
  // A script whose end could not be learnt has no exit code yet.
  outcome.status = ended ? exitCodeOf(process.hProcess) : 127;
  outcome.timedOut = timedOut;
  return outcome;
}

}  // namespace

// A Windows process learns a child's end from the child's handle, whatever
// it inherited: nothing to undo.
void prepareForScripts() {}

ScriptOutcome runScript(const char* path, const char* const* arguments, const Deadline& deadline) {
  ScriptOutcome outcome{};
  outcome.status = 127;
  if (deadline.passed()) {
    outcome.timedOut = true;
    return outcome;
  }
  std::string file;
  ScriptKind kind;
  if (!findScript(path, &file, &kind)) {
    describeSystemError(ERROR_FILE_NOT_FOUND, outcome.startFailure, sizeof outcome.startFailure);
    return outcome;
  }

  std::string application;
  std::string line;
  if (kind == ScriptKind::kProgram) {
    application = file;
    line = programCommandLine(file, arguments);
  } else {
    if (refuseForBatch(file, arguments, &outcome)) return outcome;
    DWORD error = commandInterpreter(&application);
    if (error != 0) {
      describeSystemError(error, outcome.startFailure, sizeof outcome.startFailure);
      return outcome;
    }
    line = batchCommandLine(application, file, arguments);
  }

  PROCESS_INFORMATION process{};
  if (!startProcess(application, line, deadline.isSet(), &process)) {
    describeSystemError(GetLastError(), outcome.startFailure, sizeof outcome.startFailure);
    return outcome;
  }
  if (deadline.isSet()) {
    outcome = waitWithLimit(process, deadline);
  } else {
    WaitForSingleObject(process.hProcess, INFINITE);
    outcome.status = exitCodeOf(process.hProcess);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

bool scriptFile(const char* path, char* out, size_t size) {
  std::string file;
  ScriptKind kind;
  if (!findScript(path, &file, &kind)) file = path;
  if (file.size() >= size) return false;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return true;
}

}  // namespace cpci::platform
