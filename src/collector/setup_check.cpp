// SPDX-License-Identifier: Apache-2.0
// The setup check. Every item gets one line:
//   ok    ITEM: what would be used
//   info  ITEM: what would be used, and what to know about it
//   WARN  ITEM: what is wrong. To fix: ... (the groups are served all the same)
//   FAIL  ITEM: what is wrong. To fix: ... Data requests for G would be answered N.
//   --    ITEM: not looked at, and why
// and a closing line per group. The paths are formed by the start-up code
// itself (working_paths.h), so that the check sees what a serving collector
// would see. A value is shown as the trace shows it (control characters
// escaped), so that every line stays one line; a command in a fix takes it
// as a quoted word of the system's shell (ShellWord), so that it pastes.
#include "collector/setup_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collector/attribute_groups.h"
#include "collector/collector_script.h"
#include "collector/group_settings.h"
#include "collector/shell_word.h"
#include "collector/working_paths.h"
#include "cpci/decimal_text.h"
#include "foundation/trace.h"
#include "platform/cache_folder.h"
#include "platform/deadline.h"
#include "platform/environment.h"
#include "platform/path_probe.h"
#include "platform/path_trust.h"
#include "platform/path_separator.h"
#include "platform/registry.h"
#include "platform/script_runner.h"
#include "platform/text_file.h"
#include "platform/trace_control.h"
#include "platform/trace_format.h"
#include "platform/trace_output.h"

namespace kv_client {

namespace {

constexpr const char* kEndOfCollectionScript = "end_collector";
// The trial file in the cache folder: no collection run uses a name that
// does not start with a group's cache file prefix. The process id keeps two
// checks, or one that was ended before it could delete its file, apart.
constexpr const char* kTrialFileFormat = "kv_client-check.%ld.tmp";
constexpr int kLineSize = 16 * kPathSize;

enum class Verdict { kOk, kInfo, kWarning, kFailure, kNotLooked };

struct Check {
  CollectorContext context;
  bool connects = true;
  // What a data request of each group would get beyond an incomplete setup;
  // null while the group could be served.
  const char* answer[kGroupCount] = {};
  int failures = 0;
  int warnings = 0;
};

bool isDecimal(const char* text) {
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

const char* label(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk:
      return "ok  ";
    case Verdict::kInfo:
      return "info";
    case Verdict::kWarning:
      return "WARN";
    case Verdict::kFailure:
      return "FAIL";
    case Verdict::kNotLooked:
      break;
  }
  return "--  ";
}

// A line's text; cut, never overrun, when it is longer than a line holds.
struct Text {
  char text[kLineSize];
  Text(const char* format, ...) KV_PRINTF_FORMAT(2, 3) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
  }
  // Appends to the text, cut as above.
  void add(const char* format, ...) KV_PRINTF_FORMAT(2, 3) {
    size_t used = std::strlen(text);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text + used, sizeof text - used, format, arguments);
    va_end(arguments);
  }
  operator const char*() const { return text; }
};

// Writes one line of output, control characters escaped as in the trace.
void printLine(const char* line) {
  char shown[4 * kLineSize];
  shown[trace_format::escapeRecordText(line, shown)] = '\0';
  std::printf("%s\n", shown);
}

// One item's line. `fix` and `effect` may be null.
void report(Check& check, Verdict verdict, const char* item, const char* finding, const char* fix = nullptr,
            const char* effect = nullptr) {
  if (verdict == Verdict::kFailure) ++check.failures;
  if (verdict == Verdict::kWarning) ++check.warnings;
  Text line("%s  %s: %s.", label(verdict), item, finding);
  if (fix != nullptr) line.add(" To fix: %s.", fix);
  if (effect != nullptr) line.add(" %s.", effect);
  printLine(line);
}

// "1 failure", "2 failures".
Text counted(int count, const char* noun) { return Text("%d %s%s", count, noun, count == 1 ? "" : "s"); }

const char* kindText(platform::PathKind kind) {
  switch (kind) {
    case platform::PathKind::kMissing:
      return "does not exist";
    case platform::PathKind::kRegularFile:
      return "is a file, not a folder";
    case platform::PathKind::kFolder:
      return "is a folder, not a file";
    case platform::PathKind::kOther:
      return "is neither a file nor a folder";
    case platform::PathKind::kUnreachable:
      break;
  }
  return "cannot be looked at";
}

constexpr const char* kSetupEffect =
    "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4";
// The same answers, each group's setup-failure code, in group order.
constexpr const char* kSetupFailureAnswers[kGroupCount] = {"3", "2", "4"};

