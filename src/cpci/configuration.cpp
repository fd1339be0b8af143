// SPDX-License-Identifier: Apache-2.0
// The library's configuration calls: providers reach the configuration
// module only through these two, which answer exactly what it answers.
#include "config/config_data.h"
#include "cpci.h"
#include "foundation/trace_scope.h"

using namespace cpci;

KV_TRACE_UNIT();

const char* cp_GetConfigurationProperty(const char* name) {
  TRACE_FUNCTION("cp_GetConfigurationProperty");
  const char* value = getConfigurationProperty(name);
  trace.result(value != nullptr ? 0 : -1);
  return value;
}

const char* cp_GetSubnodeConfigurationProperty(const char* name, const char* type, const char* key) {
  TRACE_FUNCTION("cp_GetSubnodeConfigurationProperty");
  const char* value = getSubnodeConfigurationProperty(name, type, key);
  trace.result(value != nullptr ? 0 : -1);
  return value;
}
