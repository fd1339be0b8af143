// SPDX-License-Identifier: Apache-2.0
// The collection run: the answer to one data request. It checks the input
// that the group needs, names the cache file after the request id, runs the
// group's command script and waits for it, has the cache file read into rows
// (streamed into the response as it is read), deletes the file, and answers
// with the data response or with an error response carrying one of the
// collector's result codes:
//   1 the script left no cache file (Epoch, Epoch_All)
//   2, 3, 4 setup incomplete, a row refused, a cache file that is not
//     read or not removed before the run, or a script or cache folder that
//     another user than root and the collector's own could change
//     (Epoch_All, Epoch, Packet_References; 4 also when the input file
//     cannot be written)
//   5 file name or command too long, or the script failed or the run
//     outran its time limit (waiting for the cache folder and reading the
//     cache file included)
//   6 invalid input
//
// Every operation on the cache file goes through the cache folder that the
// run opened after judging the way to it, and holds the folder's lock from
// the removal of a stale file to the deletion of the run's own, so that
// collectors sharing the folder take turns.
#include "collector/kv_client.h"

#include <cstring>

#include "collector/attribute_groups.h"
#include "collector/cache_reader.h"
#include "collector/collector_script.h"
#include "collector/group_settings.h"
#include "collector/working_paths.h"
#include "platform/cache_folder.h"
#include "platform/deadline.h"
#include "platform/file_name.h"
#include "platform/path_trust.h"
#include "platform/text_file.h"

namespace kv_client {

namespace {

enum : int {
  kScriptFailed = 5,
  kInvalidInput = 6,
};

// A wait for the cache folder's lock that lasts longer is traced, with the
// process that holds it.
constexpr int64_t kLockGraceMilliseconds = 1000;

// State of one data request; nothing carries over to the next but the
// cache folder, which the request loop holds open between runs.
struct RunState {
  // The texts start empty; the rest of their room is not cleared, since
  // every run forms them anew.
  explicit RunState(platform::CacheFolder& cacheFolder) : folder(cacheFolder) {
    cache_file[0] = '\0';
    script_path[0] = '\0';
  }

