// SPDX-License-Identifier: Apache-2.0
// The setup check's items of who may change what runs and where the cache
// goes. On POSIX a run trusts nothing that anyone but root and this user
// could change (path_trust.h): it refuses such a script, or such a way to
// the cache folder, with the group's setup-failure code, and the check
// predicts just that. On Windows a run judges no access list; the check
// warns of the script folder and each script's file that other accounts may
// change.
#ifndef KV_COLLECTOR_SETUP_CHECK_TRUST_H
#define KV_COLLECTOR_SETUP_CHECK_TRUST_H

#include "collector/collector_context.h"
#include "collector/setup_check_report.h"
#include "platform/cache_folder.h"

namespace kv_client {

using namespace cpci;

// Each script and, on POSIX, every folder above it, as far as the way goes
// (a run refuses a script below a folder that another user could change,
// whether the script is there or not); on Windows the script folder and
// each script's file, nothing when `scriptFolderFound` is false: the script
// folder's own item says why.
void checkWhoMayChangeScripts(SetupReport& report, const CollectorContext& context, bool scriptFolderFound);
// The folders above the cache folder and the links on the way, as `cache`'s
// opening judged them, as far as the way goes: a "not looked at" line where
// it stops short of a folder that did not open. No line on Windows, where a
// run judges no way.
void checkWhoMayChangeCacheFolder(SetupReport& report, const CollectorContext& context,
                                  const platform::CacheFolder& cache);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_TRUST_H
