// SPDX-License-Identifier: Apache-2.0
// Reading a command script's cache file into rows of the requested group,
// and the fixed rows that stand for a status-one Epoch_All run and a missing
// Packet_References cache file.
#include "collector/cache_reader.h"

#include "cpci/cpci.h"
#include "foundation/trace_scope.h"
#include "platform/text_file.h"

KV_TRACE_UNIT();

namespace kv_client {

namespace {

// What the reader does per group kind.
struct KindRules {
  int refusedCode;             // result when the library refuses a row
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

// Hands over one split line; 0 when accepted, the kind's code when refused.
int handOverRow(const CacheFields& fields, int columns, const KindRules& rules, const char* id,
                TraceScope& trace) {
  const char* values[kMaxCacheColumns + 1];
  for (int column = 0; column < columns; ++column) values[column] = fields.field[column];
  int count = columns;
  if (rules.appendsConstantOne) values[count++] = "1";
  if (cp_SetAttributeValues(values, count, id) == 0) return 0;
  TRACE_ERROR("%s", rules.refusedRecord);
  return rules.refusedCode;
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

// Every line of the open file becomes a row; the result is that of the last
// row, or the kind's code when the file could not be read to its end, so
// that rows read before a read error never go out as a complete answer.
int readRows(platform::TextFileReader& file, const char* id, const char* cache_file, const int* widths,
             int columns, const KindRules& rules, TraceScope& trace) {
  TRACE_DETAIL("Parsing cache %s", cache_file);
  char line[kCacheLineSize];
  CacheFields fields;
  int result = 0;
  while (file.readLine(line, kCacheLineSize)) {
    TRACE_DETAIL("Parsing line %s", line);
    if (splitCacheLine(line, widths, columns, &fields) == 0) continue;
    result = handOverRow(fields, columns, rules, id, trace);
  }
  if (file.atEnd()) {
    TRACE_DETAIL("Cache file was read successfully");
  } else {
    TRACE_ERROR("I/O error while feof(%s)", cache_file);
    result = rules.refusedCode;
  }
  file.close();
  return result;
}

}  // namespace

int setValsFromCache(const char* id, const platform::CacheFolder& folder, const char* cache_file, const int* widths,
                     int columns, int group_kind, bool status_one, bool* cache_seen) {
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
  *cache_seen = true;
  return trace.result(readRows(file, id, cache_file, widths, columns, *rules, trace));
}

}  // namespace kv_client
