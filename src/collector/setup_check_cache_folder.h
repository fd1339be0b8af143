// SPDX-License-Identifier: Apache-2.0
// The setup check's items of the cache folder, where scripts write their
// cache files and the collector writes Packet_References' input file and
// deletes every file it read: the folder itself (this user can create and
// delete a file in it, and no other user may write to it), the length of
// the cache files' paths, and the folder's lock, which collectors that share
// the folder take turns by.
#ifndef KV_COLLECTOR_SETUP_CHECK_CACHE_FOLDER_H
#define KV_COLLECTOR_SETUP_CHECK_CACHE_FOLDER_H

#include "collector/collector_context.h"
#include "collector/setup_check_report.h"
#include "platform/cache_folder.h"

namespace kv_client {

using namespace cpci;

// The cache folder: a folder in which this user creates and deletes a trial
// file, which a refusal names with its reason, its fix and what data
// requests would be answered then; a warning when other users may write to
// it. What a folder that is not there, or cannot be used, makes data
// requests get follows from `cache`, the folder opened as a run opens it.
// A "not looked at" line when there is no cache folder's path.
void checkCacheFolder(SetupReport& report, const CollectorContext& context, const platform::CacheFolder& cache);
// The cache files' paths: a warning when a long request id would make one
// longer than the system lets the collector use, a failure when every one
// would be.
void checkCacheFileNames(SetupReport& report, const CollectorContext& context);
// The lock of `cache`, the cache folder opened as a run opens it, taken and
// given back at once; no line when the folder is not open.
void checkCacheFolderLock(SetupReport& report, const CollectorContext& context, platform::CacheFolder& cache);

}  // namespace kv_client

#endif  // KV_COLLECTOR_SETUP_CHECK_CACHE_FOLDER_H