  // KV_SCRIPT_TIMEOUT from the run's start: the script, the reading of its
  // cache file and every wait of the run take what is left of it.
  platform::Deadline deadline;
  int result_code = 0;
  int script_status = 0;
  bool status_one = false;
  CacheReading reading;  // cache_seen, and the response once the file opened
  char cache_file[kPathSize];  // empty: not formed
  char script_path[kPathSize];
  const char* arguments[5] = {};  // argv for the script, null-terminated
  const char* cache_name = nullptr;  // the cache file's name in the folder
  platform::CacheFolder& folder;
};

// The id names the cache file: one that cannot stand in a file name of this
// system (a separator, or on Windows a stream's colon, a wildcard and the
// like) is invalid input, refused before any file is touched.
bool inputIsValid(int group, const CollectorContext& context, const char* id) {
  if (!platform::fitsInFileName(id)) return false;
  if (group == kEpoch) return std::strlen(context.fam_uuid) >= 32;
  if (group == kPacketReferences) return context.concat_text[0] != '\0';
  return true;
}

bool formCacheFile(RunState& run, const GroupSettings& settings, const CollectorContext& context,
                   const char* id) {
  if (context.cache_home[0] == '\0') return false;
  return joinText(run.cache_file, kPathSize,
                  {context.cache_home, settings.cache_file_prefix, id, settings.cache_file_suffix});
}

// The script path and argv: the request id, and for Epoch the stored FAMUUID
// and REPUUID values. The command, these joined by single blanks, must fit
// in kPathSize; it is written out only for the detail trace.
bool formCommand(RunState& run, int group, const CollectorContext& context, const char* id) {
  const GroupSettings& settings = kGroupSettings[group];
  if (context.script_home[0] == '\0') return false;
  if (!joinText(run.script_path, kPathSize, {context.script_home, settings.script})) return false;
  run.arguments[0] = run.script_path;
  run.arguments[1] = id;
  if (group == kEpoch) {
    run.arguments[2] = context.fam_uuid;
    run.arguments[3] = context.rep_uuid;
  }
  size_t joinedSize = 0;  // with a blank after each but the last, and the NUL
  for (const char* const* argument = run.arguments; *argument != nullptr; ++argument) {
    joinedSize += std::strlen(*argument) + 1;
  }
  return joinedSize <= kPathSize;
}

// The command that formCommand checked, joined by blanks into `command`.
void joinCommand(const RunState& run, char (&command)[kPathSize]) {
  char* at = command;
  for (const char* const* argument = run.arguments; *argument != nullptr; ++argument) {
    if (at != command) *at++ = ' ';
    size_t length = std::strlen(*argument);
    std::memcpy(at, *argument, length);
    at += length;
  }
  *at = '\0';
}

// Takes the cache folder's lock, waiting for another run of the folder
// within the run's time limit; a wait beyond the grace period is traced with
// the process that holds it. 0, or 5 when the time limit passed first; the
// folder is then closed, so that nothing in it is touched. A folder that has
// no lock to give (one this user may not read, a file system without such
// locks) is used without: the runs of one collector never meet, and those
// of two only where it has none, which the warning record says.
int lockCacheFolder(RunState& run, const CollectorContext& context, TraceScope& trace) {
  char reason[platform::kReasonSize];
  bool graceFirst = !run.deadline.isSet() || run.deadline.remainingMilliseconds() > kLockGraceMilliseconds;
  platform::LockOutcome outcome =
      run.folder.lock(graceFirst ? platform::Deadline::after(kLockGraceMilliseconds) : run.deadline, reason);
  if (outcome == platform::LockOutcome::kStillHeld && graceFirst) {
    char holder[platform::kReasonSize];
    run.folder.describeLockHolder(holder);
    TRACE_DETAIL("Waiting for cache folder %s: its lock is held by %s", context.cache_home, holder);
    outcome = run.folder.lock(run.deadline, reason);
  }
  if (outcome == platform::LockOutcome::kTaken) return 0;
  if (outcome != platform::LockOutcome::kStillHeld) {
    TRACE_WARNING("Cache folder %s has no lock: %s; collectors that share it do not take turns", context.cache_home,
                  reason);
    return 0;
  }
  run.folder.close();
  TRACE_ERROR("Cache folder %s was still locked by another run at the time limit of %d seconds", context.cache_home,
              context.script_timeout_seconds);
  return kScriptFailed;
}

// Opens the cache folder once no other user could change the way to it, and
// takes its lock. 0, or the answer when the folder must not be used: the
// group's code when another user could change the way, 5 when the lock was
// not had within the time limit. The folder's way is the last judging of the
// run's round, which ends before any wait.
// A folder that is missing or does not open is no refusal here: each
// operation in it then fails as it would have on the path.
int takeCacheFolder(RunState& run, const CollectorContext& context, const GroupSettings& settings,
                    platform::JudgingRound& judging, TraceScope& trace) {
  run.folder.open(context.cache_home, korvaneHomeLength(context.cache_home));
  judging.end();
  if (!acceptTrust(run.folder.trust(), "Cache folder", context.cache_home, "not used", trace)) {
    return settings.setup_failure_code;
  }
  run.cache_name = run.folder.nameOf(run.cache_file);
  return lockCacheFolder(run, context, trace);
}

// Whatever stands at the cache file's name before the script runs is stale:
// a file that an earlier run could not delete, or something put there (a
// link, a hard link). It goes, so that only what this run makes is read.
// False when it cannot go (a folder, an immutable file): the run must not
// read it as this run's result.
bool removeStaleCacheFile(const RunState& run, TraceScope& trace) {
  platform::FileResult removal = platform::removeFile(run.folder, run.cache_name);
  if (removal.outcome == platform::FileOutcome::kDone) TRACE_DETAIL("Removed stale cache %s", run.cache_file);
  if (removal.outcome != platform::FileOutcome::kFailed) return true;
  TRACE_ERROR("Could not remove stale cache %s: %s", run.cache_file, removal.description);
  return false;
}

// Packet_References hands its CONCAT value to the script in the cache file
// itself, created new so that it is written through no planted name. A file
// that could not be written in full is never given to it. The reason follows
// the record of the failure, unless the stale file's record gave it.
void writeInputFile(RunState& run, const CollectorContext& context, TraceScope& trace) {
  if (!removeStaleCacheFile(run, trace)) {
    TRACE_ERROR("Could not write cache %s", run.cache_file);
    run.result_code = 4;
    return;
  }
  platform::FileResult written = platform::writeNewTextFile(run.folder, run.cache_name, context.concat_text);
  if (written.outcome == platform::FileOutcome::kDone) return;
  TRACE_ERROR("Could not write cache %s", run.cache_file);
  TRACE_ERROR("Cache %s not written: %s", run.cache_file, written.description);
  run.result_code = 4;
}

// Checks the input and forms what the run needs; judges the script, opens
// and locks the cache folder and writes the input file; leaves the result
// code. Nothing in the cache folder is touched before the folder is locked,
// nor at all when the script or the way to the folder is refused.
void prepare(RunState& run, int group, const CollectorContext& context, const char* id, TraceScope& trace) {
  const GroupSettings& settings = kGroupSettings[group];
  if (!inputIsValid(group, context, id)) {
    run.result_code = kInvalidInput;
  } else {
    bool cacheFileFormed = formCacheFile(run, settings, context, id);
    bool commandFormed = formCommand(run, group, context, id);
    run.result_code = cacheFileFormed && commandFormed ? 0 : kScriptFailed;
    int refusal = 0;
    // The script's way and the cache folder's are judged against one look
    // at what the system reported.
    platform::JudgingRound judging;
    if (commandFormed && context.setup_ok && !scriptIsTrusted(run.script_path, trace)) {
      refusal = settings.setup_failure_code;
    }
    if (refusal == 0 && cacheFileFormed) refusal = takeCacheFolder(run, context, settings, judging, trace);
    if (refusal != 0) {
      run.result_code = refusal;
    } else if (group == kPacketReferences && cacheFileFormed) {
      writeInputFile(run, context, trace);
    }
  }
  if (!context.setup_ok) {
    // The start-up record may be hours old: the trace near the request says why.
    run.result_code = settings.setup_failure_code;
    TRACE_ERROR("Data request %s for %s answered %d: the setup is incomplete: %s", id, kAttributeGroups[group].name,
                run.result_code, context.setup_fault);
  }
  if (run.result_code == 0 && group != kPacketReferences && !removeStaleCacheFile(run, trace)) {
    run.result_code = settings.setup_failure_code;
  }
}

void removeCacheFile(RunState& run, TraceScope& trace);

void runScript(RunState& run, int group, const CollectorContext& context, TraceScope& trace) {
  if (run.result_code != 0) {
    TRACE_DETAIL("Invalid input data received");
    return;
  }
  if (trace.on(TRC_DETAIL)) {
    char command[kPathSize];
    joinCommand(run, command);
    TRACE_DETAIL("Executing command %s", command);
  }
  platform::ScriptOutcome outcome = runCollectorScript(run.arguments, run.deadline, context.script_timeout_seconds, trace);
  // A batch file that could not be given its arguments unchanged did not
  // run: those arguments are invalid input for it.
  if (outcome.refusedCharacter != 0) {
    run.result_code = kInvalidInput;
    return;
  }
  // The collector is asked to end: the script is ended already, and the
  // run's cache file goes before the collector does.
  if (outcome.terminationSignal != 0) {
    removeCacheFile(run, trace);
    endOnTerminationSignal(outcome, run.script_path, trace);
  }
  run.script_status = outcome.status;
  TRACE_DETAIL("\nCommand returned with status %d", run.script_status);
  // A script ended for outrunning the limit failed, whatever status it then
  // chose to end with.
  if (outcome.timedOut) {
    run.result_code = kScriptFailed;
  } else if (run.script_status == 1 && group == kEpochAll) {
    run.status_one = true;
  } else if (run.script_status != 0) {
    run.result_code = kScriptFailed;
  }
}

// Whatever the run leaves at the cache file's name goes, read or not: a file
// that the reader did not open (after a fixed row, a failure before the run,
// or a link, FIFO or device that it refused) as well. A folder stays. Then
// the folder's lock is given back.
void removeCacheFile(RunState& run, TraceScope& trace) {
  bool& cache_seen = run.reading.cache_seen;
  if (run.cache_name != nullptr && !cache_seen) cache_seen = platform::fileExists(run.folder, run.cache_name);
  if (run.cache_name != nullptr && cache_seen) {
    platform::FileResult removal = platform::removeFile(run.folder, run.cache_name);
    if (removal.outcome == platform::FileOutcome::kFailed) {
      TRACE_ERROR("Could not remove cache %s", run.cache_file);
      TRACE_ERROR("Cache %s not removed: %s", run.cache_file, removal.description);
    }
  }
  run.folder.release();
}

// A streamed response is ended, or abandoned with the result code (which
// cuts it when pieces of it have gone out); otherwise the rows set go out
// with cp_SendData, or the error response alone.
void answer(const RunState& run, const GroupSettings& settings, const char* id, TraceScope& trace) {
  CPDataStream* response = run.reading.response;
  if (response != nullptr && run.result_code != 0) {
    cp_AbandonDataResponse(response, run.result_code);
    return;
  }
  if (response != nullptr) {
    int sent = cp_EndDataResponse(response);
    // No memory to close it: the response stays open, as a refused row.
    if (sent == CP_ERR_NO_MEMORY) sent = cp_AbandonDataResponse(response, settings.setup_failure_code);
    if (sent != 0) TRACE_ERROR("Failed to send data");
    return;
  }
  if (run.result_code != 0) {
    cp_SendError(run.result_code, id);
    return;
  }
  if (cp_SendData(id) != 0) TRACE_ERROR("Failed to send data");
}

}  // namespace

void runCollection(const CollectorContext& context, platform::CacheFolder& cacheFolder, const CPRequest& request,
                   TraceScope& trace) {
  TRACE_DETAIL("Received CP_COLLECTDATA");
  int group = groupOfRequest(request.agData);
  // The library hands out data requests only with an id and only for the
  // groups registered at start-up.
  if (group < 0 || request.id == nullptr) return;
  const GroupSettings& settings = kGroupSettings[group];
  RunState run(cacheFolder);
  run.deadline = runDeadline(context.script_timeout_seconds);
  prepare(run, group, context, request.id, trace);
  runScript(run, group, context, trace);
  if (run.result_code == 0) {
    run.result_code = setValsFromCache(request.id, run.folder, run.cache_file, settings.widths, settings.columns,
                                       settings.group_kind, run.status_one, run.deadline, &run.reading);
  }
  if (run.reading.past_deadline) traceTimeLimitExceeded(run.script_path, context.script_timeout_seconds, trace);
  // The file goes before the response's last byte, so that an agent that
  // has the whole response knows it is gone.
  removeCacheFile(run, trace);
  answer(run, settings, request.id, trace);
}

}  // namespace kv_client
