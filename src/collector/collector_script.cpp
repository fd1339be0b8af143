// SPDX-License-Identifier: Apache-2.0
// The collector's way of starting a script: through the platform's script
// runner, with the time limit read at start-up.
#include "collector/collector_script.h"

#include "platform/path_trust.h"
#include "platform/process_signal.h"

namespace kv_client {

// Empty or null text gives 0, which means no limit, and so does any text with a character other
// than a digit: "90" gives 90, "9s" gives 0. The value is held at kMaxScriptTimeoutSeconds after
// each digit, so any further digits leave it at the maximum.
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

// An unset Deadline stands for no limit, and lockCacheFolder checks isSet before asking what
// remains. The seconds are widened to 64 bits before the multiplication by 1000, so a large limit
// cannot overflow int.
platform::Deadline runDeadline(int timeoutSeconds) {
  if (timeoutSeconds <= 0) return platform::Deadline();
  return platform::Deadline::after(static_cast<int64_t>(timeoutSeconds) * 1000);
}

namespace {

constexpr size_t kSignalNameSize = 32;

// A character that a batch file cannot be given, in words.
const char* characterName(char refused) {
  // Any other refused character is named only as "a character".
  switch (refused) {
    case '"':
      return "a double quote (\")";
    case '%':
      return "a percent sign (%)";
    case '\r':
      return "a carriage return";
    case '\n':
      return "a line feed";
    default:
      return "a character";
  }
}

}  // namespace

// An untrusted path is refused with an error record naming the component and the reason. A
// group-writable one is accepted with a warning, and any other trust is accepted without a record.
bool acceptTrust(const platform::PathTrust& trust, const char* what, const char* path, const char* refusal,
                 TraceScope& trace) {
  if (trust.trust == platform::Trust::kUntrusted) {
    TRACE_ERROR("%s %s %s: %s %s", what, path, refusal, trust.component, trust.reason);
    return false;
  }
  if (trust.trust == platform::Trust::kGroupWritable) {
    TRACE_WARNING("%s %s: %s %s", what, path, trust.component, trust.reason);
  }
  return true;
}

bool scriptIsTrusted(const char* path, TraceScope& trace) {
  return acceptTrust(platform::verifyFilePath(path), "Script", path, "not run", trace);
}

platform::ScriptOutcome runCollectorScript(const char* const* arguments, const platform::Deadline& deadline,
                                           int timeoutSeconds, TraceScope& trace) {
  // The outcome is returned as the runner gave it. Each fault it reports is only recorded here,
  // and the caller chooses the result code.
  platform::ScriptOutcome outcome = platform::runScript(arguments[0], arguments, deadline);
  if (outcome.startFailure[0] != '\0') {
    TRACE_ERROR("Script %s could not be started: %s", arguments[0], outcome.startFailure);
  }
  if (outcome.endSignal != 0) {
    char name[kSignalNameSize];
    platform::nameSignal(outcome.endSignal, name, sizeof name);
    TRACE_ERROR("Script %s was ended by signal %s", arguments[0], name);
  }
  if (outcome.timedOut) traceTimeLimitExceeded(arguments[0], timeoutSeconds, trace);
  if (outcome.processesOutsideGroup > 0) {
    TRACE_ERROR("Script %s: %d of its processes had left its process group; they were signalled too, not waited for",
                arguments[0], outcome.processesOutsideGroup);
  }
  // Argument number 0 is the script's own path, so a refusal there is recorded as the path's.
  if (outcome.refusedCharacter != 0 && outcome.refusedArgument == 0) {
    TRACE_ERROR("Script %s not run: its path holds %s, which a batch file cannot be given", arguments[0],
                characterName(outcome.refusedCharacter));
  } else if (outcome.refusedCharacter != 0) {
    TRACE_ERROR("Script %s not run: argument %d holds %s, which a batch file cannot be given", arguments[0],
                outcome.refusedArgument, characterName(outcome.refusedCharacter));
  }
  return outcome;
}

void traceTimeLimitExceeded(const char* script, int timeoutSeconds, TraceScope& trace) {
  TRACE_ERROR("Script %s exceeded the time limit of %d seconds", script, timeoutSeconds);
}

// Returns at once when no signal came. Otherwise the collector ends by that same signal, so
// runScript removes the cache file before it calls this.
void endOnTerminationSignal(const platform::ScriptOutcome& outcome, const char* script, TraceScope& trace) {
  if (outcome.terminationSignal == 0) return;
  char name[kSignalNameSize];
  platform::nameSignal(outcome.terminationSignal, name, sizeof name);
  TRACE_ERROR("Received %s while script %s ran: the script was ended, and so is the collector", name, script);
  platform::endBySignal(outcome.terminationSignal);
}

}  // namespace kv_client