// A person who runs the check has no agent's port at hand: CP_PORT is set
// by the agent when it starts the collector.
void checkPort(Check& check) {
  const char* text = platform::environmentValue("CP_PORT");
  if (text == nullptr) {
    report(check, Verdict::kInfo, "CP_PORT",
           "not set: set by the agent when it starts the collector (started without it, the collector exits 255 "
           "at once, registering no group)");
    return;
  }
  int port = portFromText(text);
  if (port == 0) {
    check.connects = false;
    report(check, Verdict::kFailure, "CP_PORT", Text("\"%s\" is not a port number from 1 to 65535", text),
           "set CP_PORT to the agent's port",
           "The collector would fail to connect and exit 254 after about 30 seconds of retries");
  } else if (!isDecimal(text)) {
    report(check, Verdict::kWarning, "CP_PORT", Text("\"%s\" is read as port %d", text, port),
           Text("set CP_PORT to the number alone"));
  } else {
    report(check, Verdict::kOk, "CP_PORT", Text("%d, the agent's port on 127.0.0.1", port));
  }
}

// A relative path is resolved against the folder that the agent starts the
// collector in, which the person running the check cannot see.
void checkAbsolute(Check& check, const char* item, const char* path, const char* fix) {
  if (platform::isAbsolutePath(path)) return;
  report(check, Verdict::kWarning, item,
         Text("\"%s\" is a relative path: the collector would resolve it against whatever folder the agent starts "
              "it in",
              path),
         fix);
}

void checkScriptPaths(Check& check, const ScriptPaths& paths) {
  if (paths.tolvar_home == nullptr) {
    report(check, Verdict::kFailure, "TOLVAR_HOME", "not set",
           "set TOLVAR_HOME to the agent's home, the folder that holds pelmar6/",
           "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4, and "
           "end_collector would never run");
    return;
  }
  report(check, Verdict::kOk, "TOLVAR_HOME", paths.tolvar_home);
  checkAbsolute(check, "TOLVAR_HOME", paths.tolvar_home, "set TOLVAR_HOME to the agent's home as an absolute path");
  if (!paths.script_home_formed || !paths.kill_script_formed) {
    report(check, Verdict::kFailure, "script paths",
           Text("%s would be longer than %d characters", Text(kKillScriptFormat, "$TOLVAR_HOME").text,
                kPathSize - 1),
           "install the agent under a shorter folder", kSetupEffect);
  }
}

// Advice on a script's file and the cache folder; a command in it takes
// the path as a word of this system's shell (ShellWord). On Windows a
// script is the program or batch file of its name with an extension, which
// runs without a mode of its own.
#ifdef _WIN32
constexpr const char* kInstallScript = "install the script as %s.bat, .cmd, .exe or .com, which this user may run";
constexpr const char* kMakeExecutable = "give this user the right to run %s";
constexpr const char* kNotStartable = "cannot be started: it is no program";
constexpr const char* kMakeStartable = "replace %s with a program, or with a .bat or .cmd file";
constexpr const char* kMakeFolder = "mkdir %s";
constexpr const char* kProvideLock =
    "let this user create the folder's lock, a mutex in the Global namespace that another program may have taken";
constexpr const char* kRemountWritable = "make the medium of %s writable";
Text letUserWrite(const char* user, const char* folder) {
  return Text("icacls %s /grant %s", ShellWord(folder).text, ShellWord(Text("%s:(OI)(CI)M", user)).text);
}
Text keepToUser(const char* user, const char* folder) {
  return Text("remove the other accounts' write access from the access list of %s, and let it belong to %s",
              ShellWord(folder).text, ShellWord(user).text);
}
#else
constexpr const char* kInstallScript = "install the script as %s, a file that this user may execute";
constexpr const char* kMakeExecutable = "chmod +x %s";
constexpr const char* kNotStartable = "cannot be started directly: it is no program and has no #! line";
constexpr const char* kMakeStartable = "begin %s with a #! line that names its interpreter";
constexpr const char* kMakeFolder = "mkdir -p %s";
constexpr const char* kProvideLock =
    "keep the Korvane home on a file system with locks (on NFS: mount it with -o local_lock=flock)";
constexpr const char* kRemountWritable = "mount -o remount,rw %s";
Text letUserWrite(const char* user, const char* folder) {
  ShellWord word(folder);
  return Text("chown %s %s && chmod u+rwx %s", ShellWord(user).text, word.text, word.text);
}
Text keepToUser(const char* user, const char* folder) {
  ShellWord word(folder);
  return Text("chmod go-w %s && chown %s %s", word.text, ShellWord(user).text, word.text);
}
#endif

// A folder missing is made; something else in its place is the operator's
// to move away.
Text makeFolder(platform::PathKind kind, const char* folder) {
  return Text(kind == platform::PathKind::kMissing ? kMakeFolder : "move %s away and make a folder there",
              ShellWord(folder).text);
}

