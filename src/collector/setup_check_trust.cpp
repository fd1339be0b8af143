// SPDX-License-Identifier: Apache-2.0
// The setup check's items of who may change the scripts and the way to the
// cache folder. On POSIX the judgement is the one a run makes
// (path_trust.h), so that a refusal that the check names is the refusal a
// run meets; a group that may write is a warning, named once for a folder.
// On Windows an account that may write to the script folder or a script's
// file, or delete it, could put a program of its own in a script's place
// (a get_epoch.com is found before get_epoch.bat) for the collector to run.
// A run does not judge access lists, so that is a warning there.
#include "collector/setup_check_trust.h"

#include <cstring>

#include "collector/setup_check_paths.h"
#include "collector/setup_check_scripts.h"
#include "collector/shell_word.h"
#include "platform/path_trust.h"
#include "platform/script_runner.h"

namespace kv_client {

#ifdef _WIN32

namespace {

void judgeAccessList(SetupReport& report, const char* item, const char* path) {
  char who[platform::kReasonSize];
  if (!platform::othersMayWrite(path, who)) {
    report.item(Verdict::kOk, item,
                LineText("only this user, SYSTEM, the Administrators and the installer service can change %s", path));
    return;
  }
  report.item(Verdict::kWarning, item,
              LineText("%s: %s, so another user could put a program of their own in a script's place", path, who),
              keepToUser(path));
}

}  // namespace

void checkWhoMayChangeScripts(SetupReport& report, const CollectorContext& context, bool scriptFolderFound) {
  if (!scriptFolderFound) return;
  judgeAccessList(report, "who may change the script folder", context.script_home);
  for (int script = 0; script < kScriptCount; ++script) {
    char base[kPathSize], path[kPathSize];
    formScriptPath(context, script, base);
    // A script not found is its own item's finding.
    if (!platform::scriptFile(base, path, sizeof path) || std::strcmp(path, base) == 0) continue;
    judgeAccessList(report, LineText("who may change script %s", scriptName(script)), path);
  }
}

void checkWhoMayChangeCacheFolder(SetupReport&, const CollectorContext&, const platform::CacheFolder&) {}

#else

namespace {

LineText trustFix(const platform::PathTrust& trust) {
  ShellWord word(trust.component);
  switch (trust.fix) {
    case platform::TrustFix::kChangeOwner:
      if (std::strcmp(trust.fixOperand, "root") == 0) return LineText("chown root %s", word.text);
      return LineText("chown %s %s", ShellWord(trust.fixOperand).text, word.text);
    case platform::TrustFix::kChangeLinkOwner:
      return LineText("chown -h root %s", word.text);
    case platform::TrustFix::kRemoveOthersWrite:
      return LineText("chmod o-w %s", word.text);
    case platform::TrustFix::kRemoveGroupWrite:
      return LineText("chmod g-w %s", word.text);
    case platform::TrustFix::kRemoveAccessEntries:
      return LineText("setfacl -x %s %s", ShellWord(trust.fixOperand).text, word.text);
    case platform::TrustFix::kClearAccessList:
      return LineText("setfacl -b %s", word.text);
    case platform::TrustFix::kLetSearch: {
      LineText finding("%s", ""), fix("%s", "");
      explainUnreachable(trust.component, finding, fix);
      return fix;
    }
    case platform::TrustFix::kShortenWay:
      return LineText("name the folder by a shorter way, through fewer symbolic links, than %s", word.text);
    case platform::TrustFix::kFindFailure:
      return LineText("find why the system cannot tell what %s is", word.text);
    case platform::TrustFix::kNone:
      break;
  }
  return LineText("let %s belong to root, writable by root alone", word.text);
}

// The line of a way that another user, or a group, could change; `what`
// says what they could do then. A refusal is a `refusal` line with its
// `effect`; a group that may write, a warning.
void reportTrust(SetupReport& report, const char* item, const platform::PathTrust& trust, const char* what,
                 Verdict refusal, const char* effect) {
  bool refused = trust.trust == platform::Trust::kUntrusted;
  bool unjudged = trust.fix == platform::TrustFix::kLetSearch || trust.fix == platform::TrustFix::kShortenWay ||
                  trust.fix == platform::TrustFix::kFindFailure;
  LineText finding = unjudged ? LineText("%s %s: a run trusts no way that it cannot judge to its end, since another "
                                         "user could %s",
                                         trust.component, trust.reason, what)
                              : LineText("%s %s: %s could %s", trust.component, trust.reason,
                                         refused ? "another user" : "the members of its group", what);
  report.item(refused ? refusal : Verdict::kWarning, item, finding, trustFix(trust), refused ? effect : nullptr);
}

// The line of a way that no other user can change, but that stops short of
// `path`, which does not exist or cannot be looked at: what is not there
// cannot be judged.
void reportWayCutShort(SetupReport& report, const char* item, const char* stop) {
  report.item(Verdict::kNotLooked, item,
              LineText("judged only as far as the way goes, which no other user can change: %s", stop));
}

}  // namespace

// Each script and every folder above it; the end-of-collection script's
// refusal keeps only it from running. A run judges a script's way whether
// the script is there or not, as far as the way goes, so that a missing
// script folder below a folder that another user could change is refused
// as well. A folder that its group may write is named once, not for every
// script in it.
void checkWhoMayChangeScripts(SetupReport& report, const CollectorContext& context, bool) {
  if (context.script_home[0] == '\0') return;
  char warned[platform::kTrustPathSize] = "";
  for (int script = 0; script < kScriptCount; ++script) {
    bool endOfCollection = script == kEndOfCollectionScript;
    char path[kPathSize];
    formScriptPath(context, script, path);
    LineText item("who may change script %s", scriptName(script));
    platform::PathTrust trust = platform::verifyFilePath(path);
    if (trust.trust == platform::Trust::kTrusted) {
      char reason[platform::kReasonSize];
      platform::PathKind kind = platform::probePath(path, reason);
      if (kind == platform::PathKind::kRegularFile) {
        report.item(Verdict::kOk, item,
                    LineText("only root and this user can change %s and the folders above it", path));
      } else {
        reportWayCutShort(report, item, pathKindFinding(path, kind, reason));
      }
      continue;
    }
    if (trust.trust == platform::Trust::kGroupWritable) {
      if (std::strcmp(warned, trust.component) == 0) continue;
      formText(warned, sizeof warned, "%s", trust.component);
    }
    if (!endOfCollection && trust.trust == platform::Trust::kUntrusted) {
      report.answer(script, {RunStep::kScriptWay, kSetupFailureAnswers[script]});
    }
    reportTrust(report, item, trust, "put another program in its place",
                endOfCollection ? Verdict::kWarning : Verdict::kFailure,
                endOfCollection ? LineText("%s", kEndOfCollectionEffect)
                                : answeredEffect(script, kSetupFailureAnswers[script]));
  }
}

void checkWhoMayChangeCacheFolder(SetupReport& report, const CollectorContext& context,
                                  const platform::CacheFolder& cache) {
  const char* item = "who may change the cache folder";
  const platform::PathTrust& trust = cache.trust();
  if (trust.trust == platform::Trust::kTrusted && !cache.isOpen()) {
    reportWayCutShort(report, item,
                      LineText("%s did not open: %s", context.cache_home, cache.opening().description));
    return;
  }
  if (trust.trust == platform::Trust::kTrusted) {
    report.item(Verdict::kOk, item,
                LineText("only root and this user can change the folders on the way to %s", context.cache_home));
    return;
  }
  if (trust.trust == platform::Trust::kUntrusted) report.answerEvery(setupFailureAt(RunStep::kCacheFolderWay));
  reportTrust(report, item, trust, "put a folder of their choosing in the cache folder's place", Verdict::kFailure,
              kSetupEffect);
}

#endif

}  // namespace kv_client
