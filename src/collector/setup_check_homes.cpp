// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the agent's home and the Korvane home. A home
// that is not set or cannot be read leaves the setup incomplete, which every
// group's data requests would be answered with; a relative one is a warning,
// since the person running the check cannot see the folder that the agent
// starts the collector in.
#include "collector/setup_check_homes.h"

#include <cstdlib>
#include <cstring>

#include "collector/setup_check_paths.h"
#include "collector/shell_word.h"
#include "collector/working_paths.h"
#include "platform/path_separator.h"
#include "platform/registry.h"

namespace kv_client {

namespace {

// A relative path is resolved against the folder that the agent starts the
// collector in, which the person running the check cannot see.
void warnIfRelative(SetupReport& report, const char* item, const char* path, const char* fix) {
  if (platform::isAbsolutePath(path)) return;
  report.item(Verdict::kWarning, item,
              LineText("\"%s\" is a relative path: the collector would resolve it against whatever folder the agent "
                       "starts it in",
                       path),
              fix);
}

// The Korvane home that `home` names, once the registry value was read.
void checkKorvaneFolder(SetupReport& report, const char* home, const char* location, const char* fix) {
  report.item(Verdict::kOk, "registry value", LineText("%s names the Korvane home \"%s\"", location, home));
  warnIfRelative(report, "Korvane home", home, LineText("store the Korvane home as an absolute path in %s", location));
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(home, reason);
  if (kind == platform::PathKind::kFolder) {
    report.item(Verdict::kOk, "Korvane home", LineText("%s is a folder", home));
    return;
  }
  LineText finding = pathKindFinding(LineText("\"%s\"", home), kind, reason);
  // A home out of this user's reach needs no other registry value, but the
  // search of the folder above it that this user may not search.
  LineText homeFix("%s", fix);
  if (kind == platform::PathKind::kUnreachable) explainUnreachable(home, finding, homeFix);
  report.item(Verdict::kFailure, "Korvane home", finding, homeFix);
}

}  // namespace

void checkAgentHome(SetupReport& report, CollectorContext& context) {
  ScriptPaths paths = formScriptPaths(context);
  if (paths.tolvar_home == nullptr) {
    report.item(Verdict::kFailure, "TOLVAR_HOME", "not set",
                "set TOLVAR_HOME to the agent's home, the folder that holds pelmar6/",
                LineText("%s, and end_collector would never run", kSetupEffect));
    return;
  }
  report.item(Verdict::kOk, "TOLVAR_HOME", paths.tolvar_home);
  warnIfRelative(report, "TOLVAR_HOME", paths.tolvar_home, "set TOLVAR_HOME to the agent's home as an absolute path");
  if (!paths.script_home_formed || !paths.kill_script_formed) {
    report.item(Verdict::kFailure, "script paths",
                LineText("%s would be longer than %d characters", LineText(kKillScriptFormat, "$TOLVAR_HOME").text,
                         kPathSize - 1),
                kShorterAgentHome, kSetupEffect);
  }
}

namespace {

// What stands for the Korvane home in a fix, for the person to replace: left
// as it is, the shell (sh and cmd alike) refuses the whole line, taking the
// "<" and ">" for redirections, so that nothing runs and no value is stored.
constexpr const char* kHomePlaceholder = "<Korvane home>";

#ifdef _WIN32
// The value stored with reg, cmd's own tool.
LineText storeHome(const char*) {
  return LineText("reg add %s /v %s /t REG_SZ /d %s /f",
                  ShellWord(LineText("HKLM\\%s", kKorvaneKey).text).text, kKorvaneHomeValue, kHomePlaceholder);
}

LineText mendValue(const char* file) { return storeHome(file); }
#else
// The value file written anew, its folder made first.
LineText storeHome(const char* file) {
  return LineText("printf '%%s\\n' %s > %s", kHomePlaceholder, ShellWord(file).text);
}

// The fix of a value that cannot be read, by what stands in its place.
LineText mendValue(const char* file) {
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(file, reason);
  ShellWord word(file);
  switch (kind) {
    case platform::PathKind::kMissing: {
      char folder[kPathSize];
      formText(folder, sizeof folder, "%s", file);
      char* last = std::strrchr(folder, '/');
      if (last != nullptr && last != folder) *last = '\0';
      return LineText("mkdir -p %s && %s", ShellWord(folder).text, storeHome(file).text);
    }
    case platform::PathKind::kRegularFile:
      // Too large, or not readable by this user: written anew, readable.
      return LineText("%s && chmod a+r %s", storeHome(file).text, word.text);
    case platform::PathKind::kUnreachable: {
      LineText finding("%s", ""), fix("%s", "");
      explainUnreachable(file, finding, fix);
      return fix;
    }
    case platform::PathKind::kFolder:
    case platform::PathKind::kOther:
      break;
  }
  return LineText("mv %s %s && %s", word.text, ShellWord(LineText("%s.moved", file).text).text,
                  storeHome(file).text);
}
#endif

}  // namespace

// Reads the Korvane home as start-up does and forms the cache folder from
// it.
void checkKorvaneHome(SetupReport& report, CollectorContext& context) {
  char location[kPathSize];
  if (!platform::describeLocalMachineValue(kKorvaneKey, kKorvaneHomeValue, location, sizeof location)) {
    formText(location, sizeof location, "%s\\%s under HKEY_LOCAL_MACHINE", kKorvaneKey, kKorvaneHomeValue);
  }
  char* home = nullptr;
  char why[kHomeFailureSize] = "";
  HomeLookup lookup = readKorvaneHome(&home, &why);
  if (lookup != HomeLookup::kRead) {
    report.item(Verdict::kFailure, "registry value", why, mendValue(location), kSetupEffect);
    formCacheHome(context, nullptr);
    std::free(home);
    return;
  }
  checkKorvaneFolder(report, home, location, storeHome(location));
  if (!formCacheHome(context, home)) {
    report.item(Verdict::kFailure, "cache folder",
                LineText("%s would be longer than %d characters", LineText(kCacheHomeFormat, home).text, kPathSize - 1),
                kShorterKorvaneHome, kSetupEffect);
  }
  std::free(home);
}

}  // namespace kv_client