// The longest path that the system lets this collector use, and cmd.exe,
// which runs batch scripts: on Windows MAX_PATH less its terminator, since
// neither is long-path aware; on POSIX PATH_MAX less its terminator, beyond
// the collector's own limit. On Windows a script's file is found by its path
// with an extension added (.com, .exe, .bat, .cmd).
#ifdef _WIN32
constexpr size_t kLongestUsablePath = 259;
constexpr const char* kLongestUsablePathUsers = "this collector and cmd.exe can use (neither is long-path aware)";
constexpr size_t kScriptExtensionLength = 4;
constexpr const char* kWithScriptExtension = ", with its extension,";
#else
constexpr size_t kLongestUsablePath = 4095;
constexpr const char* kLongestUsablePathUsers = "the system allows";
constexpr size_t kScriptExtensionLength = 0;
constexpr const char* kWithScriptExtension = "";
#endif

// Every data request runs a script from the script folder.
bool checkScriptFolder(Check& check) {
  if (check.context.script_home[0] == '\0') return false;
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(check.context.script_home, reason);
  const char* folder = check.context.script_home;
  if (kind == platform::PathKind::kFolder) {
    report(check, Verdict::kOk, "script folder",
           Text("%s (%zu of %d characters) is a folder", folder, std::strlen(folder), kPathSize - 1));
    return true;
  }
  for (const char*& answer : check.answer) answer = "5";
  report(check, Verdict::kFailure, "script folder",
         Text("%s %s%s%s", folder, kindText(kind), *reason ? ": " : "", reason), makeFolder(kind, folder),
         "Every data request would be answered 5 until the four scripts are installed in it");
  return false;
}

// A script is started directly: it must be a regular file that this user
// may execute. `group` is -1 for the end-of-collection script.
void checkScript(Check& check, const char* name, const char* scriptPath, int group, bool folderFound) {
  Text item("script %s", name);
  if (!folderFound) {
    report(check, Verdict::kNotLooked, item,
           check.context.script_home[0] == '\0' ? "not looked at: there is no script folder"
                                                : "not looked at: the script folder is missing");
    return;
  }
  char path[kPathSize];
  if (!platform::scriptFile(scriptPath, path, sizeof path)) formText(path, sizeof path, "%s", scriptPath);
  // A script whose file was not found would still take an extension.
  bool found = std::strcmp(path, scriptPath) != 0;
  size_t length = std::strlen(path) + (found ? 0 : kScriptExtensionLength);
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(path, reason);
  char problem[kLineSize] = "";
  Text fix(kInstallScript, scriptPath);
  if (length > kLongestUsablePath) {
    formText(problem, sizeof problem, "has a path%s of %zu characters, more than the %zu that %s",
             found ? "" : kWithScriptExtension, length, kLongestUsablePath, kLongestUsablePathUsers);
    fix = Text("install the agent under a shorter folder");
  } else if (kind == platform::PathKind::kUnreachable) {
    formText(problem, sizeof problem, "cannot be looked at: %s", reason);
  } else if (kind != platform::PathKind::kRegularFile) {
    formText(problem, sizeof problem, "%s",
             kind == platform::PathKind::kMissing  ? "is not found"
             : kind == platform::PathKind::kFolder ? "is a folder, not a regular file"
                                                   : "is not a regular file");
  } else if (!platform::mayExecute(path, reason)) {
    formText(problem, sizeof problem, "is not executable by this user: %s", reason);
    fix = Text(kMakeExecutable, ShellWord(path).text);
    char mountPoint[kPathSize];
    if (platform::mountedNoExec(path) && platform::mountPointOf(path, mountPoint, sizeof mountPoint)) {
      formText(problem + std::strlen(problem), sizeof problem - std::strlen(problem),
               ": its file system, mounted at %s, lets no program run (noexec)", mountPoint);
      fix = Text("mount -o remount,exec %s", ShellWord(mountPoint).text);
    }
  } else if (!platform::startsDirectly(path)) {
    formText(problem, sizeof problem, "%s", kNotStartable);
    fix = Text(kMakeStartable, path);
  }
  if (problem[0] == '\0') {
    report(check, Verdict::kOk, item, Text("%s, a regular file, executable by this user", path));
    return;
  }
  Text finding("%s %s", path, problem);
  if (group < 0) {
    report(check, Verdict::kWarning, item, finding, fix, "end_collector would not run after a shutdown");
    return;
  }
  check.answer[group] = "5";
  report(check, Verdict::kFailure, item, finding, fix,
         Text("Data requests for %s would be answered 5", kAttributeGroups[group].name));
}

void checkScripts(Check& check) {
  bool folderFound = checkScriptFolder(check);
  for (int group = 0; group < kGroupCount; ++group) {
    const char* name = kGroupSettings[group].script;
    char path[kPathSize] = "";
    formText(path, sizeof path, "%s%s", check.context.script_home, name);
    checkScript(check, name, path, group, folderFound);
  }
  checkScript(check, kEndOfCollectionScript, check.context.kill_script_path, -1,
              folderFound && check.context.kill_script_ready);
}

