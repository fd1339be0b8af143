// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the environment that are no paths: the agent's
// port, the trace's flags and file, the scripts' time limit, the row
// buffer's size and the registry folder. Each variable is read as start-up
// reads it, so that a line says what a collector would take from it.
#ifndef KV_COLLECTOR_SETUP_CHECK_ENVIRONMENT_H
#define KV_COLLECTOR_SETUP_CHECK_ENVIRONMENT_H

#include "collector/setup_check_report.h"

namespace kv_client {

// CP_PORT: a person who runs the check has none at hand (an info line); a
// text that is no port is a failure that keeps every group unregistered.
void checkAgentPort(SetupReport& report);
// KV_TRACE and KV_TRACE_FILE. The trace file is opened as the trace library
// opens it; a file that the trial made is deleted again.
void checkTrace(SetupReport& report);
// KV_SCRIPT_TIMEOUT: no limit is worth knowing, a text that is no limit or
// one beyond what the collector can watch a warning.
void checkScriptTimeout(SetupReport& report);
// CDP_CPCI_INITIAL_SIZE, the row buffer's first size.
void checkRowBufferSize(SetupReport& report);
// KV_REGISTRY_DIR, where the system has a registry of files (POSIX); no
// line where it has none.
void checkRegistryFolder(SetupReport& report);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_ENVIRONMENT_H
