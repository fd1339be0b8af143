// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the cache folder. The folder is tried with a
// file of the check's own name, which no collection run uses (a cache file's
// name starts with a group's prefix); a refusal is told apart by what the
// system gives as its reason, since each has its own fix and its own answers.
// The answers are those of the example scripts, which fail when they cannot
// write their cache file.
#include "collector/setup_check_cache_folder.h"

#include <algorithm>
#include <cstring>

#include "collector/group_settings.h"
#include "collector/setup_check_paths.h"
#include "collector/shell_word.h"
#include "collector/working_paths.h"
#include "platform/deadline.h"
#include "platform/path_probe.h"
#include "platform/trace_output.h"

namespace kv_client {

namespace {

// The trial file in the cache folder: no collection run uses a name that
// does not start with a group's cache file prefix. The process id keeps two
// checks, or one that was ended before it could delete its file, apart.
constexpr const char* kTrialFileFormat = "kv_client-check.%ld.tmp";

#ifdef _WIN32
constexpr const char* kRemountWritable = "make the medium of %s writable";
constexpr const char* kProvideLock =
    "let this user create the folder's lock, a mutex in the Global namespace that another program may have taken";
#else
constexpr const char* kRemountWritable = "mount -o remount,rw %s";
constexpr const char* kProvideLock =
    "keep the Korvane home on a file system with locks (on NFS: mount it with -o local_lock=flock)";
#endif

// What data requests get when files cannot be made in the cache folder:
// Packet_References' input file fails (4) before its script runs, and the
// other scripts cannot write their cache files; a script that fails on it,
// as the example scripts do, is answered 5.
constexpr const char* kUnwritableEffect =
    "Data requests for Packet_References would be answered 4, and for Epoch and Epoch_All 5 (1 where the "
    "script exits 0 without writing its cache file)";
constexpr GroupAnswers kUnwritableAnswers = {
    {{RunStep::kScriptRun, "5"}, {RunStep::kScriptRun, "5"}, {RunStep::kCacheFolderFiles, "4"}}};
// In a folder where nothing is deleted, the input file is written but no
// script can rename its cache file into place (5), and whatever a run
// leaves stays: a later request of the same id meets it as stale.
constexpr const char* kUndeletableEffect =
    "Scripts that rename their cache file into place, as the example scripts do, would fail: data requests "
    "would be answered 5. No file could be deleted from it: a request whose id comes again finds what the "
    "earlier run left at its cache file's name and is answered 3 (Epoch), 2 (Epoch_All) or 4 "
    "(Packet_References, whose input file always stays)";

// A cache file's path must be formed in the collector's 1023 characters and
// be usable on this system: the tighter of the two limits, in words, and
// what a run answers a request whose cache file would be longer.
constexpr bool kSystemLimitIsTighter = kLongestUsablePath < kLongestFormedPath;
constexpr size_t kLongestCacheFilePath = kSystemLimitIsTighter ? kLongestUsablePath : kLongestFormedPath;
constexpr const char* kLongestCacheFilePathUsers =
    kSystemLimitIsTighter ? kLongestUsablePathUsers : "the collector can form";
constexpr const char* kLongerIdsEffect =
    kSystemLimitIsTighter
        ? "Data requests with longer ids would be answered 3 (Epoch), 2 (Epoch_All) or 4 (Packet_References)"
        : "Data requests with longer ids would be answered 5";

// What a run answers a data request of `group` whose cache file would have
// a path of `length` characters, too long: 5 where the collector cannot
// form it, before anything is touched; the group's code where the system
// refuses it, since the stale name cannot be cleared.
RunAnswer tooLongCacheFileAnswer(int group, size_t length) {
  if (length > kLongestFormedPath) return {RunStep::kCacheFileName, "5"};
  return {RunStep::kCacheFolderFiles, kSetupFailureAnswers[group]};
}

// What data requests get where a run cannot clear a cache file's name before
// its script runs: the group's code.
LineText unclearableEffect() { return LineText("%s: no cache file could be cleared before a run", kSetupEffect); }

// The trial in the cache folder failed: the finding and its fix by what
// refused it. On a read-only file system even the removal of a stale cache
// file that is not there fails (EROFS comes before the name is looked up).
void reportUnwritableCacheFolder(SetupReport& report, const char* folder, const char* reason,
                                 platform::WriteRefusal refusal) {
  ShellWord word(folder);
  LineText finding("%s: %s", folder, reason);
  LineText fix("let this user create and delete files in it");
  LineText effect("%s", kUnwritableEffect);
  GroupAnswers answers = kUnwritableAnswers;
  switch (refusal) {
    case platform::WriteRefusal::kReadOnlyFileSystem: {
      char mountPoint[kPathSize];
      if (platform::mountPointOf(folder, mountPoint, sizeof mountPoint)) {
        finding.add(": its file system, mounted at %s, is read-only", mountPoint);
        fix = LineText(kRemountWritable, ShellWord(mountPoint).text);
      } else {
        finding.add(": its file system is read-only");
        fix = LineText("mount its file system read-write, or keep the Korvane home on one that is");
      }
      effect = unclearableEffect();
      answers = setupFailureAt(RunStep::kCacheFolderFiles);
      break;
    }
    case platform::WriteRefusal::kNoPermission:
      fix = letUserWrite(folder);
      break;
    case platform::WriteRefusal::kImmutable:
      finding.add(": it has the immutable attribute");
      fix = LineText("chattr -i %s", word.text);
      break;
    case platform::WriteRefusal::kAppendOnly:
      finding.add(": it has the append-only attribute");
      fix = LineText("chattr -a %s", word.text);
      effect = LineText("%s", kUndeletableEffect);
      answers = scriptFailureAt(RunStep::kScriptRun);
      break;
    case platform::WriteRefusal::kRefusedBySystem:
      finding.add(": the system refuses it, by a security module's policy (SELinux, AppArmor) or the file system");
      fix = LineText("find the refusal in the system's audit log and allow this user to create and delete files in %s",
                     word.text);
      break;
    case platform::WriteRefusal::kNone:
    case platform::WriteRefusal::kOther:
      break;
  }
  report.answerEvery(answers);
  report.item(Verdict::kFailure, "cache folder", finding, fix, effect);
}

// True when a run that opens the cache folder finds nothing there (`cache`,
// opened as a run opens it; `kind`, what the check found there). A missing
// folder holds no stale cache file whose name would need clearing: what
// fails is every file to be made in it. A folder that does not open
// otherwise (something else in its place, a file on the way to it, a folder
// this user may not search) fails every removal in it as well, and so the
// clearing of a stale name before any script runs. Where another user could
// change the way, the folder is not opened at all (that refusal answers
// first), and what stands there tells.
bool runFindsNoCacheFolder(const platform::CacheFolder& cache, platform::PathKind kind) {
  if (cache.trust().trust == platform::Trust::kUntrusted) return kind == platform::PathKind::kMissing;
  return cache.opening().outcome == platform::FileOutcome::kMissing;
}

// The failure of a cache folder where `kind` stands instead (the system gave
// `reason`), with the answers of a run that opens it (`cache`).
void reportNoCacheFolder(SetupReport& report, const char* folder, platform::PathKind kind, const char* reason,
                         const platform::CacheFolder& cache) {
  if (runFindsNoCacheFolder(cache, kind)) {
    report.answerEvery(kUnwritableAnswers);
    reportNotAFolder(report, "cache folder", folder, kind, reason, kUnwritableEffect);
  } else {
    report.answerEvery(setupFailureAt(RunStep::kCacheFolderFiles));
    reportNotAFolder(report, "cache folder", folder, kind, reason, unclearableEffect());
  }
}

// Creates and deletes the trial file in `folder`, a folder. The trial is of
// the folder, whatever the length of the trial file's path: a folder that
// leaves no room for the trial file's name within the longest path the
// collector can use is tried all the same, since a short request id's cache
// file may still fit in it; what the length means for data requests is the
// cache files' item's.
void tryCacheFolder(SetupReport& report, const char* folder) {
  char trialFile[64];
  formText(trialFile, sizeof trialFile, kTrialFileFormat, platform::currentProcessId());
  char reason[platform::kReasonSize];
  platform::WriteRefusal refusal;
  if (platform::tryCreateAndDelete(folder, trialFile, reason, &refusal)) {
    report.item(Verdict::kOk, "cache folder",
                LineText("%s (%zu of %d characters) is a folder in which this user created and deleted a file", folder,
                         std::strlen(folder), kPathSize - 1));
  } else {
    reportUnwritableCacheFolder(report, folder, reason, refusal);
  }
}

}  // namespace

// Scripts write their cache files into the cache folder, the collector
// writes Packet_References' input file there and deletes every file it read.
// A folder whose own path is longer than the collector can use is not
// looked at: the cache files' item says what data requests get.
void checkCacheFolder(SetupReport& report, const CollectorContext& context, const platform::CacheFolder& cache) {
  const char* folder = context.cache_home;
  if (folder[0] == '\0') {
    report.item(Verdict::kNotLooked, "cache folder", "not looked at: there is no Korvane home to form it from");
    return;
  }
  if (std::strlen(folder) > kLongestUsablePath) {
    report.item(Verdict::kNotLooked, "cache folder",
                LineText("not looked at: %s has a path of %zu characters, more than the %zu that %s", folder,
                         std::strlen(folder), kLongestUsablePath, kLongestUsablePathUsers));
    return;
  }
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(folder, reason);
  if (kind != platform::PathKind::kFolder) {
    reportNoCacheFolder(report, folder, kind, reason, cache);
    return;
  }
  tryCacheFolder(report, folder);
  char who[platform::kReasonSize];
  platform::OthersWriteFix fix;
  if (platform::othersMayWrite(folder, who, &fix, korvaneHomeLength(folder))) {
    report.item(
        Verdict::kWarning, "cache folder",
        LineText("%s: %s, so another user could plant links or files there under the names of cache files", folder, who),
        keepFromOthers(folder, fix));
  }
}

// A cache file's path is the cache folder, the group's prefix, the request
// id and ".log". A run forms it in the collector's 1023 characters and
// answers 5 where it does not fit, before anything is touched; one that
// fits but is longer than the system lets the collector use cannot be
// cleared or written, and the run answers with the group's code (on
// Windows, where that limit is the tighter one). A group for which no id's
// cache file fits is a failure; what room the others leave for an id is
// told when it is less than a UUID's 36 characters, a common form of ids.
void checkCacheFileNames(SetupReport& report, const CollectorContext& context) {
  constexpr size_t kCommonIdLength = 36;
  const char* folder = context.cache_home;
  if (folder[0] == '\0') return;
  GroupAnswers unusable{};    // the answers of the groups that no id fits
  LineText unusableGroups("%s", "");
  int unusableCount = 0;
  size_t room = kLongestCacheFilePath;  // for an id, in the other groups' cache files
  for (int group = 0; group < kGroupCount; ++group) {
    const GroupSettings& settings = kGroupSettings[group];
    size_t length =
        std::strlen(folder) + std::strlen(settings.cache_file_prefix) + std::strlen(settings.cache_file_suffix);
    if (length < kLongestCacheFilePath) {
      room = std::min(room, kLongestCacheFilePath - length);
      continue;
    }
    unusable.of[group] = tooLongCacheFileAnswer(group, length + 1);
    unusableGroups.add("%s%s", unusableCount++ > 0 ? " and " : "", kAttributeGroups[group].name);
  }
  if (unusableCount > 0) {
    LineText files("every cache file");
    if (unusableCount < kGroupCount) files.add(" of %s", unusableGroups.text);
    report.answerEvery(unusable);
    report.item(Verdict::kFailure, "cache files",
                LineText("in %s %s would have a path longer than the %zu characters that %s", folder, files.text,
                         kLongestCacheFilePath, kLongestCacheFilePathUsers),
                kShorterKorvaneHome, answersEffect(unusable));
  }
  if (unusableCount == kGroupCount || room >= kCommonIdLength) return;
  report.item(Verdict::kWarning, "cache files",
              LineText("in %s a request id of more than %zu characters gives a cache file a path longer than the %zu "
                       "characters that %s",
                       folder, room, kLongestCacheFilePath, kLongestCacheFilePathUsers),
              kShorterKorvaneHome, kLongerIdsEffect);
}

// Runs of collectors that share the cache folder take turns by its lock. A
// folder without a lock to give is used without one: a warning, since only
// two collectors sharing it would meet. A missing folder, or something else
// in its place, is the cache folder item's finding.
void checkCacheFolderLock(SetupReport& report, const CollectorContext& context, platform::CacheFolder& cache) {
  const char* item = "cache folder lock";
  const char* folder = context.cache_home;
  if (!cache.isOpen()) return;
  char reason[platform::kReasonSize];
  platform::LockOutcome outcome = cache.lock(platform::Deadline::after(0), reason);
  if (outcome == platform::LockOutcome::kTaken) {
    report.item(Verdict::kOk, item, "this user can take it: runs of collectors that share the folder take turns");
    return;
  }
  if (outcome == platform::LockOutcome::kStillHeld) {
    char holder[platform::kReasonSize];
    cache.describeLockHolder(holder);
    report.item(Verdict::kInfo, item,
                LineText("held now by %s, a run that shares the folder; runs take turns", holder));
    return;
  }
  LineText fix = outcome == platform::LockOutcome::kUnreadable ? letUserWrite(folder) : LineText("%s", kProvideLock);
  report.item(Verdict::kWarning, item,
              LineText("%s has no lock: %s, so collectors that share it would not take turns", folder, reason), fix);
}

}  // namespace kv_client