// Reads the Korvane home as start-up does and forms the cache folder from
// it. Returns the home (to be freed), or null when there is none.
char* checkKorvaneHome(Check& check) {
  char location[kPathSize];
  if (!platform::describeLocalMachineValue(kKorvaneKey, kKorvaneHomeValue, location, sizeof location)) {
    formText(location, sizeof location, "%s\\%s under HKEY_LOCAL_MACHINE", kKorvaneKey, kKorvaneHomeValue);
  }
  Text fix("store the Korvane installation's folder in %s", location);
  char* home = nullptr;
  HomeLookup lookup = readKorvaneHome(&home);
  if (lookup != HomeLookup::kRead) {
    Text finding(lookup == HomeLookup::kNoKey      ? "the key of %s cannot be opened"
                 : lookup == HomeLookup::kNoMemory ? "no memory to read %s"
                                                   : "%s cannot be read",
                 location);
    report(check, Verdict::kFailure, "registry value", finding, fix, kSetupEffect);
    formCacheHome(check.context, nullptr);
    std::free(home);
    return nullptr;
  }
  report(check, Verdict::kOk, "registry value", Text("%s names the Korvane home \"%s\"", location, home));
  checkAbsolute(check, "Korvane home", home, Text("store the Korvane home as an absolute path in %s", location));
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(home, reason);
  if (kind == platform::PathKind::kFolder) {
    report(check, Verdict::kOk, "Korvane home", Text("%s is a folder", home));
  } else {
    report(check, Verdict::kFailure, "Korvane home",
           Text("\"%s\" %s%s%s", home, kindText(kind), *reason ? ": " : "", reason), fix);
  }
  if (!formCacheHome(check.context, home)) {
    report(check, Verdict::kFailure, "cache folder",
           Text("%s would be longer than %d characters", Text(kCacheHomeFormat, home).text, kPathSize - 1),
           "install Korvane under a shorter folder", kSetupEffect);
  }
  return home;
}

// What data requests get when files cannot be made in the cache folder:
// Packet_References' input file fails (4) before its script runs, and the
// other scripts cannot write their cache files; a script that fails on it,
// as the example scripts do, is answered 5.
constexpr const char* kUnwritableEffect =
    "Data requests for Packet_References would be answered 4, and for Epoch and Epoch_All 5 (1 where the "
    "script exits 0 without writing its cache file)";
constexpr const char* kUnwritableAnswers[kGroupCount] = {"5", "5", "4"};
// In a folder where nothing is deleted, the input file is written but no
// script can rename its cache file into place (5), and whatever a run
// leaves stays: a later request of the same id meets it as stale.
constexpr const char* kUndeletableEffect =
    "Scripts that rename their cache file into place, as the example scripts do, would fail: data requests "
    "would be answered 5. No file could be deleted from it: a request whose id comes again finds what the "
    "earlier run left at its cache file's name and is answered 3 (Epoch), 2 (Epoch_All) or 4 "
    "(Packet_References, whose input file always stays)";
constexpr const char* kUndeletableAnswers[kGroupCount] = {"5", "5", "5"};
// On a read-only file system even the removal of a stale cache file that
// is not there fails (EROFS comes before the name is looked up), and a run
// that cannot clear the cache file's name answers with the group's code.
constexpr const char* kReadOnlyEffect =
    "Data requests for Epoch would be answered 3, for Epoch_All 2 and for Packet_References 4: no cache file "
    "could be cleared before a run";
constexpr const char* const* kReadOnlyAnswers = kSetupFailureAnswers;

// Each group that could be served so far gets its answer from `answers`.
void answerAll(Check& check, const char* const* answers) {
  for (int group = 0; group < kGroupCount; ++group) {
    if (check.answer[group] == nullptr) check.answer[group] = answers[group];
  }
}

// The trial in the cache folder failed: the finding and its fix by what
// refused it.
void reportUnwritableCacheFolder(Check& check, const char* folder, const char* reason, platform::WriteRefusal refusal) {
  ShellWord word(folder);
  Text finding("%s: %s", folder, reason);
  Text fix("let this user create and delete files in it");
  const char* effect = kUnwritableEffect;
  const char* const* answers = kUnwritableAnswers;
  switch (refusal) {
    case platform::WriteRefusal::kReadOnlyFileSystem: {
      char mountPoint[kPathSize];
      if (platform::mountPointOf(folder, mountPoint, sizeof mountPoint)) {
        finding.add(": its file system, mounted at %s, is read-only", mountPoint);
        fix = Text(kRemountWritable, ShellWord(mountPoint).text);
      } else {
        finding.add(": its file system is read-only");
        fix = Text("mount its file system read-write, or keep the Korvane home on one that is");
      }
      effect = kReadOnlyEffect;
      answers = kReadOnlyAnswers;
      break;
    }
    case platform::WriteRefusal::kNoPermission: {
      char user[platform::kReasonSize];
      platform::userName(user);
      fix = letUserWrite(user, folder);
      break;
    }
    case platform::WriteRefusal::kImmutable:
      finding.add(": it has the immutable attribute");
      fix = Text("chattr -i %s", word.text);
      break;
    case platform::WriteRefusal::kAppendOnly:
      finding.add(": it has the append-only attribute");
      fix = Text("chattr -a %s", word.text);
      effect = kUndeletableEffect;
      answers = kUndeletableAnswers;
      break;
    case platform::WriteRefusal::kRefusedBySystem:
      finding.add(": the system refuses it, by a security module's policy (SELinux, AppArmor) or the file system");
      fix = Text("find the refusal in the system's audit log and allow this user to create and delete files in %s",
                 word.text);
      break;
    case platform::WriteRefusal::kNone:
    case platform::WriteRefusal::kOther:
      break;
  }
  answerAll(check, answers);
  report(check, Verdict::kFailure, "cache folder", finding, fix, effect);
}

