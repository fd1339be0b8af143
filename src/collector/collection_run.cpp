// SPDX-License-Identifier: Apache-2.0
// The collection run: the answer to one data request. It checks the input
// that the group needs, names the cache file after the request id, runs the
// group's command script and waits for it, has the cache file read into rows,
// deletes the file, and answers with the data response or with an error
// response carrying one of the collector's result codes:
//   1 the script left no cache file (Epoch, Epoch_All)
//   2, 3, 4 setup incomplete, a row refused, or a cache file that is not
//     read or not removed before the run (Epoch_All, Epoch,
//     Packet_References; 4 also when the input file cannot be written)
//   5 file name or command too long, or the script failed or outran its
//     time limit
//   6 invalid input
#include "collector/kv_client.h"

#include <cstring>

#include "collector/attribute_groups.h"
#include "collector/cache_reader.h"
#include "collector/collector_script.h"
#include "collector/group_settings.h"
#include "platform/file_name.h"
#include "platform/text_file.h"

namespace kv_client {

namespace {

enum : int {
  kScriptFailed = 5,
  kInvalidInput = 6,
};

// State of one data request; nothing carries over to the next.
struct RunState {
  // KV_SCRIPT_TIMEOUT from the run's start: the script and every wait of the
  // run take what is left of it.
  platform::Deadline deadline;
  int result_code = 0;
  int script_status = 0;
  bool status_one = false;
  bool cache_seen = false;
  char cache_file[kPathSize] = "";  // empty: not formed
  char command[kPathSize] = "";     // the script path and its arguments, joined by blanks
  char script_path[kPathSize] = "";
  const char* arguments[5] = {};  // argv for the script, null-terminated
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
  return formText(run.cache_file, kPathSize, settings.cache_file_format, context.cache_home, id);
}

// The script path and argv: the request id, and for Epoch the stored FAMUUID
// and REPUUID values. The command, joined by single blanks, must fit.
bool formCommand(RunState& run, int group, const CollectorContext& context, const char* id) {
  const GroupSettings& settings = kGroupSettings[group];
  if (context.script_home[0] == '\0') return false;
  if (!formText(run.script_path, kPathSize, "%s%s", context.script_home, settings.script)) return false;
  run.arguments[0] = run.script_path;
  run.arguments[1] = id;
  if (group != kEpoch) return formText(run.command, kPathSize, "%s %s", run.script_path, id);
  run.arguments[2] = context.fam_uuid;
  run.arguments[3] = context.rep_uuid;
  return formText(run.command, kPathSize, "%s %s %s %s", run.script_path, id, context.fam_uuid,
                  context.rep_uuid);
}

// Whatever stands at the cache file's name before the script runs is stale:
// a file that an earlier run could not delete, or something put there (a
// link, a hard link). It goes, so that only what this run makes is read.
// False when it cannot go (a folder, an immutable file): the run must not
// read it as this run's result.
bool removeStaleCacheFile(const RunState& run, TraceScope& trace) {
  platform::FileResult removal = platform::removeFile(run.cache_file);
  if (removal.outcome == platform::FileOutcome::kDone) TRACE_DETAIL("Removed stale cache %s", run.cache_file);
  if (removal.outcome != platform::FileOutcome::kFailed) return true;
  TRACE_ERROR("Could not remove stale cache %s: %s", run.cache_file, removal.description);
  return false;
}

// Packet_References hands its CONCAT value to the script in the cache file
// itself, created new so that it is written through no planted name. A file
// that could not be written in full is never given to it.
void writeInputFile(RunState& run, const CollectorContext& context, TraceScope& trace) {
  if (removeStaleCacheFile(run, trace) && platform::writeNewTextFile(run.cache_file, context.concat_text)) return;
  TRACE_ERROR("Could not write cache %s", run.cache_file);
  run.result_code = 4;
}

// Checks the input and forms what the run needs; leaves the result code.
void prepare(RunState& run, int group, const CollectorContext& context, const char* id, TraceScope& trace) {
  const GroupSettings& settings = kGroupSettings[group];
  if (!inputIsValid(group, context, id)) {
    run.result_code = kInvalidInput;
  } else {
    bool cacheFileFormed = formCacheFile(run, settings, context, id);
    bool commandFormed = formCommand(run, group, context, id);
    run.result_code = cacheFileFormed && commandFormed ? 0 : kScriptFailed;
    if (group == kPacketReferences && cacheFileFormed) writeInputFile(run, context, trace);
  }
  if (!context.setup_ok) run.result_code = settings.setup_failure_code;
  if (run.result_code == 0 && group != kPacketReferences && !removeStaleCacheFile(run, trace)) {
    run.result_code = settings.setup_failure_code;
  }
}

void runScript(RunState& run, int group, const CollectorContext& context, TraceScope& trace) {
  if (run.result_code != 0) {
    TRACE_DETAIL("Invalid input data received");
    return;
  }
  TRACE_DETAIL("Executing command %s", run.command);
  platform::ScriptOutcome outcome = runCollectorScript(run.arguments, run.deadline, context.script_timeout_seconds, trace);
  // A batch file that could not be given its arguments unchanged did not
  // run: those arguments are invalid input for it.
  if (outcome.refusedCharacter != 0) {
    run.result_code = kInvalidInput;
    return;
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
// or a link, FIFO or device that it refused) as well. A folder stays.
void removeCacheFile(RunState& run, TraceScope& trace) {
  if (run.cache_file[0] == '\0') return;
  if (!run.cache_seen) run.cache_seen = platform::fileExists(run.cache_file);
  if (run.cache_seen && platform::removeFile(run.cache_file).outcome == platform::FileOutcome::kFailed) {
    TRACE_ERROR("Could not remove cache %s", run.cache_file);
  }
}

void answer(const RunState& run, const char* id, TraceScope& trace) {
  if (run.result_code != 0) {
    cp_SendError(run.result_code, id);
    return;
  }
  if (cp_SendData(id) != 0) TRACE_ERROR("Failed to send data");
}

}  // namespace

void runCollection(const CollectorContext& context, const CPRequest& request, TraceScope& trace) {
  TRACE_DETAIL("Received CP_COLLECTDATA");
  int group = groupOfRequest(request.agData);
  // The library hands out data requests only with an id and only for the
  // groups registered at start-up.
  if (group < 0 || request.id == nullptr) return;
  const GroupSettings& settings = kGroupSettings[group];
  RunState run;
  run.deadline = runDeadline(context.script_timeout_seconds);
  prepare(run, group, context, request.id, trace);
  runScript(run, group, context, trace);
  if (run.result_code == 0) {
    run.result_code = setValsFromCache(request.id, run.cache_file, settings.widths, settings.columns,
                                       settings.group_kind, run.status_one, &run.cache_seen);
  }
  removeCacheFile(run, trace);
  answer(run, request.id, trace);
}

}  // namespace kv_client
