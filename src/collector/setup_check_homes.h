// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the two homes that the working paths are
// formed from: TOLVAR_HOME, the agent's home, which holds the scripts; and
// the registry value that names the Korvane home, which holds the cache
// folder. Each forms its paths in `context` with start-up's own code
// (working_paths.h), so that the later items look at what a serving
// collector would use.
#ifndef KV_COLLECTOR_SETUP_CHECK_HOMES_H
#define KV_COLLECTOR_SETUP_CHECK_HOMES_H

#include "collector/collector_context.h"
#include "collector/setup_check_report.h"

namespace kv_client {

// TOLVAR_HOME: set, absolute, and short enough for the script paths, which
// it forms.
void checkAgentHome(SetupReport& report, CollectorContext& context);
// The registry value, the Korvane home it names (an absolute path to a
// folder), and the cache folder's path, which it forms.
void checkKorvaneHome(SetupReport& report, CollectorContext& context);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_HOMES_H
