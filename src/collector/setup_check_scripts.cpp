// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the scripts. A script is started directly,
// without a shell: on POSIX it must be a regular file that this user may
// execute, a program or a file with a #! line; on Windows it is the program
// or batch file of its name with an extension, found as a run finds it,
// which runs without a mode of its own.
#include "collector/setup_check_scripts.h"

#include <cstring>

#include "collector/group_settings.h"
#include "collector/setup_check_paths.h"
#include "collector/shell_word.h"
#include "platform/script_runner.h"

namespace kv_client {

namespace {

#ifdef _WIN32
constexpr const char* kInstallScript = "install the script as %s.bat, .cmd, .exe or .com, which this user may run";
constexpr const char* kMakeExecutable = "give this user the right to run %s";
constexpr const char* kNotStartable = "cannot be started: it is no program";
constexpr const char* kMakeStartable = "replace %s with a program, or with a .bat or .cmd file";
// A script's file is found by its path with an extension added (.com, .exe,
// .bat, .cmd).
constexpr size_t kScriptExtensionLength = 4;
constexpr const char* kWithScriptExtension = ", with its extension,";
#else
constexpr const char* kInstallScript = "install the script as %s, a file that this user may execute";
constexpr const char* kMakeExecutable = "chmod +x %s";
constexpr const char* kNotStartable = "cannot be started directly: it is no program and has no #! line";
constexpr const char* kMakeStartable = "begin %s with a #! line that names its interpreter";
constexpr size_t kScriptExtensionLength = 0;
constexpr const char* kWithScriptExtension = "";
#endif

// Every data request runs a script from the script folder.
bool checkScriptFolder(SetupReport& report, const CollectorContext& context) {
  const char* folder = context.script_home;
  if (folder[0] == '\0') return false;
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(folder, reason);
  if (kind == platform::PathKind::kFolder) {
    report.item(Verdict::kOk, "script folder",
                LineText("%s (%zu of %d characters) is a folder", folder, std::strlen(folder), kPathSize - 1));
    return true;
  }
  report.answerEvery(scriptFailureAt(RunStep::kScriptStart));
  reportNotAFolder(report, "script folder", folder, kind, reason,
                   "Every data request would be answered 5 until the four scripts are installed in it");
  return false;
}

// What keeps the script's file `path` from being started ("" when nothing
// does), with its fix into `fix`. `found`: `path` is a file found for the
// script (on Windows, its path with an extension), not its path as formed.
LineText scriptProblem(const char* path, bool found, LineText& fix) {
  size_t length = std::strlen(path) + (found ? 0 : kScriptExtensionLength);
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(path, reason);
  if (length > kLongestUsablePath) {
    fix = LineText("%s", kShorterAgentHome);
    return LineText("has a path%s of %zu characters, more than the %zu that %s", found ? "" : kWithScriptExtension,
                    length, kLongestUsablePath, kLongestUsablePathUsers);
  }
  if (kind == platform::PathKind::kUnreachable) return LineText("cannot be looked at: %s", reason);
  if (kind != platform::PathKind::kRegularFile) {
    return LineText("%s", kind == platform::PathKind::kMissing  ? "is not found"
                          : kind == platform::PathKind::kFolder ? "is a folder, not a regular file"
                                                                : "is not a regular file");
  }
  if (!platform::mayExecute(path, reason)) {
    LineText problem("is not executable by this user: %s", reason);
    fix = LineText(kMakeExecutable, ShellWord(path).text);
    char mountPoint[kPathSize];
    if (platform::mountedNoExec(path) && platform::mountPointOf(path, mountPoint, sizeof mountPoint)) {
      problem.add(": its file system, mounted at %s, lets no program run (noexec)", mountPoint);
      fix = LineText("mount -o remount,exec %s", ShellWord(mountPoint).text);
    }
    return problem;
  }
  if (!platform::startsDirectly(path)) {
    fix = LineText(kMakeStartable, path);
    return LineText("%s", kNotStartable);
  }
  return LineText("%s", "");
}

// One script's line: its file as a run would start it, or what keeps it
// from starting.
void checkScript(SetupReport& report, int script, const char* scriptPath, bool folderFound,
                 const CollectorContext& context) {
  LineText item("script %s", scriptName(script));
  if (!folderFound) {
    report.item(Verdict::kNotLooked, item,
                context.script_home[0] == '\0' ? "not looked at: there is no script folder"
                                               : "not looked at: the script folder is missing");
    return;
  }
  char path[kPathSize];
  if (!platform::scriptFile(scriptPath, path, sizeof path)) formText(path, sizeof path, "%s", scriptPath);
  // A script whose file was not found would still take an extension.
  bool found = std::strcmp(path, scriptPath) != 0;
  LineText fix(kInstallScript, scriptPath);
  LineText problem = scriptProblem(path, found, fix);
  if (problem.text[0] == '\0') {
    report.item(Verdict::kOk, item, LineText("%s, a regular file, executable by this user", path));
    return;
  }
  LineText finding("%s %s", path, problem.text);
  if (script == kEndOfCollectionScript) {
    report.item(Verdict::kWarning, item, finding, fix, kEndOfCollectionEffect);
    return;
  }
  report.answer(script, {RunStep::kScriptStart, "5"});
  report.item(Verdict::kFailure, item, finding, fix, answeredEffect(script, "5"));
}

}  // namespace

const char* scriptName(int script) {
  return script == kEndOfCollectionScript ? "end_collector" : kGroupSettings[script].script;
}

void formScriptPath(const CollectorContext& context, int script, char (&path)[kPathSize]) {
  joinText(path, kPathSize, {context.script_home, scriptName(script)});
}

bool checkScripts(SetupReport& report, const CollectorContext& context) {
  bool folderFound = checkScriptFolder(report, context);
  for (int group = 0; group < kGroupCount; ++group) {
    char path[kPathSize];
    formScriptPath(context, group, path);
    checkScript(report, group, path, folderFound, context);
  }
  checkScript(report, kEndOfCollectionScript, context.kill_script_path, folderFound && context.kill_script_ready,
              context);
  return folderFound;
}

}  // namespace kv_client
