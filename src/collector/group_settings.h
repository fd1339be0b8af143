// SPDX-License-Identifier: Apache-2.0
// What a collection run does for each attribute group: the reader's group
// kind, columns and column widths, the cache file name, the command script
// and the code of an incomplete setup. Indexed like kAttributeGroups.
#ifndef KV_COLLECTOR_GROUP_SETTINGS_H
#define KV_COLLECTOR_GROUP_SETTINGS_H

#include "collector/attribute_groups.h"
#include "collector/cache_reader.h"

namespace kv_client {

struct GroupSettings {
  int group_kind;
  int columns;
  // The cache file's name: the prefix, the request id and the suffix.
  const char* cache_file_prefix;
  const char* cache_file_suffix;
  const char* script;
  int setup_failure_code;
  int widths[kMaxCacheColumns];
};

inline constexpr GroupSettings kGroupSettings[kGroupCount] = {
    {kKindEpoch, 9, "epochdp", ".log", "get_one_epoch", 3, {256, 256, 12, 5, 5, 5, 50, 50, 50}},
    {kKindEpochAll, 12, "epoch", ".log", "get_epoch", 2, {256, 256, 12, 12, 5, 5, 5, 50, 50, 50, 128, 1}},
    {kKindPacketReferences, 12, "pktref", ".log", "list_one_pkt", 4,
     {1023, 1023, 5, 32, 256, 12, 64, 50, 50, 50, 1023, 256}},
};

}  // namespace kv_client

#endif  // KV_COLLECTOR_GROUP_SETTINGS_H