// Scripts write their cache files into the cache folder, the collector
// writes Packet_References' input file there and deletes every file it read.
void checkCacheFolder(Check& check) {
  const char* folder = check.context.cache_home;
  if (folder[0] == '\0') {
    report(check, Verdict::kNotLooked, "cache folder", "not looked at: there is no Korvane home to form it from");
    return;
  }
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(folder, reason);
  if (kind != platform::PathKind::kFolder) {
    answerAll(check, kUnwritableAnswers);
    report(check, Verdict::kFailure, "cache folder",
           Text("%s %s%s%s", folder, kindText(kind), *reason ? ": " : "", reason), makeFolder(kind, folder),
           kUnwritableEffect);
    return;
  }
  char trialFile[64];
  formText(trialFile, sizeof trialFile, kTrialFileFormat, platform::currentProcessId());
  platform::WriteRefusal refusal;
  if (platform::tryCreateAndDelete(folder, trialFile, reason, &refusal)) {
    report(check, Verdict::kOk, "cache folder",
           Text("%s (%zu of %d characters) is a folder in which this user created and deleted a file", folder,
                std::strlen(folder), kPathSize - 1));
  } else {
    reportUnwritableCacheFolder(check, folder, reason, refusal);
  }
  char who[platform::kReasonSize];
  if (platform::othersMayWrite(folder, who)) {
    char user[platform::kReasonSize];
    platform::userName(user);
    report(check, Verdict::kWarning, "cache folder",
           Text("%s: %s, so another user could plant links or files there under the names of cache files", folder, who),
           keepToUser(user, folder));
  }
}

// A cache file's path is the cache folder, the group's prefix, the request
// id and ".log"; the run cannot clear or write one that is longer than the
// system lets it use, and answers with the group's code. What room that
// leaves for an id is told when it is less than a UUID's 36 characters, a
// common form of ids.
void checkCacheFileNames(Check& check) {
  constexpr size_t kCommonIdLength = 36;
  const char* folder = check.context.cache_home;
  if (folder[0] == '\0') return;
  size_t longest = 0;
  for (const GroupSettings& settings : kGroupSettings) {
    char name[kPathSize];
    if (!formText(name, sizeof name, settings.cache_file_format, folder, "")) return;
    if (std::strlen(name) > longest) longest = std::strlen(name);
  }
  if (longest + kCommonIdLength <= kLongestUsablePath) return;
  if (longest < kLongestUsablePath) {
    report(check, Verdict::kWarning, "cache files",
           Text("in %s a request id of more than %zu characters gives a cache file a path longer than the %zu "
                "characters that %s",
                folder, kLongestUsablePath - longest, kLongestUsablePath, kLongestUsablePathUsers),
           "install Korvane under a shorter folder",
           "Data requests with longer ids would be answered 3 (Epoch), 2 (Epoch_All) or 4 (Packet_References)");
    return;
  }
  // A run first clears the cache file's name, and fails there: no other
  // finding changes that answer.
  for (int group = 0; group < kGroupCount; ++group) check.answer[group] = kSetupFailureAnswers[group];
  report(check, Verdict::kFailure, "cache files",
         Text("in %s every cache file would have a path longer than the %zu characters that %s", folder,
              kLongestUsablePath, kLongestUsablePathUsers),
         "install Korvane under a shorter folder", kSetupEffect);
}

