// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the scripts: the script folder, and each of the
// three groups' command scripts and the end-of-collection script as a run
// would start it (found, a regular file, within the longest path the system
// lets the collector use, executable by this user, startable without a
// shell). A group whose script cannot be started is answered 5; the
// end-of-collection script only warns.
#ifndef KV_COLLECTOR_SETUP_CHECK_SCRIPTS_H
#define KV_COLLECTOR_SETUP_CHECK_SCRIPTS_H

#include "collector/collector_context.h"
#include "collector/setup_check_report.h"

namespace kv_client {

// The scripts in the order the check names them: the groups' command
// scripts by group, then the end-of-collection script.
inline constexpr int kScriptCount = kGroupCount + 1;
inline constexpr int kEndOfCollectionScript = kGroupCount;
// The name of script `script` (0 to kScriptCount - 1) in the script folder.
const char* scriptName(int script);
// Its path, the script folder's and its name joined as a run joins them;
// "" when that does not fit.
void formScriptPath(const CollectorContext& context, int script, char (&path)[kPathSize]);
// What follows when the end-of-collection script cannot be used.
inline constexpr const char* kEndOfCollectionEffect = "end_collector would not run after a shutdown";

// The script folder and the four scripts in it. True when the script folder
// is a folder, so that the scripts could be looked at.
bool checkScripts(SetupReport& report, const CollectorContext& context);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_SCRIPTS_H
