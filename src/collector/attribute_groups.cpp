// SPDX-License-Identifier: Apache-2.0
// Recognising a request's attribute group by the tag behind its agData.
#include "collector/attribute_groups.h"

#include <cstring>

namespace kv_client {

int groupOfRequest(const void* agData) {
  if (agData == nullptr) return -1;
  const char* tag = static_cast<const char*>(agData);
  for (int group = 0; group < kGroupCount; ++group) {
    if (std::strcmp(tag, kAttributeGroups[group].tag) == 0) return group;
  }
  return -1;
}

}  // namespace kv_client
