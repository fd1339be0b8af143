// SPDX-License-Identifier: Apache-2.0
// kv_client --check: the collector's setup as a person sees it. It forms
// the working paths as start-up does and looks at everything a data request
// would use (variables, the four scripts, the registry value, the Korvane
// home and the cache folder), without connecting to the agent and without
// running a script. Each item is one line on standard output, in plain
// words: what would be used, whether it can be, what to do where it cannot,
// and the result code that data requests would get because of it.
#ifndef KV_COLLECTOR_SETUP_CHECK_H
#define KV_COLLECTOR_SETUP_CHECK_H

namespace kv_client {

// Runs the check. Returns 0 when every attribute group could be served, 1
// otherwise. Writes no trace record; the only files it creates are a trial
// file in the cache folder and, when KV_TRACE_FILE names a missing file,
// that file, each deleted again (where the folder lets it).
int checkSetup();

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_H
