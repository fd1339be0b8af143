// SPDX-License-Identifier: Apache-2.0
// Start-up and shutdown of the collector: connecting and registering, forming
// the working paths from TOLVAR_HOME and the Korvane home, handing over to the
// request loop, and running the end-of-collection script after a shutdown.
// A failed path never stops the collector: it clears setup_ok, and every data
// request is answered with an error response from then on.
#include "collector/kv_client.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "collector/attribute_groups.h"
#include "collector/collector_script.h"
#include "collector/working_paths.h"
#include "platform/environment.h"
#include "platform/path_probe.h"
#include "platform/registry.h"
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

// Keeps the first fault that leaves the setup incomplete, in words, for the
// record of every data request that it refuses; a later one is only traced.
void noteSetupFault(CollectorContext& context, const char* format, ...) KV_PRINTF_FORMAT(2, 3);
void noteSetupFault(CollectorContext& context, const char* format, ...) {
  if (context.setup_fault[0] != '\0') return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(context.setup_fault, sizeof context.setup_fault, format, arguments);
  va_end(arguments);
}

void setUpScriptPaths(CollectorContext& context, TraceScope& trace) {
  ScriptPaths paths = formScriptPaths(context);
  if (paths.tolvar_home == nullptr) {
    TRACE_ERROR("TOLVAR_HOME must be defined on WINDOWS.");
#ifndef _WIN32
    TRACE_ERROR("TOLVAR_HOME is not set in the collector's environment: the agent sets it to its home, the folder "
                "that holds pelmar6/; without it no data request is served and no end-of-collection script runs");
#endif
    noteSetupFault(context, "TOLVAR_HOME is not set");
    return;
  }
  if (!paths.script_home_formed) TRACE_ERROR("sprintf failed to create script_home");
  if (!paths.kill_script_formed) TRACE_ERROR("sprintf failed to create kill_script_path");
  if (!paths.script_home_formed || !paths.kill_script_formed) {
    noteSetupFault(context, "the script paths formed from TOLVAR_HOME %s would be longer than %d characters",
                   paths.tolvar_home, kPathSize - 1);
  }
}

// A home that is there but is no folder is said at once: every cache file
// would fail below it.
void sayHomeFault(const char* home, TraceScope& trace) {
  char reason[platform::kReasonSize];
  platform::PathKind kind = platform::probePath(home, reason);
  if (kind == platform::PathKind::kFolder) return;
  char place[2 * kPathSize];
  if (!platform::describeLocalMachineValue(kKorvaneKey, kKorvaneHomeValue, place, sizeof place)) {
    formText(place, sizeof place, "%s\\%s", kKorvaneKey, kKorvaneHomeValue);
  }
  switch (kind) {
    case platform::PathKind::kMissing:
      TRACE_ERROR("Korvane home %s, named by %s, does not exist: no cache file can be made below it", home, place);
      break;
    case platform::PathKind::kRegularFile:
      TRACE_ERROR("Korvane home %s, named by %s, is a file, not a folder: no cache file can be made below it", home,
                  place);
      break;
    case platform::PathKind::kUnreachable:
      TRACE_ERROR("Korvane home %s, named by %s, cannot be looked at: %s", home, place, reason);
      break;
    default:
      TRACE_ERROR("Korvane home %s, named by %s, is no folder: no cache file can be made below it", home, place);
      break;
  }
}

void setUpCacheHome(CollectorContext& context, TraceScope& trace) {
  char* home = nullptr;
  char why[kHomeFailureSize] = "";
  if (get_kv_home(&home, &why) != 0 || home == nullptr) {
    TRACE_ERROR("Unable to determine where Korvane is installed on this host.");
    formCacheHome(context, nullptr);
    noteSetupFault(context, "the Korvane home was not read: %s", why);
  } else {
    TRACE_INFO("Korvane is installed at %s.", home);
    sayHomeFault(home, trace);
    if (!formCacheHome(context, home)) {
      TRACE_ERROR("sprintf failed to create cache_home");
      noteSetupFault(context, "the cache folder formed from the Korvane home %s would be longer than %d characters",
                     home, kPathSize - 1);
    }
  }
  std::free(home);
}

// The working paths in force; one that was not formed is said so, never as
// an empty path.
void tracePaths(const CollectorContext& context, TraceScope& trace) {
  if (context.cache_home[0] != '\0') {
    TRACE_INFO("cache_home is %s", context.cache_home);
  } else {
    TRACE_ERROR("cache_home is not formed: no data request is served");
  }
  if (context.script_home[0] != '\0') {
    TRACE_INFO("script_home is %s", context.script_home);
  } else {
    TRACE_ERROR("script_home is not formed: no data request is served");
  }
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
  tracePaths(context, trace);
  context.script_timeout_seconds = parseScriptTimeout(platform::environmentValue("KV_SCRIPT_TIMEOUT"));

  runRequestLoop(context, trace);

  if (context.kill_script_ready && context.shutdown_seen) runEndOfCollectionScript(context, trace);
  TRACE_DETAIL("Out of the loop!");
  return trace.result(0);
}

int get_kv_home(char** home) { return get_kv_home(home, nullptr); }

int get_kv_home(char** home, char (*why)[kHomeFailureSize]) {
  TRACE_FUNCTION("kv_client::get_kv_home");
  char reason[kHomeFailureSize] = "";
  HomeLookup lookup = readKorvaneHome(home, &reason);
  switch (lookup) {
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
  TRACE_ERROR("The Korvane home cannot be read: %s", reason);
  if (why != nullptr) std::memcpy(*why, reason, sizeof reason);
  return trace.result(1);
}

}  // namespace kv_client
