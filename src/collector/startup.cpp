// Start-up and shutdown of the collector: connecting and registering, forming
// the working paths from TOLVAR_HOME and the Korvane home, handing over to the
// request loop, and running the end-of-collection script after a shutdown.
// A failed path never stops the collector: it clears setup_ok, and every data
// request is answered with an error response from then on.
#include "collector/kv_client.h"

#include <cstdlib>

#include "collector/attribute_groups.h"
#include "collector/collector_script.h"
#include "platform/environment.h"
#include "platform/path_separator.h"
#include "platform/registry.h"

KV_TRACE_UNIT();

namespace kv_client {

namespace {

constexpr const char* kKorvaneKey = "SOFTWARE\\BELTROX\\KORVANE\\2.0";
constexpr const char* kKorvaneHomeValue = "ProductHome";

// The working paths, with the platform's separator.
constexpr const char* kScriptHomeFormat = "%s" KV_PATH_SEPARATOR "pelmar6" KV_PATH_SEPARATOR;
constexpr const char* kKillScriptFormat = "%s" KV_PATH_SEPARATOR "pelmar6" KV_PATH_SEPARATOR "end_collector";
constexpr const char* kCacheHomeFormat =
    "%s" KV_PATH_SEPARATOR "var" KV_PATH_SEPARATOR "cache" KV_PATH_SEPARATOR "global_monitor" KV_PATH_SEPARATOR;

void registerGroups(TraceScope& trace) {
  for (const AttributeGroup& group : kAttributeGroups) {
    if (cp_RegisterAttrGroup(group.name, kGroupVersion, const_cast<char*>(group.tag)) != 0) {
      TRACE_ERROR("Failed to register attr group %s", group.tag);
    }
  }
  if (cp_RegistrationComplete() != 0) TRACE_ERROR("Failed to complete registration");
}

void formScriptPaths(CollectorContext& context, TraceScope& trace) {
  const char* tolvarHome = platform::environmentValue("TOLVAR_HOME");
  if (tolvarHome == nullptr) {
    TRACE_ERROR("TOLVAR_HOME must be defined on WINDOWS.");
    context.setup_ok = false;
    return;
  }
  if (!formText(context.script_home, kPathSize, kScriptHomeFormat, tolvarHome)) {
    TRACE_ERROR("sprintf failed to create script_home");
    context.setup_ok = false;
  }
  if (!formText(context.kill_script_path, kPathSize, kKillScriptFormat, tolvarHome)) {
    TRACE_ERROR("sprintf failed to create kill_script_path");
    context.setup_ok = false;
    return;
  }
  context.kill_script_ready = true;
}

void formCacheHome(CollectorContext& context, TraceScope& trace) {
  char* home = nullptr;
  if (get_kv_home(&home) != 0 || home == nullptr) {
    TRACE_ERROR("Unable to determine where Korvane is installed on this host.");
    context.setup_ok = false;
  } else {
    TRACE_ERROR("Korvane is installed at %s.", home);
    if (!formText(context.cache_home, kPathSize, kCacheHomeFormat, home)) {
      TRACE_ERROR("sprintf failed to create cache_home");
      context.setup_ok = false;
    }
  }
  std::free(home);
}

void runEndOfCollectionScript(const CollectorContext& context, TraceScope& trace) {
  TRACE_DETAIL("Executing command %s", context.kill_script_path);
  const char* arguments[] = {context.kill_script_path, nullptr};
  runCollectorScript(arguments, context.script_timeout_seconds, trace);
}

}  // namespace

int main(int, char**) {
  TRACE_FUNCTION("kv_client::main");
  CollectorContext context;
  int connected = cp_ConnectToAgent();
  if (connected != 0) {
    TRACE_ERROR("Unable to open connection for Korvane agent");
    return trace.result(connected);
  }
  registerGroups(trace);
  formScriptPaths(context, trace);
  formCacheHome(context, trace);
  TRACE_ERROR("cache_home is %s", context.cache_home);
  TRACE_ERROR("script_home is %s", context.script_home);
  context.script_timeout_seconds = parseScriptTimeout(platform::environmentValue("KV_SCRIPT_TIMEOUT"));

  runRequestLoop(context, trace);

  if (context.kill_script_ready && context.shutdown_seen) runEndOfCollectionScript(context, trace);
  TRACE_DETAIL("Out of the loop!");
  return trace.result(0);
}

int get_kv_home(char** home) {
  TRACE_FUNCTION("kv_client::get_kv_home");
  platform::RegistryKey key;
  if (!key.openLocalMachine(kKorvaneKey)) {
    TRACE_ERROR("Could not open head key");
    return trace.result(1);
  }
  size_t size = 0;
  if (!key.queryValue(kKorvaneHomeValue, nullptr, &size)) {
    TRACE_ERROR("Failed determining key size");
    key.close();
    return trace.result(1);
  }
  char* block = static_cast<char*>(std::malloc(size + 1));
  *home = block;
  if (block == nullptr) {
    TRACE_ERROR("Not enough memory");
    key.close();
    return trace.result(1);
  }
  block[0] = '\0';
  if (!key.queryValue(kKorvaneHomeValue, block, &size)) {
    TRACE_ERROR("Failed reading key");
    key.close();
    return trace.result(1);
  }
  // Data stored without a terminating zero ends at its last byte; data with
  // a zero byte ends at the first one.
  block[size] = '\0';
  key.close();
  return trace.result(0);
}

}  // namespace kv_client
