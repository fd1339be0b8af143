// SPDX-License-Identifier: Apache-2.0
// kv_client, the collector: a data provider for the host monitoring agent.
// It connects to the agent through the provider client library, registers
// the attribute groups "Epoch", "Epoch_All" and "Packet_References", and
// serves the agent's requests one at a time: start requests leave filter
// values in the collector context, data requests run the group's command
// script and answer with the rows of its cache file or a result code. After
// a shutdown it runs the end-of-collection script.
#ifndef KV_COLLECTOR_KV_CLIENT_H
#define KV_COLLECTOR_KV_CLIENT_H

#include "collector/collector_context.h"
#include "collector/working_paths.h"
#include "cpci/cpci.h"
#include "foundation/trace_scope.h"
#include "platform/cache_folder.h"

namespace kv_client {

using namespace cpci;

// The collector's whole life. Returns the process's exit code: 0, or the
// failed result of cp_ConnectToAgent (-1 no port, -2 no connection), in
// which case nothing is registered and no script runs. The arguments are
// not used.
int main(int argc, char** argv);

// kv_client started with arguments (argc > 1), by a person: --check runs
// the setup check (exit 0 or 1), -V or --version and -h or --help print to
// standard output (exit 0, or 1 when it cannot be written); anything else,
// or a second argument, is named in one line on standard error with a hint
// to --help (exit 2).
int runCommandLine(int argc, char** argv);

// Reads the Korvane home from the registry value "ProductHome" of the key
// "SOFTWARE\BELTROX\KORVANE\2.0", as text up to its first zero byte.
// Returns 0 when read, 1 otherwise. When *home has been set it holds a new
// block (malloc) that the caller frees whatever the result; its content is
// the home only on 0. A failure writes, beside the record of the step that
// failed, one that names the key or the value and the system's reason; with
// `why` given, that reason goes there too.
int get_kv_home(char** home);
int get_kv_home(char** home, char (*why)[kHomeFailureSize]);

// Serves requests until a shutdown request, a failed wait or a request type
// that the collector does not handle. Sets context.shutdown_seen for the
// first two and closes the connection on a shutdown request and on a request
// type that it does not handle. Records go under `trace`, the entry of
// kv_client::main.
void runRequestLoop(CollectorContext& context, TraceScope& trace);

// Answers one data request to the end: exactly one data response or error
// response, with the result codes 1 to 6 of the collector. The cache folder
// is used through `cacheFolder`, which the caller keeps from one request to
// the next (its lock is given back at the end of each). Records go under
// `trace`.
void runCollection(const CollectorContext& context, platform::CacheFolder& cacheFolder, const CPRequest& request,
                   TraceScope& trace);

}  // namespace kv_client

#endif  // KV_COLLECTOR_KV_CLIENT_H