#ifdef _WIN32
// On Windows who may change a script is a matter of the access lists of its
// file and of the script folder, which a run does not judge: an account
// that may write to either, or delete it, could put a program of its own in
// a script's place (a get_epoch.com is found before get_epoch.bat) for the
// collector to run. A warning: a run serves all the same.
void checkWhoMayChangeScripts(Check& check) {
  const char* folder = check.context.script_home;
  char reason[platform::kReasonSize];
  if (platform::probePath(folder, reason) != platform::PathKind::kFolder) return;
  char user[platform::kReasonSize];
  platform::userName(user);
  auto judge = [&](const char* item, const char* path) {
    char who[platform::kReasonSize];
    if (!platform::othersMayWrite(path, who)) {
      report(check, Verdict::kOk, item,
             Text("only this user, SYSTEM, the Administrators and the installer service can change %s", path));
      return;
    }
    report(check, Verdict::kWarning, item,
           Text("%s: %s, so another user could put a program of their own in a script's place", path, who),
           keepToUser(user, path));
  };
  judge("who may change the script folder", folder);
  for (int script = 0; script <= kGroupCount; ++script) {
    const char* name = script == kGroupCount ? kEndOfCollectionScript : kGroupSettings[script].script;
    char base[kPathSize], path[kPathSize];
    formText(base, sizeof base, "%s%s", folder, name);
    // A script not found is its own item's finding.
    if (!platform::scriptFile(base, path, sizeof path) || std::strcmp(path, base) == 0) continue;
    judge(Text("who may change script %s", name), path);
  }
}
#endif

// Who may change what runs and where the cache goes: nobody but root and
// this user (path_trust.h). A run refuses a script, or a cache folder, that
// another user could change, with the group's setup-failure code and before
// anything else: these answers stand above every other finding's.
#ifndef _WIN32
Text trustFix(const platform::PathTrust& trust) {
  ShellWord word(trust.component);
  switch (trust.fix) {
    case platform::TrustFix::kChangeOwner:
      return Text("chown root %s", word.text);
    case platform::TrustFix::kChangeLinkOwner:
      return Text("chown -h root %s", word.text);
    case platform::TrustFix::kRemoveOthersWrite:
      return Text("chmod o-w %s", word.text);
    case platform::TrustFix::kRemoveGroupWrite:
      return Text("chmod g-w %s", word.text);
    case platform::TrustFix::kNone:
      break;
  }
  return Text("let %s belong to root, writable by root alone", word.text);
}

// The line of a way that another user, or a group, could change; `what`
// says what they could do then. A refusal is a `refusal` line with its
// `effect`; a group that may write, a warning.
void reportTrust(Check& check, const char* item, const platform::PathTrust& trust, const char* what,
                 Verdict refusal, const char* effect) {
  bool refused = trust.trust == platform::Trust::kUntrusted;
  Text finding("%s %s: %s could %s", trust.component, trust.reason,
               refused ? "another user" : "the members of its group", what);
  report(check, refused ? refusal : Verdict::kWarning, item, finding, trustFix(trust), refused ? effect : nullptr);
}

// Each script and every folder above it; the end-of-collection script's
// refusal keeps only it from running. A folder that its group may write is
// named once, not for every script in it.
void checkWhoMayChangeScripts(Check& check) {
  char reason[platform::kReasonSize];
  if (platform::probePath(check.context.script_home, reason) != platform::PathKind::kFolder) return;
  char warned[platform::kTrustPathSize] = "";
  for (int script = 0; script <= kGroupCount; ++script) {
    bool endOfCollection = script == kGroupCount;
    const char* name = endOfCollection ? kEndOfCollectionScript : kGroupSettings[script].script;
    char path[kPathSize];
    formText(path, sizeof path, "%s%s", check.context.script_home, name);
    Text item("who may change script %s", name);
    platform::PathTrust trust = platform::verifyFilePath(path);
    if (trust.trust == platform::Trust::kTrusted) {
      report(check, Verdict::kOk, item, Text("only root and this user can change %s and the folders above it", path));
      continue;
    }
    if (trust.trust == platform::Trust::kGroupWritable) {
      if (std::strcmp(warned, trust.component) == 0) continue;
      formText(warned, sizeof warned, "%s", trust.component);
    }
    if (!endOfCollection && trust.trust == platform::Trust::kUntrusted) {
      check.answer[script] = kSetupFailureAnswers[script];
    }
    reportTrust(check, item, trust, "put another program in its place",
                endOfCollection ? Verdict::kWarning : Verdict::kFailure,
                endOfCollection ? "end_collector would not run after a shutdown"
                                : Text("Data requests for %s would be answered %d", kAttributeGroups[script].name,
                                       kGroupSettings[script].setup_failure_code).text);
  }
}

// The folders above the cache folder and the links on the way. False when a
// run would refuse the folder.
bool checkWhoMayChangeCacheFolder(Check& check, const platform::CacheFolder& cache) {
  const char* item = "who may change the cache folder";
  const platform::PathTrust& trust = cache.trust();
  if (trust.trust == platform::Trust::kTrusted) {
    report(check, Verdict::kOk, item,
           Text("only root and this user can change the folders on the way to %s", check.context.cache_home));
    return true;
  }
  if (trust.trust == platform::Trust::kUntrusted) {
    for (int group = 0; group < kGroupCount; ++group) check.answer[group] = kSetupFailureAnswers[group];
  }
  reportTrust(check, item, trust, "put a folder of their choosing in the cache folder's place", Verdict::kFailure,
              kSetupEffect);
  return trust.trust != platform::Trust::kUntrusted;
}
#endif

