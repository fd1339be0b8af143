// SPDX-License-Identifier: Apache-2.0
// The collector's three attribute groups, in registration order. The tag of
// a group is the text whose address is registered as the group's agData; the
// library hands that pointer back in every request for the group, and the
// collector recognises the group by comparing the text behind it with the
// tags.
#ifndef KV_COLLECTOR_ATTRIBUTE_GROUPS_H
#define KV_COLLECTOR_ATTRIBUTE_GROUPS_H

namespace kv_client {

struct AttributeGroup {
  const char* name;
  const char* tag;
};

enum GroupIndex : int { kEpoch = 0, kEpochAll = 1, kPacketReferences = 2, kGroupCount = 3 };

inline constexpr AttributeGroup kAttributeGroups[kGroupCount] = {
    {"Epoch", "myh1"},
    {"Epoch_All", "myh2"},
    {"Packet_References", "myh3"},
};

inline constexpr int kGroupVersion = 1;

// The index of the group whose tag equals the text behind `agData` (exact,
// case-sensitive, in table order), or -1 for none or a null pointer.
int groupOfRequest(const void* agData);

}  // namespace kv_client

#endif  // KV_COLLECTOR_ATTRIBUTE_GROUPS_H
