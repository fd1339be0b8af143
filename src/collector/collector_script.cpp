// The collector's way of starting a script: through the platform's script
// runner, with the time limit read at start-up.
#include "collector/collector_script.h"

namespace kv_client {

int parseScriptTimeout(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  long seconds = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    seconds = seconds * 10 + (*p - '0');
    if (seconds > kMaxScriptTimeoutSeconds) seconds = kMaxScriptTimeoutSeconds;
  }
  return static_cast<int>(seconds);
}

platform::ScriptOutcome runCollectorScript(const char* const* arguments, int timeoutSeconds, TraceScope& trace) {
  platform::ScriptOutcome outcome = platform::runScript(arguments[0], arguments, timeoutSeconds);
  if (outcome.timedOut) {
    TRACE_ERROR("Script %s exceeded the time limit of %d seconds", arguments[0], timeoutSeconds);
  }
  return outcome;
}

}  // namespace kv_client