// Runs of collectors that share the cache folder take turns by its lock. A
// folder without a lock to give is used without one: a warning, since only
// two collectors sharing it would meet. A missing folder, or something else
// in its place, is the cache folder item's finding.
void checkCacheFolderLock(Check& check, platform::CacheFolder& cache) {
  const char* item = "cache folder lock";
  const char* folder = check.context.cache_home;
  if (!cache.isOpen()) return;
  char reason[platform::kReasonSize];
  platform::LockOutcome outcome = cache.lock(platform::Deadline::after(0), reason);
  if (outcome == platform::LockOutcome::kTaken) {
    report(check, Verdict::kOk, item, "this user can take it: runs of collectors that share the folder take turns");
    return;
  }
  if (outcome == platform::LockOutcome::kStillHeld) {
    char holder[platform::kReasonSize];
    if (!cache.describeLockHolder(holder)) formText(holder, sizeof holder, "another process");
    report(check, Verdict::kInfo, item, Text("held now by %s, a run that shares the folder; runs take turns", holder));
    return;
  }
  char user[platform::kReasonSize];
  platform::userName(user);
  Text fix = outcome == platform::LockOutcome::kUnreadable ? letUserWrite(user, folder) : Text("%s", kProvideLock);
  report(check, Verdict::kWarning, item,
         Text("%s has no lock: %s, so collectors that share it would not take turns", folder, reason), fix);
}

// The cache folder as a run opens it: its way judged first, then its lock.
void checkCacheFolderWay(Check& check) {
  if (check.context.cache_home[0] == '\0') return;
  platform::CacheFolder cache;
  cache.open(check.context.cache_home);
#ifndef _WIN32
  if (!checkWhoMayChangeCacheFolder(check, cache)) return;
#endif
  checkCacheFolderLock(check, cache);
}

void describeFlags(unsigned flags, char* out, size_t size) {
  formText(out, size, "0x%02x", flags);
  const struct {
    unsigned flag;
    const char* name;
  } names[] = {{TRC_ERROR, "error"}, {TRC_FLOW, "flow"}, {TRC_DETAIL, "detail"}};
  size_t used = std::strlen(out);
  const char* separator = " (";
  for (const auto& name : names) {
    if ((flags & name.flag) == 0) continue;
    used += static_cast<size_t>(std::snprintf(out + used, size - used, "%s%s", separator, name.name));
    separator = ", ";
    if (used >= size) return;
  }
  std::snprintf(out + used, size - used, "%s", flags & (TRC_ERROR | TRC_FLOW | TRC_DETAIL) ? ")" : " (no records)");
}

// The words of a KV_TRACE text that are no flag names, quoted and
// separated by commas.
Text unknownFlagWords(const char* text) {
  Text words("%s", "");
  const char* separator = "";
  while (*text != '\0') {
    size_t length = std::strcspn(text, ",");
    char word[kPathSize];
    formText(word, sizeof word, "%.*s", static_cast<int>(length), text);
    bool known = true;
    trace_control::parseFlags(word, &known);
    if (!known) {
      words.add("%s\"%s\"", separator, word);
      separator = ", ";
    }
    text += length;
    if (*text == ',') ++text;
  }
  return words;
}

// The trace library's own open decides, so that the check and the
// collector agree on every file; a file that the trial made goes again.
void checkTraceFile(Check& check) {
  const char* file = platform::environmentValue("KV_TRACE_FILE");
  if (file == nullptr || *file == '\0') {
    report(check, Verdict::kOk, "KV_TRACE_FILE", "not set: records go to standard error");
    return;
  }
  bool existed = platform::fileExists(file);
  char why[platform::kReasonSize];
  platform::TraceFile trial = platform::openTraceFile(file, why, sizeof why);
  if (trial == platform::kNoTraceFile) {
    report(check, Verdict::kWarning, "KV_TRACE_FILE",
           Text("%s cannot be appended to (%s%s): records would go to standard error instead", file,
                existed ? "" : "cannot create it: ", why),
           "let this user write that regular file, or name another");
    return;
  }
  platform::closeTraceFile(trial);
  if (!existed) platform::removeFile(file);
  report(check, Verdict::kOk, "KV_TRACE_FILE", Text("records are appended to %s", file));
}

void checkTrace(Check& check) {
  const char* text = platform::environmentValue("KV_TRACE");
  bool allKnown = true;
  char flags[96];
  describeFlags(trace_control::parseFlags(text, &allKnown), flags, sizeof flags);
  if (text == nullptr) {
    report(check, Verdict::kOk, "KV_TRACE", Text("not set: flags %s, the default", flags));
  } else if (allKnown) {
    report(check, Verdict::kOk, "KV_TRACE", Text("\"%s\": flags %s", text, flags));
  } else {
    report(check, Verdict::kWarning, "KV_TRACE",
           Text("\"%s\": %s is no flag name; the names are error, flow, detail, all and none; in force: %s", text,
                unknownFlagWords(text).text, flags),
           "use a comma-separated list of those names, or a number (decimal, or hexadecimal with 0x)");
  }
  checkTraceFile(check);
}

