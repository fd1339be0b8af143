// SPDX-License-Identifier: Apache-2.0
// Connecting the library to a fuzz run's TestAgent with the collector's
// groups, and the run's shared checks.
#include "collector_connection.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "collector/attribute_groups.h"
#include "cpci/cpci.h"
#include "platform/trace_control.h"

using namespace cpci;

namespace {

// Drops every trace record it is handed; silenceTrace installs it as the sink.
void discardRecord(const char*, int, const char*, void*) {}

}  // namespace

void silenceTrace() {
  // Zero flags turn off the conditional records; the sink set next swallows the unconditional
  // ones.
  trace_control::setFlags(0);
  trace_control::setSink(discardRecord, nullptr);
}

bool connectAsCollector(TestAgent& agent) {
  cp_setPort(agent.port());
  if (cp_ConnectToAgent() != 0 || !agent.accept()) return false;
  for (const kv_client::AttributeGroup& group : kv_client::kAttributeGroups) {
    // Each group's tag text is registered as its agData, which groupOfRequest later compares
    // against.
    if (cp_RegisterAttrGroup(group.name, kv_client::kGroupVersion, const_cast<char*>(group.tag)) != 0) return false;
  }
  std::string registration;
  // Reading the registration line here leaves only responses on the wire for later reads by the
  // agent.
  return cp_RegistrationComplete() == 0 && agent.readLine(&registration);
}

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}
