// SPDX-License-Identifier: Apache-2.0
// Start-up and shutdown of the collector: connecting and registering, forming
// the working paths from TOLVAR_HOME and the Korvane home, handing over to the
// request loop, and running the end-of-collection script after a shutdown.
// A failed path never stops the collector: it clears setup_ok, and every data
// request is answered with an error response from then on.
#include "collector/kv_client.h"

#include <cstdlib>

#include "collector/attribute_groups.h"
#include "collector/collector_script.h"
#include "collector/working_paths.h"
#include "platform/environment.h"
#include "platform/script_runner.h"

KV_TRACE_UNIT();

namespace kv_client {

namespace {

void registerGroups(TraceScope& trace) {
  for (const AttributeGroup& group : kAttributeGroups) {
    if (cp_RegisterAttrGroup(group.name, kGroupVersion, const_cast<char*>(group.tag)) != 0) {
      TRACE_ERROR("Failed to register attr group %s", group.tag);
    }
  }
  if (cp_RegistrationComplete() != 0) TRACE_ERROR("Failed to complete registration");
}

void setUpScriptPaths(CollectorContext& context, TraceScope& trace) {
  ScriptPaths paths = formScriptPaths(context);
  if (paths.tolvar_home == nullptr) {
    TRACE_ERROR("TOLVAR_HOME must be defined on WINDOWS.");
    return;
  }
  if (!paths.script_home_formed) TRACE_ERROR("sprintf failed to create script_home");
  if (!paths.kill_script_formed) TRACE_ERROR("sprintf failed to create kill_script_path");
}

void setUpCacheHome(CollectorContext& context, TraceScope& trace) {
  char* home = nullptr;
  if (get_kv_home(&home) != 0 || home == nullptr) {
    TRACE_ERROR("Unable to determine where Korvane is installed on this host.");
    formCacheHome(context, nullptr);
  } else {
    TRACE_INFO("Korvane is installed at %s.", home);
    if (!formCacheHome(context, home)) TRACE_ERROR("sprintf failed to create cache_home");
  }
  std::free(home);
}

// A script that another user could change is not run, as for data requests.
void runEndOfCollectionScript(const CollectorContext& context, TraceScope& trace) {
  if (!scriptIsTrusted(context.kill_script_path, trace)) return;
  TRACE_DETAIL("Executing command %s", context.kill_script_path);
  const char* arguments[] = {context.kill_script_path, nullptr};
  platform::ScriptOutcome outcome = runCollectorScript(arguments, runDeadline(context.script_timeout_seconds),
                                                       context.script_timeout_seconds, trace);
  endOnTerminationSignal(outcome, context.kill_script_path, trace);
}

}  // namespace

int main(int, char**) {
  TRACE_FUNCTION("kv_client::main");
  // The agent may have started the collector in a state in which it could
  // not learn how its scripts end.
  platform::prepareForScripts();
  CollectorContext context;
  int connected = cp_ConnectToAgent();
  if (connected != 0) {
    TRACE_ERROR("Unable to open connection for Korvane agent");
    return trace.result(connected);
  }
  registerGroups(trace);
  setUpScriptPaths(context, trace);
  setUpCacheHome(context, trace);
  TRACE_INFO("cache_home is %s", context.cache_home);
  TRACE_INFO("script_home is %s", context.script_home);
  context.script_timeout_seconds = parseScriptTimeout(platform::environmentValue("KV_SCRIPT_TIMEOUT"));

  runRequestLoop(context, trace);

  if (context.kill_script_ready && context.shutdown_seen) runEndOfCollectionScript(context, trace);
  TRACE_DETAIL("Out of the loop!");
  return trace.result(0);
}

int get_kv_home(char** home) {
  TRACE_FUNCTION("kv_client::get_kv_home");
  switch (readKorvaneHome(home)) {
    case HomeLookup::kRead:
      return trace.result(0);
    case HomeLookup::kNoKey:
      TRACE_ERROR("Could not open head key");
      break;
    case HomeLookup::kNoValueSize:
      TRACE_ERROR("Failed determining key size");
      break;
    case HomeLookup::kNoMemory:
      TRACE_ERROR("Not enough memory");
      break;
    case HomeLookup::kNoValue:
      TRACE_ERROR("Failed reading key");
      break;
  }
  return trace.result(1);
}

}  // namespace kv_client