// Without a time limit the collector waits for a script as long as it runs,
// and reads no request meanwhile.
void checkScriptTimeout(Check& check) {
  const char* timeout = platform::environmentValue("KV_SCRIPT_TIMEOUT");
  int seconds = parseScriptTimeout(timeout);
  constexpr const char* kNoLimit =
      "scripts run without a time limit: a script that hangs holds every later request of the agent";
  if (timeout == nullptr) {
    report(check, Verdict::kInfo, "KV_SCRIPT_TIMEOUT", Text("not set: %s", kNoLimit));
  } else if (!isDecimal(timeout)) {
    report(check, Verdict::kWarning, "KV_SCRIPT_TIMEOUT",
           Text("\"%s\" is not a whole number of seconds: %s", timeout, kNoLimit),
           "set it to a whole number of seconds, or unset it");
  } else if (seconds == 0) {
    report(check, Verdict::kInfo, "KV_SCRIPT_TIMEOUT", Text("0: %s", kNoLimit));
  } else if (readDecimal(timeout) > kMaxScriptTimeoutSeconds) {
    report(check, Verdict::kWarning, "KV_SCRIPT_TIMEOUT",
           Text("%s seconds is beyond the longest limit the collector can watch: %d seconds are in force", timeout,
                seconds),
           Text("set it to at most %d", kMaxScriptTimeoutSeconds));
  } else {
    report(check, Verdict::kOk, "KV_SCRIPT_TIMEOUT",
           Text("%d seconds; a script that runs longer is ended and its request answered 5", seconds));
  }
}

void checkNumbers(Check& check) {
  checkScriptTimeout(check);
  const char* size = platform::environmentValue("CDP_CPCI_INITIAL_SIZE");
  int bytes = rowBufferSizeFromText(size, kDefaultRowBufferSize);
  if (size == nullptr) {
    report(check, Verdict::kOk, "CDP_CPCI_INITIAL_SIZE", Text("not set: %d bytes, the default", bytes));
  } else if (!isDecimal(size)) {
    report(check, Verdict::kWarning, "CDP_CPCI_INITIAL_SIZE",
           Text("\"%s\" is not a number: read as %d bytes", size, bytes), "set it to a number of bytes, or unset it");
  } else {
    report(check, Verdict::kOk, "CDP_CPCI_INITIAL_SIZE", Text("%d bytes", bytes));
  }
  const char* root = platform::registryRoot();
  if (root == nullptr) return;
  const char* variable = platform::environmentValue("KV_REGISTRY_DIR");
  report(check, Verdict::kOk, "KV_REGISTRY_DIR",
         variable != nullptr && *variable != '\0' ? Text("%s", root) : Text("not set: %s, the default", root));
}

// The closing lines: how each group's data requests would be answered.
int summarize(const Check& check) {
  int unserved = 0;
  for (int group = 0; group < kGroupCount; ++group) {
    const char* name = kAttributeGroups[group].name;
    if (!check.connects) {
      printLine(Text("group %s: would not be registered: the collector would not reach the agent", name));
    } else if (!check.context.setup_ok) {
      printLine(Text("group %s: data requests would be answered %d: the setup is incomplete", name,
                     kGroupSettings[group].setup_failure_code));
    } else if (check.answer[group] != nullptr) {
      printLine(Text("group %s: data requests would be answered %s", name, check.answer[group]));
    } else {
      printLine(Text("group %s: could be served", name));
      continue;
    }
    ++unserved;
  }
  if (unserved == 0) {
    printLine(Text("Every group could be served (%s).", counted(check.warnings, "warning").text));
    return 0;
  }
  printLine(Text("%d of %d groups could not be served (%s, %s).", unserved, kGroupCount,
                 counted(check.failures, "failure").text, counted(check.warnings, "warning").text));
  return 1;
}

}  // namespace

int checkSetup() {
  Check check;
  char user[platform::kReasonSize];
  platform::describeUser(user);
  printLine(Text("kv_client %s: checking the setup as %s; nothing is connected and no script is run.", KV_VERSION,
                 user));
  checkPort(check);
  checkScriptPaths(check, formScriptPaths(check.context));
  checkScripts(check);
  checkWhoMayChangeScripts(check);
  char* home = checkKorvaneHome(check);
  std::free(home);
  checkCacheFolder(check);
  checkCacheFileNames(check);
  checkCacheFolderWay(check);
  checkTrace(check);
  checkNumbers(check);
  int result = summarize(check);
  std::fflush(stdout);
  return result;
}

}  // namespace kv_client
