// SPDX-License-Identifier: Apache-2.0
// The setup check's finding of a folder that is not there or cannot be
// reached, and the commands that mend a folder, in the words of this
// system's shell: mkdir, chown and chmod on POSIX; mkdir and icacls, or what
// to change in an access list, on Windows.
#include "collector/setup_check_paths.h"

#include <cstring>

#include "collector/shell_word.h"
#include "platform/path_separator.h"

namespace kv_client {

namespace {

#ifdef _WIN32
constexpr const char* kMakeFolder = "mkdir %s";
#else
constexpr const char* kMakeFolder = "mkdir -p %s";
#endif

// The command that lets this user search `folder`, through the class of its
// mode that `grant` names. With kNone the mode lets it already, and what
// refuses is to be found.
LineText letUserSearch(const char* folder, platform::ModeClass grant) {
  ShellWord word(folder);
  switch (grant) {
    case platform::ModeClass::kOwner:
      return LineText("chmod u+x %s", word.text);
    case platform::ModeClass::kGroup:
      return LineText("chmod g+x %s", word.text);
    case platform::ModeClass::kOthers:
      return LineText("chmod o+x %s", word.text);
    case platform::ModeClass::kNone:
      break;
  }
  return LineText("find what refuses this user the search of %s: its access list or a security module's policy",
                  word.text);
}

// The deepest path above `path` at which something stands, when that is no
// folder (a file, a device), so that nothing can be made below it: its path
// into `above` and what it is into `kind`. False when what stands deepest
// is a folder, or cannot be looked at.
bool findNonFolderAbove(const char* path, char (&above)[kPathSize], platform::PathKind* kind) {
  constexpr char kSeparator = KV_PATH_SEPARATOR[0];
  if (!formText(above, sizeof above, "%s", path)) return false;
  size_t end = std::strlen(above);
  char reason[platform::kReasonSize];
  for (;;) {
    // The last name goes, with the separators around it; the root's stays.
    while (end > 0 && above[end - 1] == kSeparator) --end;
    while (end > 0 && above[end - 1] != kSeparator) --end;
    while (end > 1 && above[end - 1] == kSeparator) --end;
    if (end == 0) return false;
    above[end] = '\0';
    *kind = platform::probePath(above, reason);
    if (*kind != platform::PathKind::kMissing) {
      return *kind == platform::PathKind::kRegularFile || *kind == platform::PathKind::kOther;
    }
  }
}

}  // namespace

void explainUnreachable(const char* path, LineText& finding, LineText& fix) {
  char above[kPathSize];
  platform::ModeClass grant;
  if (platform::findUnsearchableFolder(path, above, sizeof above, &grant)) {
    finding.add(": this user may not search %s", above);
    fix = letUserSearch(above, grant);
  } else {
    fix = LineText("let this user search every folder on the way to %s", ShellWord(path).text);
  }
}

void reportNotAFolder(SetupReport& report, const char* item, const char* folder, platform::PathKind kind,
                      const char* reason, const char* effect) {
  LineText finding = pathKindFinding(folder, kind, reason);
  ShellWord word(folder);
  LineText fix(kind == platform::PathKind::kMissing ? kMakeFolder : "move %s away and make a folder there", word.text);
  char above[kPathSize];
  platform::PathKind aboveKind;
  if (kind == platform::PathKind::kMissing && findNonFolderAbove(folder, above, &aboveKind)) {
    finding = LineText("%s cannot be made: %s", folder, pathKindFinding(above, aboveKind, "").text);
    fix = LineText("move %s away, then ", ShellWord(above).text);
    fix.add(kMakeFolder, word.text);
  }
  if (kind == platform::PathKind::kUnreachable) explainUnreachable(folder, finding, fix);
  report.item(Verdict::kFailure, item, finding, fix, effect);
}

#ifdef _WIN32
LineText letUserWrite(const char* folder) {
  char user[platform::kReasonSize];
  platform::userName(user);
  return LineText("icacls %s /grant %s", ShellWord(folder).text, ShellWord(LineText("%s:(OI)(CI)M", user)).text);
}

LineText keepToUser(const char* path) {
  char user[platform::kReasonSize];
  platform::userName(user);
  return LineText("remove the other accounts' write access from the access list of %s, and let it belong to %s",
                  ShellWord(path).text, ShellWord(user).text);
}

LineText keepFromOthers(const char* path, const platform::OthersWriteFix&) { return keepToUser(path); }
#else
LineText letUserWrite(const char* folder) {
  char user[platform::kReasonSize];
  platform::userName(user);
  ShellWord word(folder);
  return LineText("chown %s %s && chmod u+rwx %s", ShellWord(user).text, word.text, word.text);
}

LineText keepToUser(const char* path) {
  char user[platform::kReasonSize];
  platform::userName(user);
  ShellWord word(path);
  return LineText("chmod go-w %s && chown %s %s", word.text, ShellWord(user).text, word.text);
}

LineText keepFromOthers(const char* path, const platform::OthersWriteFix& fix) {
  ShellWord word(path);
  LineText commands("%s", "");
  auto add = [&commands](const LineText& command) {
    commands.add("%s%s", commands.text[0] != '\0' ? " && " : "", command.text);
  };
  if (fix.removeModeWrite) add(LineText("chmod go-w %s", word.text));
  if (fix.clearAccessLists) {
    add(LineText("setfacl -b %s", word.text));
  } else if (fix.accessEntries[0] != '\0') {
    add(LineText("setfacl -x %s %s", ShellWord(fix.accessEntries).text, word.text));
  }
  if (fix.changeOwner) {
    char user[platform::kReasonSize];
    platform::userName(user);
    add(LineText("chown %s %s", ShellWord(user).text, word.text));
  }
  return commands.text[0] != '\0' ? commands : keepToUser(path);
}
#endif

}  // namespace kv_client
