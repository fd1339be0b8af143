// SPDX-License-Identifier: Apache-2.0
// Reading a command script's cache file into the streamed rows of the
// requested group, and the fixed rows that stand for a status-one Epoch_All
// run and a missing Packet_References cache file.
#include "collector/cache_reader.h"

#include "cpci/cpci.h"
#include "foundation/trace_scope.h"
#include "platform/text_file.h"

KV_TRACE_UNIT();

namespace kv_client {

namespace {

// What the reader does per group kind.
struct KindRules {
  int refusedCode;             // result when the library refuses a row or the response
  const char* refusedRecord;   // error record then
  bool appendsConstantOne;     // each row ends with the constant "1"
};

const KindRules* rulesOf(int group_kind) {
  static const KindRules kRules[] = {
      {2, "Error setting attribute Epoch_All values", false},
      {3, "Error setting Epoch attribute values", false},
      {4, "Error setting Pkt_Refs attribute values", true},
  };
  if (group_kind < kKindEpochAll || group_kind > kKindPacketReferences) return nullptr;
  return &kRules[group_kind - kKindEpochAll];
}

constexpr int kUnusableArguments = 5;
constexpr int kPastTimeLimit = 5;
constexpr int kCacheMissing = 1;

// A fixed row: `emptyCount` empty values and then "2".
int handOverFixedRow(int emptyCount, const char* id) {
  const char* values[kMaxCacheColumns + 1];
  for (int i = 0; i < emptyCount; ++i) values[i] = "";
  values[emptyCount] = "2";
  return cp_SetAttributeValues(values, emptyCount + 1, id);
}

int handOverStatusOneRow(const char* id, int group_kind, TraceScope& trace) {
  if (group_kind != kKindEpochAll) return kUnusableArguments;
  if (handOverFixedRow(11, id) == 0) return 0;
  TRACE_ERROR("%s", rulesOf(group_kind)->refusedRecord);
  return rulesOf(group_kind)->refusedCode;
}

int handOverMissingCacheRow(const char* id, const char* cache_file, int group_kind, TraceScope& trace) {
  if (group_kind != kKindPacketReferences) {
    TRACE_ERROR("Cache %s not found", cache_file);
    return kCacheMissing;
  }
  TRACE_DETAIL("Cache %s not found", cache_file);
  if (handOverFixedRow(12, id) == 0) return 0;
  TRACE_DETAIL("Error setting Pkt_Refs attribute values");
  return rulesOf(group_kind)->refusedCode;
}

// A cache file that is there but is not read: no regular file stands at its
// name (a link, FIFO, device or folder), or it could not be opened.
int refuseCacheFile(const char* cache_file, const platform::FileResult& opened, const KindRules& rules,
                    TraceScope& trace) {
  if (opened.outcome == platform::FileOutcome::kNotRegularFile) {
    TRACE_ERROR("Cache %s is %s, not a regular file", cache_file, opened.description);
  } else {
    TRACE_ERROR("Could not open cache %s: %s", cache_file, opened.description);
  }
  return rules.refusedCode;
}

// Each line as the library cuts it, for the detail trace.
void traceLine(const char* line, size_t length, void* context) {
  TraceScope& trace = *static_cast<TraceScope*>(context);
  TRACE_DETAIL("Parsing line %.*s", static_cast<int>(length), line);
}

// Streams the open file into the response, a block at a time; the result is
// the kind's code when the file could not be read to its end or changed
// while it was read, so that a cut file never goes out as a whole answer.
int streamRows(platform::TextFileReader& file, const char* id, const char* cache_file, const int* widths,
               int columns, const KindRules& rules, const platform::Deadline& deadline, CacheReading* reading,
               TraceScope& trace) {
  TRACE_DETAIL("Parsing cache %s", cache_file);
  static const char* const kConstantOne[] = {"1"};
  CPCacheLayout layout{columns, widths, kConstantOne, rules.appendsConstantOne ? 1 : 0,
                       trace.on(TRC_DETAIL) ? traceLine : nullptr, &trace};
  if (cp_BeginDataResponse(id, &layout, file.size(), &reading->response) != CP_OK) {
    TRACE_ERROR("%s", rules.refusedRecord);
    return rules.refusedCode;
  }
  // An agent that stops reading holds the run no longer than its limit:
  // the response is cut then, and the run ends as after a read failure.
  if (deadline.isSet()) cp_SetDataResponseTimeLimit(reading->response, deadline.remainingMilliseconds());
  for (;;) {
    if (deadline.passed()) {
      reading->past_deadline = true;
      return kPastTimeLimit;
    }
    size_t room = 0;
    char* space = cp_CacheTextSpace(reading->response, &room);
    long got = file.read(space, room);
    if (got < 0) {
      TRACE_ERROR("I/O error while feof(%s)", cache_file);
      return rules.refusedCode;
    }
    int fed = got > 0 ? cp_StreamCacheText(reading->response, static_cast<size_t>(got))
                      : cp_EndCacheText(reading->response);
    // A response that cannot reach the agent is not read on: ending it
    // tells the run so. One cut at the time limit is the run's time limit.
    if (fed == CP_ERR_WRITE && deadline.passed()) {
      reading->past_deadline = true;
      return kPastTimeLimit;
    }
    if (fed == CP_ERR_WRITE) return 0;
    if (fed != CP_OK) {
      TRACE_ERROR("%s", rules.refusedRecord);
      return rules.refusedCode;
    }
    if (got == 0) break;
  }
  if (!file.readUnchanged()) {
    TRACE_ERROR("Cache %s changed while it was read", cache_file);
    return rules.refusedCode;
  }
  TRACE_DETAIL("Cache file was read successfully");
  return 0;
}

}  // namespace

int setValsFromCache(const char* id, const platform::CacheFolder& folder, const char* cache_file, const int* widths,
                     int columns, int group_kind, bool status_one, const platform::Deadline& deadline,
                     CacheReading* reading) {
  TRACE_FUNCTION("kv_client::setValsFromCache");
  const KindRules* rules = rulesOf(group_kind);
  const char* name = folder.nameOf(cache_file);
  if (rules == nullptr || columns < 2 || columns > kMaxCacheColumns || name == nullptr) {
    return trace.result(kUnusableArguments);
  }
  if (status_one) return trace.result(handOverStatusOneRow(id, group_kind, trace));
  platform::TextFileReader file;
  platform::FileResult opened = file.open(folder, name);
  if (opened.outcome == platform::FileOutcome::kMissing) {
    return trace.result(handOverMissingCacheRow(id, cache_file, group_kind, trace));
  }
  if (opened.outcome != platform::FileOutcome::kDone) {
    return trace.result(refuseCacheFile(cache_file, opened, *rules, trace));
  }
  reading->cache_seen = true;
  return trace.result(streamRows(file, id, cache_file, widths, columns, *rules, deadline, reading, trace));
}

}  // namespace kv_client
