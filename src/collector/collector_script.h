// SPDX-License-Identifier: Apache-2.0
// Running the collector's scripts (the command scripts of data requests and
// the end-of-collection script), with the optional time limit that
// KV_SCRIPT_TIMEOUT sets. Without a limit the collector waits for a script
// as long as it runs.
#ifndef KV_COLLECTOR_COLLECTOR_SCRIPT_H
#define KV_COLLECTOR_COLLECTOR_SCRIPT_H

#include "foundation/trace_scope.h"
#include "platform/deadline.h"
#include "platform/path_trust.h"
#include "platform/script_runner.h"

namespace kv_client {

using namespace cpci;

// The largest limit that the script runner can watch (its wait counts
// milliseconds in an int); a larger setting is held to it.
inline constexpr int kMaxScriptTimeoutSeconds = 2147483;

// The limit that a KV_SCRIPT_TIMEOUT text stands for: its value when it is a
// positive decimal number (digits only, at most kMaxScriptTimeoutSeconds),
// otherwise 0, no limit. Null gives 0.
int parseScriptTimeout(const char* text);

// True unless `trust`, the verdict on the way to `path` (path_trust.h),
// refuses it: then writes the error record "<what> <path> <refusal>: <the
// component> <why>", and the path must not be used. A component that a
// group may write is named in a warning record.
bool acceptTrust(const platform::PathTrust& trust, const char* what, const char* path, const char* refusal,
                 TraceScope& trace);

// True when nobody but root and the collector's own user can change the
// script `path` (path_trust.h). Otherwise writes the error record that names
// the component and why, and the script must not run. A component that a
// group may write is named in a warning record.
bool scriptIsTrusted(const char* path, TraceScope& trace);

// The deadline of a run that starts now under a limit of `timeoutSeconds`
// (KV_SCRIPT_TIMEOUT); not set for 0, no limit. Every wait of a collection
// run takes what is left of it.
platform::Deadline runDeadline(int timeoutSeconds);

// Runs the script arguments[0] with argv = `arguments` (null-terminated) and
// waits for it; a script still running when `deadline` passes is ended with
// its process group, and the error record that names the script and the
// limit of `timeoutSeconds` is written under `trace`. Returns how the script
// ended: its status (its exit code, 128 + the signal that ended it, or 127
// when it cannot start) and whether it outran the limit, in which case the
// status is never to be taken as the script's result. A script that cannot
// be started, or that a signal ended, gets an error record with the
// system's reason; so does one that left processes outside its group when
// it was ended. A batch file refused for a character that cmd.exe would
// read (Windows) did not run; the error record names the script, the
// character and where it is. A termination signal that came meanwhile is
// only reported in the outcome: see endOnTerminationSignal.
platform::ScriptOutcome runCollectorScript(const char* const* arguments, const platform::Deadline& deadline,
                                           int timeoutSeconds, TraceScope& trace);

// The error record of a run that outlived its time limit of `timeoutSeconds`,
// naming the script.
void traceTimeLimitExceeded(const char* script, int timeoutSeconds, TraceScope& trace);

// When a termination signal (SIGTERM, SIGINT, SIGHUP) came while `script`
// ran, writes the error record that says so and ends the process as the
// signal would have; the script was ended already. The caller has removed
// what the run leaves behind. Returns only when no such signal came.
void endOnTerminationSignal(const platform::ScriptOutcome& outcome, const char* script, TraceScope& trace);

}  // namespace kv_client

#endif  // KV_COLLECTOR_COLLECTOR_SCRIPT_H
